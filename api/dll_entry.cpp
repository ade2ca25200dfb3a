// The DLL entry point: loading and unloading do nothing; the exports do all the
// work. The signature is the loader's (BOOL WINAPI (HINSTANCE, DWORD, LPVOID)).
extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long /*reason*/, void* /*reserved*/) {
  return 1;
}
