# Helpers shared by every module.

# Warnings are errors for the project's own code.
# GCC 12 reports false -Wrestrict, -Warray-bounds and -Wstringop-overread findings inside the
# standard library at -O3 (std::string concatenation, vector copies, comparing vectors as map
# keys); they stay visible as warnings there.
function(tarvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=array-bounds
                                             -Wno-error=stringop-overflow -Wno-error=stringop-overread)
  endif()
endfunction()

# Exports only the names listed in a Windows-style module definition file:
#   EXPORTS
#       Name @ordinal
# The same file is the ordinal table for a Windows build; here it becomes a linker version script, so
# everything else in the library keeps hidden visibility.
function(tarvik_exports target def_file)
  file(STRINGS ${def_file} lines)
  set(names "")
  set(in_exports FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^;" OR line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^EXPORTS")
      set(in_exports TRUE)
      continue()
    endif()
    if(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
      string(APPEND names "    ${CMAKE_MATCH_1};\n")
    endif()
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  file(WRITE ${script} "{\n  global:\n${names}  local:\n    *;\n};\n")
  set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS "-Wl,--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def_file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
endfunction()

# Test code is compiled unoptimised with line tables only: it is most of what the tree compiles,
# and it runs briefly. The libraries and programs it exercises keep the build's own optimisation.
set(TARVIK_TEST_COMPILE_OPTIONS -O0 -g1)

# The precompiled header every test shares: GoogleTest, GoogleMock and the standard headers most
# tests include. Built once in tarvik_test_header, under exactly the options of the tests; a test
# whose libraries bring other compile options (a Qt test needs -fPIC, say) cannot load it and says
# OWN_HEADER in tarvik_test to precompile the same list for itself.
set(TARVIK_TEST_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <atomic> <chrono> <filesystem> <fstream> <functional> <map> <memory> <sstream>
  <string> <thread> <vector>)

function(tarvik_test_header)
  set(source ${CMAKE_BINARY_DIR}/tarvik_test_header.cpp)
  # An executable, so that the header is compiled as the test programs are (-fPIE, not -fPIC).
  file(CONFIGURE OUTPUT ${source}
       CONTENT "// Builds the tests' precompiled header; never run.\nint main() { return 0; }\n")
  add_executable(tarvik_test_header ${source})
  set_target_properties(tarvik_test_header PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/CMakeFiles)
  tarvik_warnings(tarvik_test_header)
  target_compile_options(tarvik_test_header PRIVATE ${TARVIK_TEST_COMPILE_OPTIONS})
  target_link_libraries(tarvik_test_header PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_precompile_headers(tarvik_test_header PRIVATE ${TARVIK_TEST_HEADERS})
endfunction()

# A GoogleTest executable registered with CTest. Nothing is defined when the tests are off
# (TARVIK_TESTS), so a module guards what it adds to its tests.
# THREADED marks the tests that the ThreadSanitizer build runs (label "threads", and the target
# threaded_tests builds them all); OWN_HEADER, see TARVIK_TEST_HEADERS. CASES registers every case
# as a test of its own, <name>.<Suite>.<Case>, listed from the program when ctest starts, so that
# a long suite spreads over the processors; without it the program is one test named <name>.
# TIMEOUT is the limit of each test in seconds (default 600).
function(tarvik_test name)
  cmake_parse_arguments(T "THREADED;OWN_HEADER;CASES" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  # The shared precompiled header is C++ only; C sources (header checks) build beside it.
  set(c_sources ${T_SOURCES})
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  list(FILTER T_SOURCES EXCLUDE REGEX "\\.c$")
  add_executable(${name} ${T_SOURCES})
  tarvik_warnings(${name})
  target_compile_options(${name} PRIVATE ${TARVIK_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(c_sources)
    add_library(${name}_c OBJECT ${c_sources})
    tarvik_warnings(${name}_c)
    target_compile_options(${name}_c PRIVATE ${TARVIK_TEST_COMPILE_OPTIONS})
    target_link_libraries(${name}_c PRIVATE ${T_LIBS})
    target_link_libraries(${name} PRIVATE ${name}_c)
  endif()
  if(T_OWN_HEADER)
    target_precompile_headers(${name} PRIVATE ${TARVIK_TEST_HEADERS})
  else()
    target_precompile_headers(${name} REUSE_FROM tarvik_test_header)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(properties TIMEOUT ${T_TIMEOUT})
  if(TARVIK_TSAN)
    # The suppressions go first, so that TSAN_OPTIONS of the caller can still add or override.
    list(APPEND properties ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=string_prepend:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:")
  endif()
  if(T_THREADED)
    list(APPEND properties LABELS threads)
    tarvik_threaded_test(${name})
  endif()
  if(T_CASES)
    include(GoogleTest)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES ${properties})
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${properties})
  endif()
endfunction()

# Adds a target to threaded_tests, what the ThreadSanitizer build builds.
function(tarvik_threaded_test target)
  if(NOT TARGET threaded_tests)
    add_custom_target(threaded_tests)
  endif()
  add_dependencies(threaded_tests ${target})
endfunction()

# A fuzz entry point (LLVMFuzzerTestOneInput). Every build with tests runs it over its kept corpus
# as the test <name>_corpus, so the fuzzer's findings keep being checked; with TARVIK_FUZZ (clang)
# it is also built as the libFuzzer program <name>.
function(tarvik_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TARVIK_TESTS)
    add_executable(${name}_corpus ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzCorpusMain.cpp)
    tarvik_warnings(${name}_corpus)
    target_compile_options(${name}_corpus PRIVATE ${TARVIK_TEST_COMPILE_OPTIONS})
    target_include_directories(${name}_corpus PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}_corpus PRIVATE ${F_LIBS})
    set_target_properties(${name}_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${F_CORPUS})
    set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 600)
  endif()

  if(TARVIK_FUZZ)
    add_executable(${name} ${F_SOURCES})
    tarvik_warnings(${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  endif()
endfunction()

# The project's version as the text TARVIK_VERSION, for a program's --version.
function(tarvik_version target)
  target_compile_definitions(${target} PRIVATE TARVIK_VERSION="${PROJECT_VERSION}")
endfunction()
