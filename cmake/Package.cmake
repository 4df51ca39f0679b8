# What the packages hold beside the programs and libraries: the documentation, the examples, a
# settings file with every key at its default, and the shell's completion of the programs. The
# Debian packages themselves are made from packaging/debian by `scripts/build package`.

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools/chrtool/DESCRIPTION.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/srec2bin.c ${PROJECT_SOURCE_DIR}/examples/chrparams.c
              ${PROJECT_SOURCE_DIR}/examples/Makefile ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
              ${PROJECT_SOURCE_DIR}/packaging/Tarvik.INI
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/aldl_tool.py DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(completions tarvik class2bus chrtool connecttool)
list(TRANSFORM completions PREPEND ${PROJECT_SOURCE_DIR}/packaging/completions/)
install(FILES ${completions} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
