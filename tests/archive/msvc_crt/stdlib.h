/* The few declarations of MSVC's stdlib.h that the samples use (see stdio.h). */
#ifndef ORVANE_TEST_STDLIB_H
#define ORVANE_TEST_STDLIB_H

#ifdef __cplusplus
extern "C" {
#endif

__declspec(dllimport) int __cdecl atoi(const char* text);
__declspec(dllimport) __declspec(noreturn) void __cdecl exit(int status);

#ifdef __cplusplus
}
#endif

#endif
