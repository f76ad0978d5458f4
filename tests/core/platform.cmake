varnholm_test(platform_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_test.cpp DEPS varnholm_platform)
