/* The few declarations of MSVC's stdio.h that the samples use, for the
 * MSVC-way tests: there is no Visual Studio here, so the samples compile with
 * clang-cl against these and link msvcrt.dll's functions through MinGW's import
 * library (msvcrt.dll is the C runtime that every Windows, and Wine, carries). */
#ifndef ORVANE_TEST_STDIO_H
#define ORVANE_TEST_STDIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* msvcrt.dll's FILE, whose array __iob_func returns: stdin, stdout, stderr. */
typedef struct _iobuf {
  char* _ptr;
  int _cnt;
  char* _base;
  int _flag;
  int _file;
  int _charbuf;
  int _bufsiz;
  char* _tmpfname;
} FILE;

__declspec(dllimport) FILE* __cdecl __iob_func(void);
#define stdout (&__iob_func()[1])
#define stderr (&__iob_func()[2])

__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl fprintf(FILE* stream, const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif
