# The Debian package: `scripts/build package` configures for /usr and runs CPack. Its dependencies
# are computed by dpkg-shlibdeps from the programs and libraries it holds; the libraries come with
# their shlibs file and the ldconfig trigger, so the system registers them.

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools/chrtool/DESCRIPTION.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/srec2bin.c ${PROJECT_SOURCE_DIR}/examples/chrparams.c
              ${PROJECT_SOURCE_DIR}/examples/Makefile ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/aldl_tool.py DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarvik developers")
set(CPACK_PACKAGE_CONTACT "Tarvik developers <tarvik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "engine-controller emulator on a serial line, with S-record and characterization libraries")
set(CPACK_PACKAGE_DESCRIPTION
    "tarvik stands in for an engine controller on a serial line (ALDL) and answers development and
diagnostic tools; libmorlin reads and writes S-record files and binary images; libkelmora reads
characterization files, which chrtool dumps and builds; libconnect gives the suite's instrument
connections, with the suite's libraries and sample plugins beside it, and connecttool calls it from
a terminal. Headers, pkg-config and CMake package files are included.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, pkg-config, cmake")
include(CPack)
