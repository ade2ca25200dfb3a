// The named mutex and the named section on Win32. Handles are the kernel's own;
// failures show only as null results.
#include <windows.h>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

constexpr SectionView kNoView = {nullptr, 0};

// Older Windows headers lack it; the flag is refused where the system lacks it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
constexpr std::uint32_t kMicrosecondsPerMillisecond = 1000;
// A waitable timer's due time counts 100 ns units; negative means relative.
constexpr LONGLONG kTimerUnitsPerMicrosecond = 10;

// The view is ours to report in 32 bits; a larger region cannot be described.
constexpr SIZE_T kMaxViewBytes = 0xFFFFFFFFu;

}  // namespace

Handle OpenNamedMutex(const char* name) { return OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name); }

Handle CreateNamedMutex(const char* name) { return CreateMutexA(nullptr, FALSE, name); }

WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs) {
  switch (WaitForSingleObject(mutex, timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitResult::kAcquired;
    case WAIT_TIMEOUT:
      return WaitResult::kTimedOut;
    case WAIT_ABANDONED:
      return WaitResult::kAbandoned;
    default:
      return WaitResult::kFailed;
  }
}

void ReleaseNamedMutex(Handle mutex) {
  if (mutex != nullptr) ReleaseMutex(mutex);
}

void CloseNamedMutex(Handle mutex) {
  if (mutex != nullptr) CloseHandle(mutex);
}

Handle OpenNamedSection(const char* name) {
  return OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
}

Handle CreateNamedSection(const char* name, std::uint32_t byteCount) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, byteCount, name);
}

SectionView MapSection(Handle section) {
  if (section == nullptr) return kNoView;
  void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (view == nullptr) return kNoView;
  // The section's creator chose its size; the view spans it in whole pages.
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(view, &region, sizeof region) == 0 || region.RegionSize > kMaxViewBytes) {
    UnmapViewOfFile(view);
    return kNoView;
  }
  return {static_cast<unsigned char*>(view), static_cast<std::uint32_t>(region.RegionSize)};
}

void UnmapSection(SectionView view) {
  if (view.bytes != nullptr) UnmapViewOfFile(view.bytes);
}

void CloseSection(Handle section) {
  if (section != nullptr) CloseHandle(section);
}

std::uint64_t MonotonicMicroseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
  const auto perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
  // Whole seconds first: ticks * 10^6 would overflow after days of uptime.
  return ticks / perSecond * kMicrosecondsPerSecond +
         ticks % perSecond * kMicrosecondsPerSecond / perSecond;
}

Handle OpenSleepTimer() {
  return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                TIMER_ALL_ACCESS);
}

void Sleep(Handle timer, std::uint32_t microseconds) {
  if (timer != nullptr) {
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>(microseconds) * kTimerUnitsPerMicrosecond;
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  // Whole milliseconds, rounded up, at least one: Sleep(0) would only yield.
  DWORD milliseconds = microseconds / kMicrosecondsPerMillisecond;
  if (microseconds % kMicrosecondsPerMillisecond != 0 || milliseconds == 0) milliseconds += 1;
  ::Sleep(milliseconds);
}

void CloseSleepTimer(Handle timer) {
  if (timer != nullptr) CloseHandle(timer);
}

}  // namespace orvane::platform
