varnholm_test(config_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp
  DEPS varnholm_config OpenSSL::Crypto nlohmann_json::nlohmann_json)
target_compile_definitions(config_test PRIVATE VARNHOLM_PAGE_DIST="${VARNHOLM_PAGE_DIST}")

# The page's constants module is generated from the same origin table as the CSP; a stale
# committed copy would let the page and the policy drift apart.
add_test(NAME config_page_origins_in_sync
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/config/gen_config.mjs
          --check-page ${CMAKE_SOURCE_DIR}/page/state/origins.ts)
set_tests_properties(config_page_origins_in_sync PROPERTIES LABELS "core")

# The policy as a release build compiles it (test builds compile a copy without the loopback
# fixture sources for this).
if(TARGET varnholm_config_release)
  set(release_config varnholm_config_release)
else()
  set(release_config varnholm_config)
endif()
varnholm_test(config_release_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_release_test.cpp
  DEPS ${release_config})
