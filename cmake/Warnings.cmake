# Flags every target of ours gets through varnholm_target_defaults().
add_library(varnholm_flags INTERFACE)
target_compile_options(varnholm_flags INTERFACE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor
                                                -fno-omit-frame-pointer)
if(VARNHOLM_WERROR)
  target_compile_options(varnholm_flags INTERFACE -Werror)
endif()
if(VARNHOLM_SANITIZE)
  target_compile_options(varnholm_flags INTERFACE -fsanitize=address,undefined
                                                  -fno-sanitize-recover=undefined)
  target_link_options(varnholm_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VARNHOLM_FUZZ)
  target_compile_options(varnholm_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(varnholm_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VARNHOLM_TEST_BUILD)
  target_compile_definitions(varnholm_flags INTERFACE VARNHOLM_TEST_BUILD=1)
endif()

# A core library of one module: src/<name>/ -> target varnholm_<name>.
function(varnholm_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(varnholm_${name} STATIC ${ARG_SOURCES})
  target_include_directories(varnholm_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(varnholm_${name} PUBLIC varnholm_flags ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# A GoogleTest program under tests/core registered with CTest.
function(varnholm_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnholm_flags ${ARG_DEPS} GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VARNHOLM_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    VARNHOLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # gtest_discover_tests flattens list values, so several labels travel as one escaped list.
  list(PREPEND ARG_LABELS core)
  string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
endfunction()
