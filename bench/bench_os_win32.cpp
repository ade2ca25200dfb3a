/*
 * Times and pins only the calling thread, with affinity held as one pointer-sized mask in which
 * bit n stands for CPU n.
 */
#include <windows.h>

#include "bench/bench_os.h"

namespace orvane::bench {

namespace {

constexpr std::uint64_t kTicksPerMicrosecond = 10;  // FILETIME counts 100 ns

std::uint64_t Ticks(const FILETIME& t) {
  return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// Cast before shifting, since an int 1 could not reach bit 32; cpu must be below the mask's width.
DWORD_PTR MaskOf(int cpu) { return static_cast<DWORD_PTR>(1) << cpu; }

}  // namespace

std::uint64_t ThreadCpuMicroseconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  // Summed before dividing: 5 kernel and 5 user ticks give 1 microsecond, not 0.
  return (Ticks(kernel) + Ticks(user)) / kTicksPerMicrosecond;
}

int CurrentCpu() { return static_cast<int>(GetCurrentProcessorNumber()); }

bool KeepThreadOnCpu(int cpu) {
  if (cpu < 0 || cpu >= static_cast<int>(sizeof(DWORD_PTR) * 8)) return false;
  // The call returns the thread's previous mask, or 0 on failure.
  return SetThreadAffinityMask(GetCurrentThread(), MaskOf(cpu)) != 0;
}

void LetThreadRunAnywhere() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    SetThreadAffinityMask(GetCurrentThread(), process);
  }
}

int CpuCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
}

void SleepAsUsersDo() { ::Sleep(1); }

}  // namespace orvane::bench
