// The exports. Every call runs on the caller's thread; the caller keeps them
// from overlapping.
#include "orvane.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "api/library_state.h"
#include "channel/segment.h"
#include "hand/hand_decoder.h"
#include "platform/platform.h"

using orvane::theLibrary;

namespace {

std::int32_t StateAfterFailedPoll(const orvane::ConnectionBridge& bridge) {
  return bridge.CanLook() ? ORVANE_STATE_LOCK_BUSY : ORVANE_STATE_NOT_JOINED;
}

std::int32_t StateOfLatest(const orvane::LatestFrame& latest) {
  if (latest.sequence == 0) return ORVANE_STATE_NO_MESSAGE;
  if (latest.joinedUntouched) return ORVANE_STATE_STALE;
  return latest.pending ? ORVANE_STATE_FRAME : ORVANE_STATE_CLEARED;
}

// Decodes the bridge's latest frame into the history once Orvane_GetFrameAt
// has asked for it, unless kept already.
void KeepLatestFrame(const orvane::ConnectionBridge& bridge) {
  orvane::LibraryState::Keeping& kept = theLibrary.Kept();
  const orvane::LatestFrame& latest = bridge.Latest();
  if (!kept.on || latest.sequence == 0 || latest.sequence == kept.keptSequence) return;
  orvane::FrameHistory& history = *theLibrary.History();
  orvane::HistoryFrame& frame = history.Incoming();
  std::int32_t declared = orvane::kHistoryHands;
  frame.stored = orvane::DecodeHandMessage(&frame.volume, bridge.Payload(), frame.hands, &declared);
  frame.declared = declared;
  const orvane::FrameWait& frames = theLibrary.Frames();
  // The post came after the latest look that did not find it (a wait's, or
  // this call's look before) and before the look that took it: bounds, not
  // the rhythm's guess, which a late or early post would make wrong.
  const std::uint64_t earliestUs = std::max(kept.lookBeganUs, frames.PostEarliestUs(latest));
  history.Commit(latest.timestamp, earliestUs, latest.receivedUs, frames.PeriodUs());
  kept.keptSequence = latest.sequence;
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
  orvane::ConnectionBridge* const bridge = theLibrary.Bridge();
  if (bridge == nullptr) {
    *ended = {0, ORVANE_STATE_NOT_STARTED, false};
    return false;
  }
  // Without a count there is nowhere to report to: nothing is looked at or
  // touched, and the state is that of what the library already holds.
  if (count == nullptr) {
    *ended = {0, bridge->Joined() ? StateOfLatest(bridge->Latest()) : ORVANE_STATE_NOT_JOINED,
              false};
    return false;
  }
  orvane::FrameWait& frames = theLibrary.Frames();
  if (frames.HoldsAnnounced(bridge->Latest())) {
    // The wait's look took the frame already: it is handed, or a newer one
    // when the lock is free at once. A busy lock is no reason to hand nothing.
    bridge->LookWithin(0);
  } else if (!bridge->Poll()) {
    *ended = {0, StateAfterFailedPoll(*bridge), false};
    return false;
  }
  frames.DeliveryLooked(bridge->Latest());
  if (!bridge->Joined()) {
    *ended = {0, ORVANE_STATE_NOT_JOINED, false};
    return false;
  }
  KeepLatestFrame(*bridge);
  return true;
}

Delivery Deliver(HandRecord* hands, VolumeRecord* volume, std::int32_t* count) {
  Delivery delivery{};
  if (!DeliveryLook(count, &delivery)) return delivery;
  orvane::ConnectionBridge* const bridge = theLibrary.Bridge();
  const std::int32_t result = orvane::DecodeHandMessage(volume, bridge->Payload(), hands, count);
  const bool isNew = theLibrary.Frames().Handed(bridge->Latest());
  return {result, StateOfLatest(bridge->Latest()), isNew};
}

// Deliver at a requested time, from the frames kept. now: the clock before
// the look, 0 when it did not look.
Delivery DeliverAt(std::uint64_t atUs, HandRecord* hands, VolumeRecord* volume, std::int32_t* count,
                   orvane::FrameAt* at, std::uint64_t* now) {
  Delivery delivery{};
  const std::uint64_t began = orvane::platform::MonotonicMicroseconds();
  *now = 0;
  if (!DeliveryLook(count, &delivery)) return delivery;
  *now = began;
  theLibrary.Kept().lookBeganUs = began;
  orvane::ConnectionBridge* const bridge = theLibrary.Bridge();
  const std::int32_t capacity = hands != nullptr ? *count : 0;
  *at = theLibrary.History()->At(atUs, began, !bridge->Latest().pending, hands, capacity, volume);
  *count = at->declared;
  const bool isNew = theLibrary.Frames().Handed(bridge->Latest());
  return {at->written, StateOfLatest(bridge->Latest()), isNew};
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
  const orvane::ConnectionBridge* const bridge = theLibrary.Bridge();
  if (bridge != nullptr && bridge->Latest().sequence != 0) {
    const orvane::LatestFrame& latest = bridge->Latest();
    facts.sequence = latest.sequence;
    facts.timestamp = latest.timestamp;
    facts.receivedUs = latest.receivedUs;
    if (now == 0) now = orvane::platform::MonotonicMicroseconds();
    facts.ageUs = now > facts.receivedUs ? now - facts.receivedUs : 0;
  }
  facts.timing = ORVANE_TIMING_MEASURED;
  const orvane::FrameHistory* const history = theLibrary.History();
  if (at != nullptr) {
    facts.timing = at->timing;
    facts.held = at->held;
    facts.atUs = at->atUs;
    facts.extrapolatedUs = at->extrapolatedUs;
  } else if (history != nullptr && history->Count() != 0 &&
             theLibrary.Kept().keptSequence == facts.sequence) {
    facts.atUs = history->NewestTimeUs();
  }
  // A caller built against a shorter struct gets only the fields it has.
  std::memcpy(info, &facts, WholeFieldBytes(info->size));
}

}  // namespace

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_Start(void) {
  if (theLibrary.Bridge() != nullptr) return ORVANE_STARTED;
  if (!theLibrary.Install()) return ORVANE_OUT_OF_MEMORY;
  // A bridge that failed to register stays installed: Orvane_GetData may still
  // join the channel through it.
  if (!theLibrary.Bridge()->Register(orvane::segment::kListenerOwnName)) return ORVANE_NOT_JOINED;
  return ORVANE_STARTED;
}

extern "C" ORVANE_API void ORVANE_CALL Orvane_Stop(void) { theLibrary.Remove(); }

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
  if (theLibrary.Bridge() != nullptr) theLibrary.Kept().on = true;
  orvane::FrameAt at{};
  std::uint64_t now = 0;
  const Delivery delivery = DeliverAt(atUs, hands, volume, count, &at, &now);
  if (info != nullptr) FillFrameInfo(delivery, &at, now, info);
  return delivery.result;
}

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_WaitForFrame(std::uint32_t timeoutMs) {
  orvane::ConnectionBridge* const bridge = theLibrary.Bridge();
  if (bridge == nullptr) return ORVANE_WAIT_NOT_STARTED;
  return theLibrary.Frames().Wait(*bridge, timeoutMs);
}

extern "C" ORVANE_API std::uint32_t ORVANE_CALL Orvane_GetVersion(void) { return ORVANE_VERSION; }
