varnholm_test(wallets_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallets_test.cpp
  DEPS varnholm_bridge varnholm_wallets varnholm_vault_cmd varnholm_trading varnholm_log
       PkgConfig::SECP256K1 PkgConfig::SODIUM OpenSSL::Crypto)

# Killed saves, full disks and damaged files. The child saves generation after generation and is
# killed by the test (the writer's SIGKILL hook exists only in test builds).
add_executable(wallets_proofs_child ${CMAKE_CURRENT_LIST_DIR}/wallets_proofs_child.cpp)
target_link_libraries(wallets_proofs_child PRIVATE varnholm_flags varnholm_wallets)
target_include_directories(wallets_proofs_child PRIVATE ${CMAKE_CURRENT_LIST_DIR})
varnholm_test(wallets_proofs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallets_proofs_test.cpp
  DEPS varnholm_bridge varnholm_wallets varnholm_vault_cmd varnholm_trading varnholm_log)
add_dependencies(wallets_proofs_test wallets_proofs_child)
target_compile_definitions(wallets_proofs_test
  PRIVATE WALLETS_PROOFS_CHILD="$<TARGET_FILE:wallets_proofs_child>")

# wallets.bin opened by code that shares nothing with the core, and the core's log files searched
# for every secret of a session (Debian's python3-argon2, python3-cryptography, python3-mnemonic).
if(TARGET varnholm-core-seam AND TARGET varnholm-protect)
  add_test(NAME wallets_oracle
           COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/oracle/wallets_oracle.py)
  set_tests_properties(wallets_oracle PROPERTIES LABELS "core;oracle"
    ENVIRONMENT "VARNHOLM_SEAM=$<TARGET_FILE:varnholm-core-seam>;VARNHOLM_PROTECT=$<TARGET_FILE:varnholm-protect>")
endif()
