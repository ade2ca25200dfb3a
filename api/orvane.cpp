// The exports. Every call runs on the caller's thread; the caller keeps them
// from overlapping.
#include "orvane.h"

#include <cstddef>
#include <cstring>
#include <new>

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

Delivery Deliver(HandRecord* hands, VolumeRecord* volume, std::int32_t* count) {
  if (theBridge == nullptr) return {0, ORVANE_STATE_NOT_STARTED, false};
  // Without a count there is nowhere to report to: nothing is looked at or
  // touched, and the state is that of what the library already holds.
  if (count == nullptr) {
    if (theBridge->listenerName[0] == '\0') return {0, ORVANE_STATE_NOT_JOINED, false};
    return {0, StateOfLatest(*theBridge), false};
  }
  if (theFrameWait.HoldsAnnounced(*theBridge)) {
    // The wait's look took the frame already: it is handed, or a newer one
    // when the lock is free at once. A busy lock is no reason to hand nothing.
    theBridge->LookWithin(0);
  } else if (!theBridge->Poll()) {
    return {0, StateAfterFailedPoll(*theBridge), false};
  }
  theFrameWait.DeliveryLooked(*theBridge);
  if (theBridge->listenerName[0] == '\0') return {0, ORVANE_STATE_NOT_JOINED, false};
  const std::int32_t result = orvane::DecodeHandMessage(volume, theBridge->inbound, hands, count);
  const bool isNew = theFrameWait.Handed(*theBridge);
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
  theFrameWait.Reset();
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
  theFrameWait.Reset();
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
  return theFrameWait.Wait(*theBridge, timeoutMs);
}

extern "C" ORVANE_API std::uint32_t ORVANE_CALL Orvane_GetVersion(void) { return ORVANE_VERSION; }
