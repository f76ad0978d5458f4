varnholm_test(schedule_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/schedule_test.cpp
  DEPS varnholm_schedule varnholm_bridge varnholm_log varnholm_platform nlohmann_json::nlohmann_json
  LABELS schedule)
