/*
 * Lets a tool act on the shared channel through one ConnectionBridge, which holds the mutex handle
 * and the mapped section. A caller opens both, calls Take, works on the section while IsOwned
 * holds for the result, and then calls Give. PostMessage and ClearPendingFor run that whole
 * sequence themselves.
 */
#include "channel_peer.h"

#include <cstring>

#include "channel/channel_segment.h"
#include "channel_post.h"
#include "platform/platform.h"

namespace orvane::tool {

bool ChannelPeer::OpenOrCreate() {
  if (bridge_.mutexHandle == nullptr && bridge_.OpenChannelMutex() == 0) bridge_.CreateChannelMutex();
  if (bridge_.IsSegmentMapped() == 0 && bridge_.OpenSegment() == 0) bridge_.CreateSegment();
  // Judged by what the bridge now holds, so it does not matter whether an object was opened,
  // created or there from an earlier call.
  return bridge_.mutexHandle != nullptr && bridge_.IsSegmentMapped() == 1;
}

bool ChannelPeer::OpenMutex() { return bridge_.OpenChannelMutex() == 1; }

bool ChannelPeer::OpenSection() { return bridge_.OpenSegment() == 1; }

Lock ChannelPeer::Take() {
  switch (platform::WaitForMutex(bridge_.mutexHandle, kMutexWaitMs)) {
    case platform::WaitResult::kAcquired:
      return Lock::kTaken;
    case platform::WaitResult::kAbandoned:
      // Ownership has passed to this process here too, so Give is due just as after kTaken.
      return Lock::kTakenAbandoned;
    case platform::WaitResult::kTimedOut:
      return Lock::kBusy;
    case platform::WaitResult::kFailed:
      break;
  }
  return Lock::kFailed;
}

void ChannelPeer::Give() { platform::ReleaseNamedMutex(bridge_.mutexHandle); }

bool ChannelPeer::Post(const std::vector<unsigned char>& message, std::uint32_t timestamp) {
  return post::PlaceMessage(bridge_.segmentView, message, timestamp);
}

bool ChannelPeer::IsPendingFor(const std::string& name) const {
  char addressee[segment::kEnvelopeNameBytes];
  return bridge_.ReadEnvelope(addressee, segment::kEnvelopeNameBytes, nullptr) == 1 &&
         name == addressee;
}

bool ChannelPeer::CopyPendingFor(const std::string& name, Pending& out) const {
  char addressee[segment::kEnvelopeNameBytes];
  std::int32_t payloadOffset = 0;
  if (bridge_.ReadEnvelope(addressee, segment::kEnvelopeNameBytes, &payloadOffset) == 0 ||
      name != addressee) {
    return false;
  }
  const unsigned char* payload = nullptr;
  std::int32_t length = 0;
  if (bridge_.GetInboundPayload(&payload, &length, payloadOffset) == 0) return false;
  // ReadEnvelope kept the envelope inside the message; a negative length is a
  // message that is no message.
  if (length < 0 || length > segment::kMessageAreaBytes) return false;
  // Copied out while the caller holds the mutex, because the view may change once it is given
  // back.
  out.timestamp = post::LoadUint32(bridge_.segmentView + segment::kTimestampOffset);
  out.messageLength = post::PendingLength(bridge_.segmentView);
  out.payload.assign(payload, payload + length);
  return true;
}

bool ChannelPeer::AddListener(const std::string& name) { return bridge_.AddListener(name.c_str()) == 1; }

void ChannelPeer::RemoveListener(const std::string& name) { bridge_.RemoveListener(name.c_str()); }

void ChannelPeer::ClearMessage() { bridge_.ClearMessage(); }

PostOutcome ChannelPeer::PostMessage(const std::vector<unsigned char>& message,
                                     std::uint32_t timestamp) {
  const Lock lock = Take();
  if (lock == Lock::kBusy) return PostOutcome::kSkipped;
  if (!IsOwned(lock)) return PostOutcome::kFailed;
  const bool placed = Post(message, timestamp);
  // Given back before the result is looked at, so a message that does not fit cannot leave the
  // mutex held.
  Give();
  return placed ? PostOutcome::kPosted : PostOutcome::kFailed;
}

bool ChannelPeer::ClearPendingFor(const std::string& name) {
  if (!IsOwned(Take())) return false;
  // The addressee is read under the same hold as the clearing, so a message posted meanwhile for
  // another name stays. True means that the mutex was had, not that a message was cleared.
  if (IsPendingFor(name)) ClearMessage();
  Give();
  return true;
}

}  // namespace orvane::tool
