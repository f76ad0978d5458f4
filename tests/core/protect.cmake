# User-scope data protection and the varnholm-protect tool.
varnholm_test(protect_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/protect_test.cpp
  DEPS varnholm_platform)

if(TARGET varnholm-protect)
  add_test(NAME protect_tool
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/oracle/protect_tool.py)
  set_tests_properties(protect_tool PROPERTIES LABELS "core;oracle"
                       ENVIRONMENT "VARNHOLM_PROTECT=$<TARGET_FILE:varnholm-protect>")
endif()
