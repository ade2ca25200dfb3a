// The exports. Every call runs on the caller's thread; the caller keeps them
// from overlapping.
#include "orvane.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "api/frame_history.h"
#include "api/frame_wait.h"
#include "api/process_bridge.h"
#include "channel/segment.h"
#include "hand/hand_decoder.h"
#include "platform/platform.h"

namespace orvane {
ConnectionBridge* theBridge = nullptr;
}

using orvane::theBridge;

namespace {

// What was handed and announced, and the wait's schedule.
orvane::FrameWait theFrameWait;

// The last frames taken, kept from the first Orvane_GetFrameAt since
// Orvane_Start (a caller of Orvane_GetFrame alone pays nothing for them), and
// the sequence of the newest kept. Allocated with the bridge (it would
// otherwise take its size in the DLL's file), present while the bridge is.
orvane::FrameHistory* theFrameHistory = nullptr;
bool theHistoryKept = false;
std::uint64_t theKeptSequence = 0;
// When the latest look of Orvane_GetFrameAt began, 0 before one: a frame it
// did not take was posted after it.
std::uint64_t theLookBeganUs = 0;

void KeepLatestFrame(const orvane::ConnectionBridge& bridge) {
  if (!theHistoryKept || bridge.inboundSequence == 0 || bridge.inboundSequence == theKeptSequence) {
    return;
  }
  orvane::HistoryFrame& frame = theFrameHistory->Incoming();
  std::int32_t declared = orvane::kHistoryHands;
  frame.stored = orvane::DecodeHandMessage(&frame.volume, bridge.inbound, frame.hands, &declared);
  frame.declared = declared;
  theFrameHistory->Commit(bridge.inboundTimestamp, theLookBeganUs,
                          theFrameWait.PostEstimateUs(bridge), theFrameWait.PeriodUs());
  theKeptSequence = bridge.inboundSequence;
}

std::int32_t StateAfterFailedPoll(const orvane::ConnectionBridge& bridge) {
  if (bridge.inbound == nullptr || bridge.mutexHandle == nullptr) return ORVANE_STATE_NOT_JOINED;
  return ORVANE_STATE_LOCK_BUSY;
}

std::int32_t StateOfLatest(const orvane::ConnectionBridge& bridge) {
  if (bridge.inboundSequence == 0) return ORVANE_STATE_NO_MESSAGE;
  if (bridge.joinedMessageUntouched) return ORVANE_STATE_STALE;
  return bridge.messagePending ? ORVANE_STATE_FRAME : ORVANE_STATE_CLEARED;
}

// Orvane_GetData's steps, the state they ended in and whether the frame was
// new to the caller.
struct Delivery {
  std::int32_t result;
  std::int32_t state;
  bool isNew;
};

// The look of a delivery; false with the delivery it ended in when there is
// nothing to decode.
bool DeliveryLook(const std::int32_t* count, Delivery* ended) {
  if (theBridge == nullptr) {
    *ended = {0, ORVANE_STATE_NOT_STARTED, false};
    return false;
  }
  // Without a count there is nowhere to report to: nothing is looked at or
  // touched, and the state is that of what the library already holds.
  if (count == nullptr) {
    const bool joined = theBridge->listenerName[0] != '\0';
    *ended = {0, joined ? StateOfLatest(*theBridge) : ORVANE_STATE_NOT_JOINED, false};
    return false;
  }
  if (theFrameWait.HoldsAnnounced(*theBridge)) {
    // The wait's look took the frame already: it is handed, or a newer one
    // when the lock is free at once. A busy lock is no reason to hand nothing.
    theBridge->LookWithin(0);
  } else if (!theBridge->Poll()) {
    *ended = {0, StateAfterFailedPoll(*theBridge), false};
    return false;
  }
  theFrameWait.DeliveryLooked(*theBridge);
  if (theBridge->listenerName[0] == '\0') {
    *ended = {0, ORVANE_STATE_NOT_JOINED, false};
    return false;
  }
  KeepLatestFrame(*theBridge);
  return true;
}

Delivery Deliver(HandRecord* hands, VolumeRecord* volume, std::int32_t* count) {
  Delivery delivery{};
  if (!DeliveryLook(count, &delivery)) return delivery;
  const std::int32_t result = orvane::DecodeHandMessage(volume, theBridge->inbound, hands, count);
  const bool isNew = theFrameWait.Handed(*theBridge);
  return {result, StateOfLatest(*theBridge), isNew};
}

// Deliver at a requested time, from the frames kept.
// now: the clock before the look, 0 when it did not look.
Delivery DeliverAt(std::uint64_t atUs, HandRecord* hands, VolumeRecord* volume, std::int32_t* count,
                   orvane::FrameAt* at, std::uint64_t* now) {
  Delivery delivery{};
  const std::uint64_t began = orvane::platform::MonotonicMicroseconds();
  *now = 0;
  if (!DeliveryLook(count, &delivery)) return delivery;
  *now = began;
  theLookBeganUs = began;
  const std::int32_t capacity = hands != nullptr ? *count : 0;
  *at = theFrameHistory->At(atUs, *now, !theBridge->messagePending, hands, capacity, volume);
  *count = at->declared;
  const bool isNew = theFrameWait.Handed(*theBridge);
  return {at->written, StateOfLatest(*theBridge), isNew};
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
    offsetof(OrvaneFrameInfo, timing) + sizeof(OrvaneFrameInfo::timing),
    offsetof(OrvaneFrameInfo, held) + sizeof(OrvaneFrameInfo::held),
    offsetof(OrvaneFrameInfo, atUs) + sizeof(OrvaneFrameInfo::atUs),
    offsetof(OrvaneFrameInfo, extrapolatedUs) + sizeof(OrvaneFrameInfo::extrapolatedUs),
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

// at: what Orvane_GetFrameAt did, null for the latest message as measured;
// now: the clock read at the call, 0 to read it here.
void FillFrameInfo(const Delivery& delivery, const orvane::FrameAt* at, std::uint64_t now,
                   OrvaneFrameInfo* info) {
  OrvaneFrameInfo facts{};
  facts.size = info->size;
  facts.state = delivery.state;
  facts.isNew = delivery.isNew ? 1 : 0;
  if (theBridge != nullptr && theBridge->inboundSequence != 0) {
    facts.sequence = theBridge->inboundSequence;
    facts.timestamp = theBridge->inboundTimestamp;
    facts.receivedUs = theBridge->inboundReceivedUs;
    if (now == 0) now = orvane::platform::MonotonicMicroseconds();
    facts.ageUs = now > facts.receivedUs ? now - facts.receivedUs : 0;
  }
  facts.timing = ORVANE_TIMING_MEASURED;
  if (at != nullptr) {
    facts.timing = at->timing;
    facts.held = at->held;
    facts.atUs = at->atUs;
    facts.extrapolatedUs = at->extrapolatedUs;
  } else if (theHistoryKept && theFrameHistory != nullptr && theFrameHistory->Count() != 0 &&
             theKeptSequence == facts.sequence) {
    facts.atUs = theFrameHistory->NewestTimeUs();
  }
  // A caller built against a shorter struct gets only the fields it has.
  std::memcpy(info, &facts, WholeFieldBytes(info->size));
}

void ResetHistory() {
  if (theFrameHistory != nullptr) theFrameHistory->Reset();
  theHistoryKept = false;
  theKeptSequence = 0;
  theLookBeganUs = 0;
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
  orvane::FrameHistory* history = new (std::nothrow) orvane::FrameHistory;
  if (history == nullptr) {
    delete bridge;
    return ORVANE_OUT_OF_MEMORY;
  }
  theBridge = bridge;
  theFrameHistory = history;
  theFrameWait.Reset();
  ResetHistory();
  // A bridge that failed to register stays installed: Orvane_GetData may still
  // join the channel through it.
  if (!theBridge->Register(orvane::segment::kListenerOwnName)) return ORVANE_NOT_JOINED;
  return ORVANE_STARTED;
}

extern "C" ORVANE_API void ORVANE_CALL Orvane_Stop(void) {
  theFrameWait.CloseTimer();
  if (theBridge == nullptr) return;
  theBridge->Unregister();
  delete theBridge;
  theBridge = nullptr;
  delete theFrameHistory;
  theFrameHistory = nullptr;
  theFrameWait.Reset();
  ResetHistory();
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
  if (info != nullptr) FillFrameInfo(delivery, nullptr, 0, info);
  return delivery.result;
}

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_GetFrameAt(std::uint64_t atUs,
                                                                 HandRecord* hands,
                                                                 VolumeRecord* volume,
                                                                 std::int32_t* count,
                                                                 OrvaneFrameInfo* info) {
  if (theBridge != nullptr) theHistoryKept = true;
  orvane::FrameAt at{};
  std::uint64_t now = 0;
  const Delivery delivery = DeliverAt(atUs, hands, volume, count, &at, &now);
  if (info != nullptr) FillFrameInfo(delivery, &at, now, info);
  return delivery.result;
}

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_WaitForFrame(std::uint32_t timeoutMs) {
  if (theBridge == nullptr) return ORVANE_WAIT_NOT_STARTED;
  return theFrameWait.Wait(*theBridge, timeoutMs);
}

extern "C" ORVANE_API std::uint32_t ORVANE_CALL Orvane_GetVersion(void) { return ORVANE_VERSION; }
