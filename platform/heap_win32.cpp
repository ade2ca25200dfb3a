// The allocation calls of Orvane.dll over the process heap. The DLL links no C++
// runtime (CMakeLists.txt says why), and the library allocates only through the
// nothrow new and frees through delete. Only the DLL takes this file: the test
// programs, which link the library's objects, keep the runtime's own operators.
#include <windows.h>

#include <cstddef>
#include <new>

namespace std {
const nothrow_t nothrow{};
}

// HeapAlloc aligns as malloc does (8 bytes on x86, 16 on x64) and returns a
// distinct block for a size of zero, as new must.
void* operator new(std::size_t byteCount, const std::nothrow_t&) noexcept {
  return HeapAlloc(GetProcessHeap(), 0, byteCount);
}

void operator delete(void* block) noexcept {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void operator delete(void* block, std::size_t /*byteCount*/) noexcept { operator delete(block); }
