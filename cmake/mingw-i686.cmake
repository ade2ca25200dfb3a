# Cross build of the 32-bit Windows DLL with mingw-w64, posix thread model
# (mingw-common.cmake says why).
set(ORVANE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
