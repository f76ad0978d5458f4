# The vault state and the remembered password (no dependency on the wallets), and the vault
# commands, which also reach the wallet store and file.
varnholm_library(vault_state
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/state.cpp
  DEPS varnholm_vault varnholm_platform tl::expected)
varnholm_library(vault_cmd
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cmd.cpp
  DEPS varnholm_vault_state varnholm_wallets varnholm_records varnholm_log nlohmann_json::nlohmann_json)
