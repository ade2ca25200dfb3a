# orvane_asan_preload(VAR): in VAR, the test environment that an uninstrumented
# host program (an interpreter, a managed runtime) needs to load the sanitized
# library: the sanitizer runtime loaded before everything else, and no leak
# report for the host's own allocations at exit. Empty without ORVANE_SANITIZE.
function(orvane_asan_preload var)
  if(NOT ORVANE_SANITIZE)
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(runtime_name libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(runtime_name libasan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_name}
    OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${var} "LD_PRELOAD=${runtime};ASAN_OPTIONS=detect_leaks=0" PARENT_SCOPE)
endfunction()
