# A Visual Studio style toolchain for the archive tests: clang-cl and lld-link, so
# that CMake takes the MSVC branch of the Orvane package (Orvane.lib).
# -DORVANE_MSVC_ARCH=x86 or x64 chooses the target. There are no MSVC libraries
# here: programs bring their own entry point (ORVANE_NO_C_RUNTIME) and link only
# kernel32, from MinGW's import library. With -DORVANE_MSVC_STARTUP=OBJ (the
# object compiled from msvc_crt/startup.c for this target) they are programs
# with a C runtime instead, in C or C++: msvc_crt/ stands in for the runtime's
# headers, OBJ for its start-up, and they link msvcrt.dll.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_MSVC_ARCH ORVANE_MSVC_STARTUP)
if(ORVANE_MSVC_ARCH STREQUAL "x86")
  set(CMAKE_SYSTEM_PROCESSOR X86)
  set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
  set(_orvane_mingw_root /usr/i686-w64-mingw32)
  set(_orvane_link_extra " /safeseh:no")
elseif(ORVANE_MSVC_ARCH STREQUAL "x64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
  set(_orvane_mingw_root /usr/x86_64-w64-mingw32)
  set(_orvane_link_extra "")
else()
  message(FATAL_ERROR "clang-cl.cmake: set ORVANE_MSVC_ARCH to x86 or x64")
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_MT llvm-mt-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
# Without a C runtime no test program links: check the compiler by compiling only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(ORVANE_MSVC_STARTUP)
  set(CMAKE_CXX_COMPILER clang-cl-14)
  set(CMAKE_CXX_COMPILER_TARGET ${CMAKE_C_COMPILER_TARGET})
  set(CMAKE_C_FLAGS_INIT "/GS- -imsvc ${CMAKE_CURRENT_LIST_DIR}/msvc_crt")
  # No C++ runtime here to unwind with: exceptions off (the samples throw none).
  # As the cache's value, since CMake appends /EHsc to any _INIT flags.
  set(CMAKE_CXX_FLAGS "${CMAKE_C_FLAGS_INIT} /EHs-c-" CACHE STRING "without exceptions")
  set(_orvane_libraries "${ORVANE_MSVC_STARTUP} ${_orvane_mingw_root}/lib/libmsvcrt.a ${_orvane_mingw_root}/lib/libkernel32.a")
  set(CMAKE_C_STANDARD_LIBRARIES "${_orvane_libraries}" CACHE STRING "msvcrt and kernel32" FORCE)
  set(CMAKE_CXX_STANDARD_LIBRARIES "${_orvane_libraries}" CACHE STRING "msvcrt and kernel32" FORCE)
else()
  set(CMAKE_C_FLAGS_INIT "/GS- /DORVANE_NO_C_RUNTIME")
  set(CMAKE_C_STANDARD_LIBRARIES "${_orvane_mingw_root}/lib/libkernel32.a" CACHE STRING "kernel32 only" FORCE)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /entry:mainCRTStartup /manifest:no${_orvane_link_extra}")
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
