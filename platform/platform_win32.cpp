// The named mutex and the named section on Win32. Handles are the kernel's own;
// failures show only as null results.
#include <windows.h>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

constexpr SectionView kNoView = {nullptr, 0};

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

}  // namespace orvane::platform
