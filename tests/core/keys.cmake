# Keys: published vectors, behaviour tables, and differential tests against independent
# npm libraries driven through a test-only command-line seam.
varnholm_test(keys_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp ${CMAKE_CURRENT_LIST_DIR}/keys_vectors_test.cpp
  DEPS varnholm_keys nlohmann_json::nlohmann_json PkgConfig::SECP256K1
  LABELS keys)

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
