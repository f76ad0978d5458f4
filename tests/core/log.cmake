varnholm_test(log_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp
  DEPS varnholm_log PkgConfig::GLIB nlohmann_json::nlohmann_json)
# The built app ends promptly whatever sits at today's log path (FIFO, folder, link).
if(TARGET varnholm)
  add_test(NAME log_exit_hostile COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/log_exit_test.py)
  set_tests_properties(log_exit_hostile PROPERTIES LABELS "core"
    ENVIRONMENT "VARNHOLM_APP=$<TARGET_FILE:varnholm>")
endif()
