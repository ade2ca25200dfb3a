// The DLL entry point: loading and unloading do nothing; the exports do all the
// work. The signature is the loader's (BOOL WINAPI (HINSTANCE, DWORD, LPVOID)).
// It is the image's entry itself, with no C run time start-up before it
// (CMakeLists.txt): nothing static of the library needs initialising.
extern "C" int __stdcall DllMain(void* /*instance*/, unsigned long /*reason*/, void* /*reserved*/) {
  return 1;
}
