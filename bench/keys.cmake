# The signing road (phrase -> seed -> key -> signature) per mode against the raw library calls.
add_executable(bench_keys ${CMAKE_CURRENT_LIST_DIR}/keys_bench.cpp)
target_link_libraries(bench_keys PRIVATE varnholm_flags varnholm_keys OpenSSL::Crypto
                                         PkgConfig::SECP256K1 PkgConfig::SODIUM benchmark::benchmark)
