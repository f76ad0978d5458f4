# Readers of the wallet core's sealed files (after unsealing): the wallets.bin document, the
# scope list and the duress check record.
varnholm_fuzz(fuzz_wallets_doc SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallets_doc.cpp
              DEPS varnholm_wallets)
varnholm_fuzz(fuzz_wallets_scopes SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallets_scopes.cpp
              DEPS varnholm_trading)
varnholm_fuzz(fuzz_wallets_duress SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallets_duress.cpp
              DEPS varnholm_wallets)
