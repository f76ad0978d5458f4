# Unlocking, loading and signing through the dispatcher against the work they cannot avoid: the
# Argon2id runs of the wallet file and the raw derive-and-sign road of the keys module.
add_executable(bench_wallets ${CMAKE_CURRENT_LIST_DIR}/wallets_bench.cpp)
target_link_libraries(bench_wallets PRIVATE varnholm_flags varnholm_bridge varnholm_wallets
                                            varnholm_vault_cmd varnholm_trading varnholm_log
                                            varnholm_keys PkgConfig::ARGON2 benchmark::benchmark)
