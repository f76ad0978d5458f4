# Keys: published vectors, behaviour tables, and differential tests against independent
# npm libraries driven through a test-only command-line seam.
# Registered like varnholm_test(), with a "keys." prefix so `ctest -R keys` selects them all.
add_executable(keys_test ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/keys_vectors_test.cpp)
target_link_libraries(keys_test PRIVATE varnholm_flags varnholm_keys nlohmann_json::nlohmann_json
                                        PkgConfig::SECP256K1 GTest::gtest GTest::gmock
                                        GTest::gtest_main)
target_compile_definitions(keys_test PRIVATE
  VARNHOLM_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
  VARNHOLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(keys_test TEST_PREFIX "keys." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS core)

add_executable(keys_cli ${CMAKE_CURRENT_LIST_DIR}/keys_cli.cpp)
target_link_libraries(keys_cli PRIVATE varnholm_flags varnholm_keys nlohmann_json::nlohmann_json)

find_program(VARNHOLM_NODE node)
if(VARNHOLM_NODE)
  add_test(NAME keys_differential
           COMMAND ${VARNHOLM_NODE} --test ${CMAKE_SOURCE_DIR}/tests/node/keys.test.mjs)
  set_tests_properties(keys_differential PROPERTIES
    ENVIRONMENT "VARNHOLM_KEYS_CLI=$<TARGET_FILE:keys_cli>"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    LABELS "core;keys"
    TIMEOUT 600)
endif()
