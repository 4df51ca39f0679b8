# Cross-compiling for Windows with MinGW-w64 GCC; included by the two target files, which set
# TARVIK_MINGW_TRIPLE. The posix thread model is the one whose libstdc++ has std::mutex and
# std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TARVIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVIK_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${TARVIK_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${TARVIK_MINGW_TRIPLE}-objdump)

# Headers and libraries of the target only; programs (the build's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVIK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
