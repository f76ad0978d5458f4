varnholm_test(trading_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/trading_test.cpp
  DEPS varnholm_bridge varnholm_wallets varnholm_vault_cmd varnholm_trading varnholm_log
       OpenSSL::Crypto)
