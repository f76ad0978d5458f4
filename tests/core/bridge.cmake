varnholm_test(bridge_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp
  DEPS varnholm_bridge varnholm_log)
# Replaces the global allocation functions to inspect freed memory, so it is a program of its own.
varnholm_test(bridge_secrets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_secrets_test.cpp
  DEPS varnholm_bridge varnholm_clipboard varnholm_log)
