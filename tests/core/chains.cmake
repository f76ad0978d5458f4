# Page chain adapters: one transfer per chain built by its adapter, signed by the real core through
# the test seam, and verified by that chain's own client library (Vitest, loopback fixture servers).
find_program(VARNHOLM_NPX npx)
if(VARNHOLM_NPX AND TARGET varnholm-core-seam)
  add_test(NAME chains_core_signing
           COMMAND ${VARNHOLM_NPX} vitest run page/chains/core-signing.test.ts)
  set_tests_properties(chains_core_signing PROPERTIES
    ENVIRONMENT "VARNHOLM_SEAM=$<TARGET_FILE:varnholm-core-seam>"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    LABELS "page;chains"
    TIMEOUT 300)
endif()

# The auto-stake engine: a claim and a re-delegation signed by the real core, checked with cosmjs.
if(VARNHOLM_NPX AND TARGET varnholm-core-seam)
  add_test(NAME earn_core_signing
           COMMAND ${VARNHOLM_NPX} vitest run page/earn/engine.core.test.ts)
  set_tests_properties(earn_core_signing PROPERTIES
    ENVIRONMENT "VARNHOLM_SEAM=$<TARGET_FILE:varnholm-core-seam>"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    LABELS "page;chains"
    TIMEOUT 300)
endif()
