# The sealed vault container: known answers, corruption, legacy associated data.
varnholm_test(vault_envelope_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault_envelope_test.cpp
  DEPS varnholm_vault varnholm_log nlohmann_json::nlohmann_json PkgConfig::ARGON2)

# An envelope sealed by the core must open with an independent Argon2id + AES-GCM (Debian's
# python3-argon2 and python3-cryptography), and one built there must open in the core.
add_executable(vault_oracle_cli ${CMAKE_CURRENT_LIST_DIR}/vault_oracle_cli.cpp)
target_link_libraries(vault_oracle_cli PRIVATE varnholm_flags varnholm_vault)
add_test(NAME vault_oracle
         COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/oracle/vault_oracle.py)
set_tests_properties(vault_oracle PROPERTIES LABELS "core;oracle"
                     ENVIRONMENT "VAULT_ORACLE_CLI=$<TARGET_FILE:vault_oracle_cli>")
