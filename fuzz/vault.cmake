# The vault envelope and the user-scope protection blob: both read bytes from disk.
varnholm_fuzz(fuzz_envelope SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_envelope.cpp DEPS varnholm_vault)
varnholm_fuzz(fuzz_protect_blob SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_protect_blob.cpp
              DEPS varnholm_platform)
