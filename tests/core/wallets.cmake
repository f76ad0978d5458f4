varnholm_test(wallets_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallets_test.cpp
  DEPS varnholm_bridge varnholm_wallets varnholm_vault_cmd varnholm_trading varnholm_log
       PkgConfig::SECP256K1 PkgConfig::SODIUM OpenSSL::Crypto)
