varnholm_fuzz(fuzz_minisign SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_minisign.cpp
  DEPS varnholm_update)
