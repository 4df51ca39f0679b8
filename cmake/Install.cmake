# How the project installs: GNU directory names, versioned shared libraries with their public
# headers, pkg-config and CMake package files, and programs that find the installed libraries.
#   tarvik_install_library(<target> PACKAGE <Name> HEADERS <files>... DESCRIPTION <text>
#                          [DEPENDS <Package>...])
#   tarvik_install_program(<target>...)
# Included before the modules, so the run path below reaches every target they make.
# Documentation goes under the package's name, as Debian has it.
set(CMAKE_INSTALL_DOCDIR share/doc/tarvik CACHE PATH "documentation (DATAROOTDIR/doc/tarvik)")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed programs find the installed libraries wherever the tree is installed (a prefix, a
# DESTDIR, a package): the run path names the library folder relative to the program's own. In a
# folder the system searches anyway (a package for /usr) no run path is needed, and none is set.
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
  set(TARVIK_SYSTEM_LIBDIR TRUE)
  set(TARVIK_LIBRARY_RPATH "")
else()
  set(TARVIK_SYSTEM_LIBDIR FALSE)
  set(TARVIK_LIBRARY_RPATH "$ORIGIN")
  file(RELATIVE_PATH _tarvik_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${_tarvik_bin_to_lib}")
endif()

# The project's private library folder (<libdir>/tarvik): the suite's libraries, the sample plugins
# and the emulator's window module, which nothing outside the project links. libconnect finds the
# suite's libraries there through its run path and loads the plugins from it; the emulator loads its
# window from it. The build tree has the same folder, <build>/lib/tarvik.
set(TARVIK_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tarvik)
set(TARVIK_BUILD_PRIVATE_LIBDIR ${CMAKE_BINARY_DIR}/lib/tarvik)
file(RELATIVE_PATH TARVIK_BIN_TO_PRIVATE ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/tarvik)

set(TARVIK_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/templates)

# A shared library with soname lib<name>.so.<major>, its headers, <name>.pc and the CMake package
# <Name> giving the target <Name>::<name>. DEPENDS names packages of this project that the library
# links (their libraries are found beside it; their package is loaded with it).
function(tarvik_install_library target)
  cmake_parse_arguments(L "" "PACKAGE;DESCRIPTION" "HEADERS;DEPENDS" ${ARGN})
  if(NOT L_PACKAGE OR NOT L_HEADERS)
    message(FATAL_ERROR "tarvik_install_library(${target}) needs PACKAGE and HEADERS")
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${target}
    # A library finds the project's other libraries beside itself.
    INSTALL_RPATH "${TARVIK_LIBRARY_RPATH}")
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

  install(TARGETS ${target} EXPORT ${L_PACKAGE}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${L_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${L_PACKAGE})
  install(EXPORT ${L_PACKAGE}Targets NAMESPACE ${L_PACKAGE}:: DESTINATION ${package_dir})
  set(TARVIK_PACKAGE ${L_PACKAGE})
  set(TARVIK_PACKAGE_DEPENDS "")
  foreach(dependency IN LISTS L_DEPENDS)
    string(APPEND TARVIK_PACKAGE_DEPENDS "find_dependency(${dependency} ${PROJECT_VERSION})\n")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/package)
  configure_package_config_file(${TARVIK_TEMPLATES}/PackageConfig.cmake.in ${out}/${L_PACKAGE}Config.cmake
    INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${out}/${L_PACKAGE}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${out}/${L_PACKAGE}Config.cmake ${out}/${L_PACKAGE}ConfigVersion.cmake
    DESTINATION ${package_dir})

  # The .pc names its prefix relative to its own folder, so it holds wherever the tree is unpacked.
  set(pc_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH pc_to_prefix ${pc_dir} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(TARVIK_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  file(RELATIVE_PATH TARVIK_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
  file(RELATIVE_PATH TARVIK_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  set(TARVIK_PC_NAME ${target})
  set(TARVIK_PC_DESCRIPTION "${L_DESCRIPTION}")
  set(TARVIK_PC_REQUIRES "")
  foreach(dependency IN LISTS L_DEPENDS)
    string(TOLOWER ${dependency} pc_dependency)
    list(APPEND TARVIK_PC_REQUIRES ${pc_dependency})
  endforeach()
  list(JOIN TARVIK_PC_REQUIRES ", " TARVIK_PC_REQUIRES)
  configure_file(${TARVIK_TEMPLATES}/library.pc.in ${out}/${target}.pc @ONLY)
  install(FILES ${out}/${target}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# Shared libraries that others load by file name or link without a package of their own (the
# suite's libraries, the sample plugins, the window module): built into and installed in the private
# library folder as they are named in the build, without headers, and finding each other beside
# themselves. LINKS names further file names (lib<name>.so) under which the first target is also
# loaded, installed as links to it.
#   tarvik_install_module(<target>... [LINKS <name>...])
function(tarvik_install_module)
  cmake_parse_arguments(M "" "" "LINKS" ${ARGN})
  set_target_properties(${M_UNPARSED_ARGUMENTS} PROPERTIES
    INSTALL_RPATH "$ORIGIN"
    LIBRARY_OUTPUT_DIRECTORY ${TARVIK_BUILD_PRIVATE_LIBDIR})
  install(TARGETS ${M_UNPARSED_ARGUMENTS} LIBRARY DESTINATION ${TARVIK_PRIVATE_LIBDIR})
  list(GET M_UNPARSED_ARGUMENTS 0 first)
  foreach(name IN LISTS M_LINKS)
    add_custom_command(TARGET ${first} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:${first}> ${TARVIK_BUILD_PRIVATE_LIBDIR}/lib${name}.so)
  endforeach()
  # The prefix is the one of the install, so it is read when installing.
  if(IS_ABSOLUTE "${TARVIK_PRIVATE_LIBDIR}")
    set(folder "${TARVIK_PRIVATE_LIBDIR}")
  else()
    set(folder "\${CMAKE_INSTALL_PREFIX}/${TARVIK_PRIVATE_LIBDIR}")
  endif()
  foreach(name IN LISTS M_LINKS)
    install(CODE "file(CREATE_LINK $<TARGET_FILE_NAME:${first}> \"\$ENV{DESTDIR}${folder}/lib${name}.so\" SYMBOLIC)")
  endforeach()
endfunction()

# Programs, into the program folder.
function(tarvik_install_program)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
