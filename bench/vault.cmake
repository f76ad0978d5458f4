# One seal and one open against a bare argon2id_hash_raw with the same costs.
add_executable(bench_vault ${CMAKE_CURRENT_LIST_DIR}/vault_bench.cpp)
target_link_libraries(bench_vault PRIVATE varnholm_flags varnholm_vault PkgConfig::ARGON2
                                          benchmark::benchmark)
