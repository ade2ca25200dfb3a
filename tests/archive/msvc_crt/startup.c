/* The start-up that MSVC's C runtime library would link into a program: the
 * command line from msvcrt.dll, then main, then exit (which flushes stdout). */
#include <stdlib.h>

/* The compiler refers to this symbol wherever floating point is used. */
int _fltused = 0;

typedef struct {
  int newMode;
} StartupInfo;
__declspec(dllimport) int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expand,
                                                StartupInfo* info);

int main(int argc, char** argv);

void mainCRTStartup(void) {
  int argc = 0;
  char** argv = 0;
  char** env = 0;
  StartupInfo info = {0};
  __getmainargs(&argc, &argv, &env, 0, &info);
  exit(main(argc, argv));
}
