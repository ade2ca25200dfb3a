# The MinGW-w64 cross toolchain of either bitness, for programs that use the
# Orvane package: mingw-w64-x86_64.cmake and mingw-w64-i686.cmake set
# ORVANE_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR, then include this file. The
# compilers are the packages' plain names; C++ that needs std::thread or
# std::mutex wants Debian's -posix variants: set CMAKE_CXX_COMPILER to
# ${ORVANE_MINGW_TRIPLE}-g++-posix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ORVANE_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ORVANE_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${ORVANE_MINGW_TRIPLE}-windres)
# Libraries and headers from the cross compiler's root; packages (Orvane's
# among them) also from CMAKE_PREFIX_PATH and Orvane_DIR outside it.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
