// orvane::platform for fuzz_exports: see fake_platform.h. Every misuse (a
// wait on a closed handle, a release without ownership, a second view, an
// unmap of something never mapped) traps.
#include "fuzz/fake_platform.h"

#include <cstring>

#include "channel/segment.h"
#include "fuzz/fuzz_checks.h"

namespace orvane::fake {

namespace {

using orvane::fuzz::Require;

enum class Kind : unsigned char { kFree, kMutex, kSection, kTimer };

// Handles are addresses into this table; a closed slot is free again.
constexpr int kSlots = 16;
Kind slots[kSlots];

struct State {
  const std::uint8_t* script;
  std::size_t left;
  bool mutexExists;
  bool sectionExists;
  std::uint64_t now;
  Counts counts;
  CallTimes times;
  std::uint64_t timeoutUs;  // of the current call
  unsigned char* view;      // the one live view, exactly viewBytes long
  std::uint32_t viewBytes;
};
State state;
unsigned char backing[kBackingBytes];

// The script's next byte; past its end, `otherwise`.
std::uint8_t Draw(std::uint8_t otherwise) {
  if (state.left == 0) return otherwise;
  --state.left;
  return *state.script++;
}

platform::Handle Open(Kind kind) {
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i] == Kind::kFree) {
      slots[i] = kind;
      return &slots[i];
    }
  }
  Require(false);  // the library never holds this many
  return nullptr;
}

Kind& SlotOf(platform::Handle handle) {
  auto* slot = static_cast<Kind*>(handle);
  Require(slot >= slots && slot < slots + kSlots);
  return *slot;
}

void Close(platform::Handle handle, Kind kind) {
  Kind& slot = SlotOf(handle);
  Require(slot == kind);
  slot = Kind::kFree;
}

void NoteLockWait(std::uint32_t timeoutMs) {
  CallTimes& times = state.times;
  ++times.lockWaits;
  if (timeoutMs > times.longestLockWaitMs) times.longestLockWaitMs = timeoutMs;
  if (!times.clockRead) return;
  const std::uint64_t boundEnd = state.now + std::uint64_t{timeoutMs} * 1000;
  if (timeoutMs > 0 && boundEnd > times.deadline) ++times.lockWaitsPastDeadline;
  if (state.now >= times.deadline) ++times.looksAfterDeadline;
}

// Draws whether an open or create succeeds: byte 0 fails it.
platform::Handle OpenIf(bool exists, Kind kind, int* counter) {
  if (Draw(1) == 0 || !exists) return nullptr;
  ++*counter;
  return Open(kind);
}

}  // namespace

void Begin(const std::uint8_t* script, std::size_t size, bool mutexExists, bool sectionExists) {
  // Whatever a trapped run left is gone with its process; a run that ended
  // cleanly gave everything back (the target requires it).
  Require(state.view == nullptr);
  std::memset(slots, 0, sizeof slots);
  std::memset(backing, 0, sizeof backing);
  state = State{script,   size,        mutexExists, sectionExists, 1000000,
                Counts{}, CallTimes{}, 0,           nullptr,       0};
}

const Counts& Held() { return state.counts; }

void ResetCallCounts(std::uint64_t timeoutUs) {
  state.counts.acquisitions = 0;
  state.counts.cleanAcquisitions = 0;
  state.times = CallTimes{};
  state.timeoutUs = timeoutUs;
}

const CallTimes& Times() { return state.times; }

std::uint64_t Now() { return state.now; }

unsigned char* SectionBytes() { return state.view != nullptr ? state.view : backing; }
std::uint32_t SectionByteCount() { return state.view != nullptr ? state.viewBytes : kBackingBytes; }

}  // namespace orvane::fake

