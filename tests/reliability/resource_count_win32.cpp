/*
 * Counts the process's handles by picking its entries out of the system-wide handle table, and its
 * mapped views by walking the address space from region to region. The two counts do not depend on
 * each other. A handle table that cannot be read gives -1, which makes the result not Valid(); the
 * view walk has no such value and returns what it counted up to where it stopped.
 */
#include <windows.h>

#include <vector>

#include "tests/reliability/resource_count.h"

namespace orvane::reliability {

namespace {

constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kStatusSuccess = 0;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG kFirstBufferBytes = 1 << 16;
constexpr ULONG kLargestBufferBytes = 1 << 26;

// The layout that NtQuerySystemInformation fills for SystemHandleInformation.
struct HandleEntry {
  ULONG ownerProcessId;
  BYTE objectType;
  BYTE flags;
  USHORT value;
  PVOID object;
  ACCESS_MASK access;
};

// The entries run on past the declared one: count says how many the buffer holds.
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};

using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

QuerySystemInformation LoadQuery() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
}

long CountHandles() {
  static const QuerySystemInformation query = LoadQuery();
  if (query == nullptr) return -1;
  // The table of every process: grow the buffer until it fits.
  std::vector<ULONG_PTR> buffer;
  // Tries 64 KiB, 128 KiB and so on up to 64 MiB; a table still too large then ends the loop and
  // gives -1.
  for (ULONG bytes = kFirstBufferBytes; bytes <= kLargestBufferBytes; bytes *= 2) {
    buffer.assign(bytes / sizeof(ULONG_PTR), 0);
    ULONG needed = 0;
    const LONG status = query(kSystemHandleInformation, buffer.data(), bytes, &needed);
    if (status == kStatusInfoLengthMismatch) continue;
    if (status != kStatusSuccess) return -1;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const DWORD self = GetCurrentProcessId();
    long own = 0;
    for (ULONG i = 0; i < table->count; ++i) {
      if (table->entries[i].ownerProcessId == self) ++own;
    }
    return own;
  }
  return -1;
}

// Each mapped view once, however many regions it shows as.
long CountMappedViews() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const auto* at = static_cast<const unsigned char*>(system.lpMinimumApplicationAddress);
  const auto* end = static_cast<const unsigned char*>(system.lpMaximumApplicationAddress);
  const void* lastBase = nullptr;
  long views = 0;
  MEMORY_BASIC_INFORMATION region;
  while (at < end && VirtualQuery(at, &region, sizeof region) == sizeof region) {
    // Regions of one view share an AllocationBase and follow each other in address order, so
    // comparing with the last base alone is enough.
    if (region.Type == MEM_MAPPED && region.AllocationBase != lastBase) {
      ++views;
      lastBase = region.AllocationBase;
    }
    at = static_cast<const unsigned char*>(region.BaseAddress) + region.RegionSize;
  }
  return views;
}

}  // namespace

ResourceCount CountResources() { return {CountHandles(), CountMappedViews()}; }

}  // namespace orvane::reliability
