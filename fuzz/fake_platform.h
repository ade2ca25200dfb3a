// The platform layer of fuzz_exports (fake_platform.cpp): the functions of
// platform/platform.h over one fake mutex, one fake section and a fake clock,
// every outcome drawn from a byte script that the fuzz input supplies. It
// keeps count of what the library holds, so the target can require that the
// library gives everything back.
#ifndef ORVANE_FUZZ_FAKE_PLATFORM_H
#define ORVANE_FUZZ_FAKE_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "channel/segment.h"
#include "platform/platform.h"

namespace orvane::fake {

// The section's backing bytes, as large as any view handed out.
constexpr std::uint32_t kBackingBytes = segment::kCreatedSectionBytes;

struct Counts {
  int mutexHandles;
  int sectionHandles;
  int views;
  int sleepTimers;
  bool mutexOwned;
  // Since the last ResetCallCounts.
  int acquisitions;  // waits that gave the mutex, cleanly or abandoned
  int cleanAcquisitions;
};

// What one call did with time, since the last ResetCallCounts: the wait's
// oracle takes its deadline, its looks and its clock steps from here. The clock
// moves only by readings (each by the script's byte), sleeps and lock waits
// that time out.
struct CallTimes {
  bool clockRead;
  std::uint64_t firstReading;  // the call's first clock reading
  // The first reading plus the timeout the call was given.
  std::uint64_t deadline;
  // What the readings after the first moved the clock by, in all.
  std::uint64_t readingSteps;
  // Lock waits whose bound (their start plus their timeout, whether or not
  // they ran that long) ends past the deadline: a bound of 0 never does.
  int lockWaitsPastDeadline;
  int looksAfterDeadline;  // lock waits begun at or after the deadline
  int lockWaits;           // all of them, whatever their outcome
  std::uint32_t longestLockWaitMs;
};

// Starts a run: nothing open, nothing existing unless told, the clock at an
// arbitrary origin, and the outcomes taken from script in turn (when it runs
// out, every operation succeeds and the clock stands still but for sleeps and
// timed-out waits).
void Begin(const std::uint8_t* script, std::size_t size, bool mutexExists, bool sectionExists);
const Counts& Held();
// Also restarts the call's times, for a call given timeoutUs (a wait's).
void ResetCallCounts(std::uint64_t timeoutUs = 0);
const CallTimes& Times();

std::uint64_t Now();
// The section as a peer would write it: the live view while mapped, else the
// backing bytes. Bytes past the view's end are not reachable.
unsigned char* SectionBytes();
std::uint32_t SectionByteCount();

}  // namespace orvane::fake

#endif
