// The library's endpoint on the channel: joins it under a listener name, copies
// each message addressed to that name into its inbound buffer, and leaves it.
#ifndef ORVANE_CHANNEL_CONNECTION_BRIDGE_H
#define ORVANE_CHANNEL_CONNECTION_BRIDGE_H

#include <cstdint>

#include "channel/message_buffer.h"
#include "channel/segment.h"
#include "platform/platform.h"

namespace orvane {

constexpr std::int32_t kNameFieldBytes = 256;

// The section's header and message as the last look under the mutex found
// them: a later look compares the section with it, without the mutex, to see
// whether anything changed.
struct LookedMessage {
  std::uint32_t timestamp;
  std::uint32_t messageLength;  // as stored, also when it runs past the area
  alignas(4) unsigned char bytes[segment::kMessageAreaBytes];

  // The bytes of bytes that hold the message: none for a length past the area.
  std::int32_t StoredBytes() const {
    return messageLength <= static_cast<std::uint32_t>(segment::kMessageAreaBytes)
               ? static_cast<std::int32_t>(messageLength)
               : 0;
  }
};

// What the latest look left: the message last taken into the inbound buffer
// and what the section held. The export layer reads it through
// ConnectionBridge::Latest; only the bridge writes it.
struct LatestFrame {
  // The message's number among the distinct messages taken (0 before the
  // first), the poster's stamp, and the monotonic time in microseconds when
  // it was taken.
  std::uint64_t sequence;
  std::uint32_t timestamp;
  std::uint64_t receivedUs;
  // Whether the last Poll that looked found any message pending.
  bool pending;
  // The message pending when the bridge joined the channel is still there,
  // unchanged: no post since joining.
  bool joinedUntouched;
};

class ConnectionBridge {
 public:
  ConnectionBridge();
  ~ConnectionBridge();
  ConnectionBridge(const ConnectionBridge&) = delete;
  ConnectionBridge& operator=(const ConnectionBridge&) = delete;

  // Results: 1 for success and 0 for failure, as everywhere in the bridge and
  // the segment's byte rules.
  // Joins the channel as "localhost:<name>", creating the mutex and the
  // section when no peer has; 1 when listed (or the list is full).
  int Register(const char* name);
  // 1 when it held the mutex and looked at the channel (a message addressed
  // to us is now in the inbound buffer, if there was one); 0 when it could
  // not look.
  int Poll();
  // Poll with its wait for the mutex bounded by mutexWaitMs instead.
  int PollWithin(std::uint32_t mutexWaitMs);
  // A look that takes the mutex (as PollWithin) only when a read of the
  // section without it differs from what the last look under it found; 1 when
  // it looked either way.
  int LookWithin(std::uint32_t mutexWaitMs);
  // Leaves the channel: removes our name from the list and clears a pending
  // message addressed to us, then closes the handles.
  void Unregister();

  // The export layer's read-only view: the latest frame's facts, its payload
  // (null when the buffer could not be allocated), whether the bridge is
  // joined under a name, and whether a Poll could look at all.
  const LatestFrame& Latest() const { return latest; }
  const MessageBuffer* Payload() const { return inbound; }
  const char* ListenerName() const { return listenerName; }
  bool Joined() const { return listenerName[0] != '\0'; }
  bool CanLook() const { return inbound != nullptr && mutexHandle != nullptr; }
  int IsSegmentMapped() const;

  // Segment operations, the byte rules of channel/segment.h on
  // segmentView; the caller holds the mutex and the section is mapped.
  int AddListener(const char* name);
  int RemoveListener(const char* name);
  int ReadEnvelope(char* nameBuffer, std::int32_t nameCapacity,
                   std::int32_t* payloadOffsetOut) const;
  int GetInboundPayload(const unsigned char** pointerOut, std::int32_t* lengthOut,
                        std::int32_t payloadOffset) const;
  void ClearMessage();

 private:
  // The tests' access to the handles and the view (tests/support/bridge_probe.h).
  friend struct BridgeProbe;

  // Forgets our name and closes the handles without touching the section.
  void Shutdown();

  // Handle operations (channel/connection_bridge_handles.cpp); they need no mutex.
  int OpenChannelMutex();
  int CreateChannelMutex();
  void CloseChannelMutex();
  int OpenSegment();
  int CreateSegment();
  void CloseSegment();
  int MapView(platform::Handle section);

  int AcquireMutex(std::uint32_t waitMs);
  void ReleaseMutex();
  // Whether the section still holds what the last look under the mutex found,
  // read without the mutex. False whenever it cannot tell.
  bool UnchangedSinceLastLook() const;
  void TakePayload(const unsigned char* payload, std::int32_t payloadLength);
  bool SectionEqualsLooked() const;
  void NoteLooked();
  void NoteJoined();
  void SetListenerName(const char* name);
  void AssertMapped() const;

  platform::Handle mutexHandle;
  platform::Handle mappingHandle;
  unsigned char* segmentView;
  MessageBuffer* inbound;
  char segmentName[kNameFieldBytes];
  char mutexName[kNameFieldBytes];
  char listenerName[kNameFieldBytes];
  // Bytes that segmentView really spans; at least segment::kMinimumViewBytes
  // while mapped.
  std::uint32_t segmentViewBytes;
  LatestFrame latest;
  // Whether a Poll has read the section since joining; until then the section
  // is read whatever looked says.
  bool lookedSinceJoining;
  LookedMessage looked;
};

}  // namespace orvane

#endif
