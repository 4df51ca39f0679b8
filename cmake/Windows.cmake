# The Windows build, cross-compiled with MinGW-w64 (cmake/toolchains/): the two libraries as drop-ins
# for the Windows suite, Morlin.dll and Kelmora.dll, with their tests. The top CMakeLists.txt
# includes this file in place of its module list; the emulator, its platform layer and the tools
# other than the characterization builder that the tests' fixtures use are not built here.
#
# Tests run under CMAKE_CROSSCOMPILING_EMULATOR, scripts/windows/wine-run (set TARVIK_WINE to
# choose the wine loader); the checks of the export tables run on the build machine.

find_package(Threads REQUIRED)
enable_testing()

# The runtime is linked in: the DLLs and the test programs import only KERNEL32 and msvcrt, so
# nothing else has to be copied beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
# No debugger reads these builds (wine runs their tests, objdump reads their tables), and debug
# information is a third of what compiling them costs.
add_compile_options(-g0)

set(TARVIK_WINDOWS_SCRIPTS ${PROJECT_SOURCE_DIR}/scripts/windows)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARVIK_WINDOWS_SCRIPTS}/wine-run ${CMAKE_BINARY_DIR}/bin)
endif()
if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "the Windows build needs objdump of the cross toolchain (CMAKE_OBJDUMP)")
endif()

# GoogleTest from the sources that the googletest package installs (they define the GTest:: names);
# find_package(GTest) finds them through a redirect.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
     "# GoogleTest is built from its sources in this tree (cmake/Windows.cmake).\n")
find_package(GTest REQUIRED)
tarvik_test_header()

# nlohmann/json is header-only; the host's copy is used through a folder that holds nothing else,
# so the host's other headers never shadow the cross toolchain's.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
file(CREATE_LINK /usr/include/nlohmann ${host_headers}/nlohmann SYMBOLIC)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config.cmake
     "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
     "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
     "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
     "    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${host_headers}\n"
     "    INTERFACE_INCLUDE_DIRECTORIES ${host_headers})\n"
     "endif()\n")

# The DLL's name, and what its export-table check looks at besides its exports.
set(TARVIK_DLL_NAME_morlin Morlin)
set(TARVIK_DLL_NAME_kelmora Kelmora)
# Kelmora binds Morlin by ordinal: its import table names Morlin.dll and the ordinals of exactly the
# three functions it calls.
set(TARVIK_DLL_CHECK_kelmora --imports-by-ordinal Morlin.dll ${PROJECT_SOURCE_DIR}/morlin/exports.def
                             MorlinFileOpen MorlinClose GetMorlinDataBlockData)

# In place of the linker version script of the ELF build: the module definition file is the DLL's
# export table, its names at its ordinals and nothing else. The DLL takes its Windows name, and its
# import library beside it is made again from the table with every entry NONAME, so that a program
# or DLL linked with it binds by ordinal, as the suite's programs do; the DLL keeps its names.
function(tarvik_exports target def_file)
  set(name ${target})
  if(DEFINED TARVIK_DLL_NAME_${target})
    set(name ${TARVIK_DLL_NAME_${target}})
  endif()
  target_sources(${target} PRIVATE ${def_file})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib"
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  file(STRINGS ${def_file} lines)
  set(noname "LIBRARY ${name}.dll\nEXPORTS\n")
  set(in_exports FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^EXPORTS")
      set(in_exports TRUE)
    elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+@[ \t]*([0-9]+)")
      string(APPEND noname "    ${CMAKE_MATCH_1} @${CMAKE_MATCH_2} NONAME\n")
    endif()
  endforeach()
  set(noname_def ${CMAKE_CURRENT_BINARY_DIR}/${name}-by-ordinal.def)
  file(WRITE ${noname_def} "${noname}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --input-def ${noname_def} --dllname ${name}.dll
            --output-lib $<TARGET_LINKER_FILE:${target}>
    COMMENT "Import library of ${name}.dll, binding by ordinal"
    VERBATIM)

  # The export table as objdump reads it, on the build machine.
  add_test(NAME ${target}_dll_table_test
    COMMAND ${TARVIK_WINDOWS_SCRIPTS}/check-dll ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}>
            --exports ${def_file} ${TARVIK_DLL_CHECK_${target}})
  set_tests_properties(${target}_dll_table_test PROPERTIES LABELS dll-table TIMEOUT 60)
endfunction()

# A test that needs what Windows does not have: registered, so that ctest lists it as skipped with
# its reason, but not built.
function(tarvik_linux_only_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${name} skipped on Windows: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped on Windows")
endfunction()

add_subdirectory(morlin)
add_subdirectory(kelmora)
add_subdirectory(tools/chrtool)
add_subdirectory(tests/windows)

