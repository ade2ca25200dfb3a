# A cross build for 64-bit Windows with MinGW-w64, from Linux or MSYS2:
#   cmake -S samples/cmake -B build --toolchain lib/cmake/mingw-w64-x86_64.cmake
set(ORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
