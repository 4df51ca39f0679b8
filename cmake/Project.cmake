# Helpers shared by every module.

# Warnings are errors for the project's own code.
# GCC 12 reports false -Wrestrict and -Warray-bounds findings inside the standard library at -O3
# (std::string concatenation, vector copies); they stay visible as warnings there.
function(tarvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=array-bounds
                                             -Wno-error=stringop-overflow)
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

# A GoogleTest executable registered with CTest as one test of the given name.
function(tarvik_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tarvik_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# A fuzz entry point (LLVMFuzzerTestOneInput). Every build runs it over its kept corpus as the test
# <name>_corpus, so the fuzzer's findings keep being checked; with TARVIK_FUZZ (clang) it is also
# built as the libFuzzer program <name>.
function(tarvik_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_corpus ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzCorpusMain.cpp)
  tarvik_warnings(${name}_corpus)
  target_include_directories(${name}_corpus PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_corpus PRIVATE ${F_LIBS})
  set_target_properties(${name}_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name}_corpus COMMAND ${name}_corpus ${F_CORPUS})
  set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 600)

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
