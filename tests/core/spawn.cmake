varnholm_test(spawn_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/spawn_test.cpp DEPS varnholm_platform)
