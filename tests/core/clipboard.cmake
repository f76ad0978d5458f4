varnholm_test(clipboard_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_test.cpp
  DEPS varnholm_clipboard varnholm_log)

# The GTK backend on a real X server (xvfb-run), read back with xclip. Its cases share the one
# CLIPBOARD selection of the display, so they run as one CTest entry, never beside each other.
if(VARNHOLM_BUILD_APP)
  add_executable(clipboard_gtk_probe ${CMAKE_CURRENT_LIST_DIR}/clipboard_gtk_probe.cpp)
  target_link_libraries(clipboard_gtk_probe PRIVATE varnholm_flags varnholm_clipboard_gtk
                                                    varnholm_log)
  add_executable(clipboard_x11_test ${CMAKE_CURRENT_LIST_DIR}/clipboard_x11_test.cpp)
  target_link_libraries(clipboard_x11_test PRIVATE varnholm_flags GTest::gtest GTest::gtest_main)
  target_compile_definitions(clipboard_x11_test PRIVATE
    CLIPBOARD_PROBE="$<TARGET_FILE:clipboard_gtk_probe>")
  add_dependencies(clipboard_x11_test clipboard_gtk_probe)
  # Its own X server when one can be started, so no other test's window touches the selection;
  # run alone, because the quit-time read-back gives the clipboard's owner only a few seconds.
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME clipboard_x11 COMMAND ${XVFB_RUN} -a $<TARGET_FILE:clipboard_x11_test>)
  else()
    add_test(NAME clipboard_x11 COMMAND clipboard_x11_test)
  endif()
  set_tests_properties(clipboard_x11 PROPERTIES LABELS "core;display" RUN_SERIAL TRUE
    RESOURCE_LOCK x11_clipboard SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
