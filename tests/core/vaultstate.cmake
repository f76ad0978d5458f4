varnholm_test(vaultstate_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vaultstate_test.cpp
  DEPS varnholm_bridge varnholm_wallets varnholm_vault_cmd varnholm_trading varnholm_log)
