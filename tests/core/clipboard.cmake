varnholm_test(clipboard_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_test.cpp
  DEPS varnholm_clipboard varnholm_log)

# The GTK backend on a real X server (xvfb-run), read back with xclip.
if(VARNHOLM_BUILD_APP)
  add_executable(clipboard_gtk_probe ${CMAKE_CURRENT_LIST_DIR}/clipboard_gtk_probe.cpp)
  target_link_libraries(clipboard_gtk_probe PRIVATE varnholm_flags varnholm_clipboard_gtk
                                                    varnholm_log)
  varnholm_test(clipboard_x11_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_x11_test.cpp
    LABELS display)
  target_compile_definitions(clipboard_x11_test PRIVATE
    CLIPBOARD_PROBE="$<TARGET_FILE:clipboard_gtk_probe>")
  add_dependencies(clipboard_x11_test clipboard_gtk_probe)
endif()
