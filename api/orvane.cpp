// The exports. Every call runs on the caller's thread; the caller keeps them
// from overlapping.
#include "orvane.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "api/look_schedule.h"
#include "api/process_bridge.h"
#include "channel/segment.h"
#include "hand/hand_decoder.h"
#include "platform/platform.h"

namespace orvane {
ConnectionBridge* theBridge = nullptr;
}

using orvane::theBridge;

namespace {

// The sequence of the latest frame that a call decoded for the caller: a wait
// looks for one beyond it.
std::uint64_t theHandedSequence = 0;
// Opened by the first wait, closed by Orvane_Stop.
orvane::platform::Handle theSleepTimer = nullptr;
bool theSleepTimerOpened = false;

// When the next look of a wait comes. Each look holds the lock for an envelope
// read and at most one copy, so a poster waits for it for microseconds at most.
orvane::LookSchedule theLookSchedule;
orvane::SleepCorrection theSleepCorrection;
constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;

// A look of Orvane_GetData or Orvane_GetFrame: no clock is read for it (a
// frame it takes carries its time of receipt), so the schedule learns of its
// frames but keeps the end of the wait's last look as the bound before them.
void NoteDeliveryLook() {
  theLookSchedule.Looked(theBridge->inboundSequence, theBridge->inboundReceivedUs,
                         theBridge->inboundReceivedUs);
}

std::int32_t StateAfterFailedPoll(const orvane::ConnectionBridge& bridge) {
  if (bridge.inbound == nullptr || bridge.mutexHandle == nullptr) return ORVANE_STATE_NOT_JOINED;
  return ORVANE_STATE_LOCK_BUSY;
}

std::int32_t StateOfLatest(const orvane::ConnectionBridge& bridge) {
  if (bridge.inboundSequence == 0) return ORVANE_STATE_NO_MESSAGE;
  return bridge.messagePending ? ORVANE_STATE_FRAME : ORVANE_STATE_CLEARED;
}

// Orvane_GetData's steps, the state they ended in and whether the frame was
// new to the caller.
struct Delivery {
  std::int32_t result;
  std::int32_t state;
  bool isNew;
};

Delivery Deliver(HandRecord* hands, VolumeRecord* volume, std::int32_t* count) {
  if (theBridge == nullptr) return {0, ORVANE_STATE_NOT_STARTED, false};
  // Without a count there is nowhere to report to: nothing is looked at or
  // touched, and the state is that of what the library already holds.
  if (count == nullptr) {
    if (theBridge->listenerName[0] == '\0') return {0, ORVANE_STATE_NOT_JOINED, false};
    return {0, StateOfLatest(*theBridge), false};
  }
  if (theBridge->Poll() == 0) return {0, StateAfterFailedPoll(*theBridge), false};
  NoteDeliveryLook();
  if (theBridge->listenerName[0] == '\0') return {0, ORVANE_STATE_NOT_JOINED, false};
  const std::int32_t result = orvane::DecodeHandMessage(volume, theBridge->inbound, hands, count);
  const bool isNew = theBridge->inboundSequence > theHandedSequence;
  theHandedSequence = theBridge->inboundSequence;
  return {result, StateOfLatest(*theBridge), isNew};
}

// Where each field of OrvaneFrameInfo ends, in order.
constexpr std::size_t kFrameInfoFieldEnds[] = {
    offsetof(OrvaneFrameInfo, size) + sizeof(OrvaneFrameInfo::size),
    offsetof(OrvaneFrameInfo, state) + sizeof(OrvaneFrameInfo::state),
    offsetof(OrvaneFrameInfo, sequence) + sizeof(OrvaneFrameInfo::sequence),
    offsetof(OrvaneFrameInfo, isNew) + sizeof(OrvaneFrameInfo::isNew),
    offsetof(OrvaneFrameInfo, timestamp) + sizeof(OrvaneFrameInfo::timestamp),
    offsetof(OrvaneFrameInfo, receivedUs) + sizeof(OrvaneFrameInfo::receivedUs),
    offsetof(OrvaneFrameInfo, ageUs) + sizeof(OrvaneFrameInfo::ageUs),
};

// The bytes up to the end of the last field that lies wholly within size: a
// size that ends inside a field leaves that field unwritten.
std::size_t WholeFieldBytes(std::uint32_t size) {
  std::size_t room = 0;
  for (const std::size_t end : kFrameInfoFieldEnds) {
    if (end <= size) room = end;
  }
  return room;
}

void FillFrameInfo(const Delivery& delivery, OrvaneFrameInfo* info) {
  OrvaneFrameInfo facts{};
  facts.size = info->size;
  facts.state = delivery.state;
  facts.isNew = delivery.isNew ? 1 : 0;
  if (theBridge != nullptr && theBridge->inboundSequence != 0) {
    facts.sequence = theBridge->inboundSequence;
    facts.timestamp = theBridge->inboundTimestamp;
    facts.receivedUs = theBridge->inboundReceivedUs;
    const std::uint64_t now = orvane::platform::MonotonicMicroseconds();
    facts.ageUs = now > facts.receivedUs ? now - facts.receivedUs : 0;
  }
  // A caller built against a shorter struct gets only the fields it has.
  std::memcpy(info, &facts, WholeFieldBytes(info->size));
}

void CloseSleepTimer() {
  orvane::platform::CloseSleepTimer(theSleepTimer);
  theSleepTimer = nullptr;
  theSleepTimerOpened = false;
}

void SleepBeforeNextLook(std::uint64_t now, std::uint64_t leftUs) {
  if (!theSleepTimerOpened) {
    theSleepTimer = orvane::platform::OpenSleepTimer();
    theSleepTimerOpened = true;
  }
  const std::uint64_t delayUs = theLookSchedule.DelayUs(now);
  const std::uint64_t wantedUs = leftUs < delayUs ? leftUs : delayUs;
  const std::uint64_t requestUs = theSleepCorrection.RequestUs(wantedUs);
  const std::uint64_t before = orvane::platform::MonotonicMicroseconds();
  orvane::platform::Sleep(theSleepTimer, static_cast<std::uint32_t>(requestUs));
  theSleepCorrection.Slept(requestUs, orvane::platform::MonotonicMicroseconds() - before);
}

}  // namespace

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_Start(void) {
  if (theBridge != nullptr) return ORVANE_STARTED;
  orvane::ConnectionBridge* bridge = new (std::nothrow) orvane::ConnectionBridge;
  // A bridge without its inbound buffer could never take a message: nothing
  // is installed, and the next Orvane_Start tries again.
  if (bridge != nullptr && bridge->inbound == nullptr) {
    delete bridge;
    bridge = nullptr;
  }
  if (bridge == nullptr) return ORVANE_OUT_OF_MEMORY;
  theBridge = bridge;
  theHandedSequence = 0;
  theLookSchedule.Reset();
  theSleepCorrection.Reset();
  // A bridge that failed to register stays installed: Orvane_GetData may still
  // join the channel through it.
  if (theBridge->Register(orvane::segment::kListenerOwnName) == 0) return ORVANE_NOT_JOINED;
  return ORVANE_STARTED;
}