namespace orvane::platform {

using fake::Kind;
using fake::Require;
using fake::state;

Handle OpenNamedMutex(const char* name) {
  Require(name != nullptr && name[0] != '\0');
  return fake::OpenIf(state.mutexExists, Kind::kMutex, &state.counts.mutexHandles);
}

Handle CreateNamedMutex(const char* name) {
  Require(name != nullptr && name[0] != '\0');
  Handle handle = fake::OpenIf(true, Kind::kMutex, &state.counts.mutexHandles);
  if (handle != nullptr) state.mutexExists = true;
  return handle;
}

// Script byte: 1 timed out (the whole bound passes), 2 abandoned, 3 failed,
// anything else acquired. No wait is bounded beyond the channel's promise.
WaitResult WaitForMutex(Handle mutex, std::uint32_t timeoutMs) {
  Require(fake::SlotOf(mutex) == Kind::kMutex);
  Require(!state.counts.mutexOwned);  // never waits for what it holds
  Require(timeoutMs <= segment::kMutexWaitMs);
  fake::NoteLockWait(timeoutMs);
  switch (fake::Draw(0)) {
    case 1:
      state.now += std::uint64_t{timeoutMs} * 1000;
      return WaitResult::kTimedOut;
    case 2:
      state.counts.mutexOwned = true;
      ++state.counts.acquisitions;
      return WaitResult::kAbandoned;
    case 3:
      return WaitResult::kFailed;
    default:
      state.counts.mutexOwned = true;
      ++state.counts.acquisitions;
      ++state.counts.cleanAcquisitions;
      return WaitResult::kAcquired;
  }
}

void ReleaseNamedMutex(Handle mutex) {
  Require(fake::SlotOf(mutex) == Kind::kMutex);
  Require(state.counts.mutexOwned);
  state.counts.mutexOwned = false;
}

void CloseNamedMutex(Handle mutex) {
  fake::Close(mutex, Kind::kMutex);
  --state.counts.mutexHandles;
}

Handle OpenNamedSection(const char* name) {
  Require(name != nullptr && name[0] != '\0');
  return fake::OpenIf(state.sectionExists, Kind::kSection, &state.counts.sectionHandles);
}

Handle CreateNamedSection(const char* name, std::uint32_t byteCount) {
  Require(name != nullptr && name[0] != '\0' && byteCount >= segment::kMinimumViewBytes &&
          byteCount <= fake::kBackingBytes);
  Handle handle = fake::OpenIf(true, Kind::kSection, &state.counts.sectionHandles);
  if (handle != nullptr) state.sectionExists = true;
  return handle;
}

// Script byte: 0 no view, 1 one byte short of the list's end, 2 exactly to
// it, anything else the whole backing.
SectionView MapSection(Handle section) {
  Require(fake::SlotOf(section) == Kind::kSection);
  Require(state.view == nullptr);  // one bridge, one view
  constexpr auto kListEnd = static_cast<std::uint32_t>(segment::kListEnd);
  std::uint32_t bytes = fake::kBackingBytes;
  switch (fake::Draw(3)) {
    case 0:
      return SectionView{nullptr, 0};
    case 1:
      bytes = kListEnd - 1;
      break;
    case 2:
      bytes = kListEnd;
      break;
    default:
      break;
  }
  // A block of exactly the view's size: ASan reports any access past it.
  state.view = new unsigned char[bytes];
  state.viewBytes = bytes;
  std::memcpy(state.view, fake::backing, bytes);
  ++state.counts.views;
  return SectionView{state.view, bytes};
}

void UnmapSection(SectionView view) {
  Require(view.bytes != nullptr && view.bytes == state.view && view.byteCount == state.viewBytes);
  std::memcpy(fake::backing, state.view, state.viewBytes);
  delete[] state.view;
  state.view = nullptr;
  state.viewBytes = 0;
  --state.counts.views;
}

void CloseSection(Handle section) {
  fake::Close(section, Kind::kSection);
  --state.counts.sectionHandles;
}

// Each reading moves on by the script's next byte, in microseconds.
std::uint64_t MonotonicMicroseconds() {
  const std::uint8_t step = fake::Draw(0);
  state.now += step;
  fake::CallTimes& times = state.times;
  if (times.clockRead) {
    times.readingSteps += step;
  } else {
    times.clockRead = true;
    times.firstReading = state.now;
    times.deadline = state.now + state.timeoutUs;
  }
  return state.now;
}

Handle OpenSleepTimer() { return fake::OpenIf(true, Kind::kTimer, &state.counts.sleepTimers); }

void Sleep(Handle timer, std::uint32_t microseconds) {
  if (timer != nullptr) Require(fake::SlotOf(timer) == Kind::kTimer);
  state.now += microseconds;
}

void CloseSleepTimer(Handle timer) {
  if (timer == nullptr) return;
  fake::Close(timer, Kind::kTimer);
  --state.counts.sleepTimers;
}

}  // namespace orvane::platform
