varnholm_test(log_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp
  DEPS varnholm_log PkgConfig::GLIB nlohmann_json::nlohmann_json)