extern "C" ORVANE_API void ORVANE_CALL Orvane_Stop(void) {
  CloseSleepTimer();
  if (theBridge == nullptr) return;
  theBridge->Unregister();
  delete theBridge;
  theBridge = nullptr;
  theHandedSequence = 0;
}

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_GetData(HandRecord* hands,
                                                              VolumeRecord* volume,
                                                              std::int32_t* count) {
  return Deliver(hands, volume, count).result;
}

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_GetFrame(HandRecord* hands,
                                                               VolumeRecord* volume,
                                                               std::int32_t* count,
                                                               OrvaneFrameInfo* info) {
  const Delivery delivery = Deliver(hands, volume, count);
  if (info != nullptr) FillFrameInfo(delivery, info);
  return delivery.result;
}

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_WaitForFrame(std::uint32_t timeoutMs) {
  if (theBridge == nullptr) return ORVANE_WAIT_NOT_STARTED;
  const std::uint64_t deadline =
      orvane::platform::MonotonicMicroseconds() + timeoutMs * kMicrosecondsPerMillisecond;
  for (;;) {
    // A look waits for the lock no longer than the time left.
    const std::uint64_t now = orvane::platform::MonotonicMicroseconds();
    const std::uint64_t leftUs = now < deadline ? deadline - now : 0;
    theBridge->PollWithin(static_cast<std::uint32_t>(leftUs / kMicrosecondsPerMillisecond));
    const std::uint64_t afterLook = orvane::platform::MonotonicMicroseconds();
    theLookSchedule.Looked(theBridge->inboundSequence, theBridge->inboundReceivedUs, afterLook);
    if (theBridge->inboundSequence > theHandedSequence) return ORVANE_WAIT_FRAME;
    if (afterLook >= deadline) return ORVANE_WAIT_TIMED_OUT;
    SleepBeforeNextLook(afterLook, deadline - afterLook);
  }
}

extern "C" ORVANE_API std::uint32_t ORVANE_CALL Orvane_GetVersion(void) { return ORVANE_VERSION; }
