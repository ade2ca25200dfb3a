// The POSIX stand-in's arithmetic, apart from the system calls around it so
// that a table test holds it to its cases: the deadline of a timed lock, what
// a lock call's result means, and a view's extent in whole pages.
#ifndef ORVANE_PLATFORM_POSIX_ARITHMETIC_H
#define ORVANE_PLATFORM_POSIX_ARITHMETIC_H

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace orvane::platform::posix {

constexpr std::uint32_t kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1000000;
constexpr long kNanosecondsPerSecond = 1000000000;
// The largest view whose extent still fits the 32-bit byteCount.
constexpr off_t kMaxViewBytes = 0xFFFFFFFF;

// now plus timeoutMs, its nanoseconds normalised below a second (now's are).
inline timespec DeadlineAfter(const timespec& now, std::uint32_t timeoutMs) {
  timespec deadline = now;
  deadline.tv_sec += static_cast<time_t>(timeoutMs / kMillisecondsPerSecond);
  deadline.tv_nsec +=
      static_cast<long>(timeoutMs % kMillisecondsPerSecond) * kNanosecondsPerMillisecond;
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= kNanosecondsPerSecond;
  }
  return deadline;
}

// What a lock call's result means, the same for trylock and clocklock. The
// caller makes an abandoned mutex consistent: ownership stays with it.
inline WaitResult LockOutcome(int result) {
  switch (result) {
    case 0:
      return WaitResult::kAcquired;
    case EOWNERDEAD:
      return WaitResult::kAbandoned;
    case ETIMEDOUT:
      return WaitResult::kTimedOut;
    default:
      return WaitResult::kFailed;
  }
}

// A view spans the object in whole pages, as a Win32 view does: false for an
// empty object, a page size that is none, or an extent past 32 bits.
inline bool WholePages(off_t size, long pageSize, std::uint32_t& byteCount) {
  if (pageSize <= 0) return false;
  const off_t page = pageSize;
  const off_t limit = kMaxViewBytes - kMaxViewBytes % page;
  if (size <= 0 || size > limit) return false;
  const off_t tail = size % page;
  byteCount = static_cast<std::uint32_t>(tail == 0 ? size : size + (page - tail));
  return true;
}

}  // namespace orvane::platform::posix

#endif
