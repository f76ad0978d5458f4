varnholm_test(clipboard_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_test.cpp
  DEPS varnholm_clipboard varnholm_log)
