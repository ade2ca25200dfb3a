# A cross build for 32-bit Windows with MinGW-w64, from Linux or MSYS2:
#   cmake -S samples/cmake -B build --toolchain lib/cmake/mingw-w64-i686.cmake
set(ORVANE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
