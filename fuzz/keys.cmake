# Parsers of outside text in the keys module.
foreach(target path base58 bech32 family_seed secret_numbers)
  varnholm_fuzz(fuzz_${target} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${target}.cpp
                DEPS varnholm_keys)
endforeach()
