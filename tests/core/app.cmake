varnholm_test(app_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_test.cpp
  DEPS varnholm_app_core varnholm_platform)
