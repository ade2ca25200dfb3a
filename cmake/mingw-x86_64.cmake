# Cross build of the 64-bit Windows DLL with mingw-w64, posix thread model
# (mingw-common.cmake says why).
set(ORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The tests give wine-run a 64-bit (WoW64) prefix, which runs 32-bit programs too.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
