// The two kernel objects that the channel is built on, a named mutex and a named
// shared-memory section, and the clock and sleep that waiting for a frame needs.
// One interface, one implementation file per platform (platform_win32.cpp,
// platform_posix.cpp); nothing else includes system headers.
#ifndef ORVANE_PLATFORM_PLATFORM_H
#define ORVANE_PLATFORM_PLATFORM_H

#include <cstdint>

namespace orvane::platform {

// Null while not open. On Windows a kernel handle; in the POSIX stand-in an
// opaque value owned by platform_posix.cpp.
using Handle = void*;

enum class WaitResult {
  kAcquired,   // the caller owns the mutex
  kTimedOut,   // another owner held it for the whole bound
  kAbandoned,  // the previous owner died holding it; the caller owns it now
  kFailed,     // the wait itself failed; the caller does not own it
};

Handle OpenNamedMutex(const char* name);
// Opens the mutex when it exists already; never initially owned.
Handle CreateNamedMutex(const char* name);
WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs);
void ReleaseNamedMutex(Handle mutex);
void CloseNamedMutex(Handle mutex);

Handle OpenNamedSection(const char* name);
// Opens the section when it exists already, whatever size its creator gave it.
Handle CreateNamedSection(const char* name, std::uint32_t byteCount);

struct SectionView {
  unsigned char* bytes;     // null when the mapping failed
  std::uint32_t byteCount;  // bytes the view really spans (whole pages)
};

// Maps the whole section, read and write.
SectionView MapSection(Handle section);
void UnmapSection(SectionView view);
void CloseSection(Handle section);

// Microseconds of a clock that never goes back, from an arbitrary origin.
std::uint64_t MonotonicMicroseconds();

// A timer for sleeps shorter than a millisecond. Null where the system has
// none; Sleep then falls back to the system's plain sleep, whose resolution
// may be a whole timer tick. The process's timer resolution is never changed.
Handle OpenSleepTimer();
void Sleep(Handle timer, std::uint32_t microseconds);
void CloseSleepTimer(Handle timer);

// Reads of a mapped section made without the channel's mutex while another
// process may be writing it (platform/unlocked_reads.cpp). Each word is read
// whole but may be older or newer than its neighbours, so what they give only
// decides whether to take the mutex; nothing read so is ever handed on.
// shared is 4-byte aligned (the view is page-aligned, the offsets multiples
// of 4).

// The little-endian 32-bit field at shared.
std::uint32_t UnlockedLoad32(const unsigned char* shared);
// Whether the count bytes at shared equal those at own.
bool UnlockedBytesEqual(const unsigned char* shared, const unsigned char* own, std::uint32_t count);

}  // namespace orvane::platform

#endif
