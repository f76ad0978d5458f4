# User-scope data protection (key file + AES-256-GCM); OpenSSL is already a dependency.
target_sources(varnholm_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/protect.cpp)
