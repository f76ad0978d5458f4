varnholm_test(bridge_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp
  DEPS varnholm_bridge varnholm_log)
# Replaces the global allocation functions to inspect freed memory, so it is a program of its own.
varnholm_test(bridge_secrets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_secrets_test.cpp
  DEPS varnholm_bridge varnholm_clipboard varnholm_log varnholm_app_core)
# The test seam driven from Python: the log file is read back with Python's JSON and date parsers.
add_test(NAME bridge_seam COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/bridge_seam_test.py)
set_tests_properties(bridge_seam PROPERTIES LABELS "core"
  ENVIRONMENT "VARNHOLM_SEAM=$<TARGET_FILE:varnholm-core-seam>;VARNHOLM_FIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures")
# Hostile entries where the sealed files belong (FIFO, folder, link, device …), through the seam.
add_test(NAME data_folder_hostile COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/data_folder_test.py)
set_tests_properties(data_folder_hostile PROPERTIES LABELS "core"
  ENVIRONMENT "VARNHOLM_SEAM=$<TARGET_FILE:varnholm-core-seam>")
