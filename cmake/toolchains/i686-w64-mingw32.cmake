# 32-bit Windows (scripts/build windows32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARVIK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
