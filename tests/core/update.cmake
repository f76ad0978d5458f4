# Self-update, with minisign keys and signatures made by Debian's minisign and a loopback HTTPS
# server (python3 http.server behind a throwaway openssl certificate).
varnholm_test(update_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp
  DEPS varnholm_update varnholm_log)
