#include "channel/connection_bridge.h"

#include <cassert>
#include <cstring>
#include <new>

#include "channel/segment.h"

namespace orvane {

namespace {

using segment::kDomainPrefixLength;
// "localhost:" and the listener's own part, with the NUL, fit listenerName.
constexpr std::size_t kMaxOwnNameLength = kNameFieldBytes - 1 - kDomainPrefixLength;

void CopyName(char* field, const char* name) {
  std::strncpy(field, name, kNameFieldBytes - 1);
  field[kNameFieldBytes - 1] = '\0';
}

bool IsUsableOwnName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  return std::strlen(name) <= kMaxOwnNameLength;
}

}  // namespace

ConnectionBridge::ConnectionBridge()
    : mutexHandle(nullptr),
      mappingHandle(nullptr),
      segmentView(nullptr),
      inbound(new (std::nothrow) MessageBuffer),
      segmentName{},
      mutexName{},
      listenerName{},
      segmentViewBytes(0),
      latest{},
      lookedSinceJoining(false),
      looked{} {
  CopyName(segmentName, segment::kSectionName);
  CopyName(mutexName, segment::kMutexName);
}

// Unregister ends in Shutdown: between them the bridge leaves the channel and
// releases every handle.
ConnectionBridge::~ConnectionBridge() {
  Unregister();
  delete inbound;
  inbound = nullptr;
}

// Only a clean acquisition counts. An abandoned mutex is ours all the same, so
// it is handed back at once: the library never holds it after a call.
int ConnectionBridge::AcquireMutex(std::uint32_t waitMs) {
  switch (platform::WaitForMutex(mutexHandle, waitMs)) {
    case platform::WaitResult::kAcquired:
      return 1;
    case platform::WaitResult::kAbandoned:
      platform::ReleaseNamedMutex(mutexHandle);
      return 0;
    case platform::WaitResult::kTimedOut:
    case platform::WaitResult::kFailed:
      break;
  }
  return 0;
}

void ConnectionBridge::ReleaseMutex() { platform::ReleaseNamedMutex(mutexHandle); }

void ConnectionBridge::SetListenerName(const char* name) { CopyName(listenerName, name); }

int ConnectionBridge::Register(const char* name) {
  int result = 0;
  if (IsUsableOwnName(name) && listenerName[0] == '\0' && inbound != nullptr) {
    if (mutexHandle == nullptr && !OpenChannelMutex()) CreateChannelMutex();
    if (mutexHandle != nullptr && AcquireMutex(segment::kMutexWaitMs)) {
      if (!IsSegmentMapped() && !OpenSegment()) CreateSegment();
      if (IsSegmentMapped()) {
        std::memcpy(listenerName, segment::kDomainPrefix, kDomainPrefixLength);
        std::memcpy(listenerName + kDomainPrefixLength, name, std::strlen(name) + 1);
        AddListener(listenerName);  // a full list still lets us take our messages
        NoteJoined();
        result = 1;
      }
      ReleaseMutex();
    }
  }
  if (!result) listenerName[0] = '\0';
  return result;
}

int ConnectionBridge::Poll() { return PollWithin(segment::kMutexWaitMs); }

int ConnectionBridge::PollWithin(std::uint32_t mutexWaitMs) {
  if (inbound == nullptr || mutexHandle == nullptr) return 0;
  if (!AcquireMutex(mutexWaitMs)) return 0;
  if (!IsSegmentMapped()) {
    // Poll only joins a section that a peer has created; it never creates one.
    if (!OpenSegment()) {
      ReleaseMutex();
      return 1;
    }
    SetListenerName(segment::kFallbackListenerName);
    AddListener(listenerName);
    NoteJoined();
  }
  // The section as the last look left it: nothing to read or take again.
  if (SectionEqualsLooked()) {
    if (lookedSinceJoining) {
      ReleaseMutex();
      return 1;
    }
  } else {
    latest.joinedUntouched = false;
    NoteLooked();
  }
  lookedSinceJoining = true;
  latest.pending = segment::PendingMessageLength(segmentView) != 0;
  char addressee[segment::kEnvelopeNameBytes];
  std::int32_t payloadOffset = 0;
  if (ReadEnvelope(addressee, segment::kEnvelopeNameBytes, &payloadOffset) &&
      std::strcmp(addressee, listenerName) == 0) {
    const unsigned char* payload = nullptr;
    std::int32_t payloadLength = 0;
    // The copy completes before the release: a peer may overwrite the section after it.
    if (GetInboundPayload(&payload, &payloadLength, payloadOffset)) {
      TakePayload(payload, payloadLength);
    }
  }
  ReleaseMutex();
  return 1;
}

int ConnectionBridge::LookWithin(std::uint32_t mutexWaitMs) {
  if (UnchangedSinceLastLook()) return 1;
  return PollWithin(mutexWaitMs);
}

// Why a read without the mutex can only cost an extra look, never a missed or
// a wrong frame:
// - wrong: it decides only whether to look; the message is read, compared and
//   copied under the mutex alone.
// - missed: "unchanged" means that every word read equals what the last look
//   under the mutex found. A message that stays in place while the words are
//   read is read exactly, so a message that differs from that one and is in
//   place for the whole read is always seen as a change. A post that lands
//   during the read may be read torn, old and new words mixed; the next look
//   reads it again, as a look under the mutex at that moment would have
//   found the post not yet made. A torn read that finds a change costs one
//   look under the mutex that finds none.
bool ConnectionBridge::UnchangedSinceLastLook() const {
  if (!lookedSinceJoining || segmentView == nullptr) return false;
  if (platform::UnlockedLoad32(segmentView + segment::kMessageLengthOffset) !=
          looked.messageLength ||
      platform::UnlockedLoad32(segmentView + segment::kTimestampOffset) != looked.timestamp) {
    return false;
  }
  return platform::UnlockedBytesEqual(segmentView + segment::kMessageAreaOffset, looked.bytes,
                                      static_cast<std::uint32_t>(looked.StoredBytes()));
}

// Under the mutex.
bool ConnectionBridge::SectionEqualsLooked() const {
  return segment::MessageTimestamp(segmentView) == looked.timestamp &&
         segment::LoadLittleEndian32(segmentView + segment::kMessageLengthOffset) ==
             looked.messageLength &&
         std::memcmp(segmentView + segment::kMessageAreaOffset, looked.bytes,
                     static_cast<std::size_t>(looked.StoredBytes())) == 0;
}

// Under the mutex: what the section holds now, for the looks after this one.
void ConnectionBridge::NoteLooked() {
  looked.timestamp = segment::MessageTimestamp(segmentView);
  looked.messageLength = segment::LoadLittleEndian32(segmentView + segment::kMessageLengthOffset);
  std::memcpy(looked.bytes, segmentView + segment::kMessageAreaOffset,
              static_cast<std::size_t>(looked.StoredBytes()));
}

// Under the mutex, when the bridge joins: a message pending now was posted
// before we came, at a time we cannot know. The first look takes it all the
// same; a look that finds the section changed since clears the mark.
void ConnectionBridge::NoteJoined() {
  NoteLooked();
  latest.joinedUntouched = segment::PendingMessageLength(segmentView) != 0;
  lookedSinceJoining = false;
}

// A message is the next frame unless its stamp, length and every payload byte
// equal those of the one taken before; the bytes are compared while they are
// in cache for the copy, and an equal message needs no copy at all.
void ConnectionBridge::TakePayload(const unsigned char* payload, std::int32_t payloadLength) {
  assert(inbound != nullptr && "Poll checks the buffer before it looks");
  const std::uint32_t stamp = segment::MessageTimestamp(segmentView);
  const bool same =
      latest.sequence != 0 && stamp == latest.timestamp && payloadLength == inbound->length &&
      std::memcmp(payload, inbound->bytes, static_cast<std::size_t>(payloadLength)) == 0;
  if (same) return;
  if (!inbound->Store(payload, static_cast<std::uint32_t>(payloadLength))) return;
  ++latest.sequence;
  latest.timestamp = stamp;
  latest.receivedUs = platform::MonotonicMicroseconds();
}

void ConnectionBridge::Unregister() {
  if (listenerName[0] != '\0') {
    if (mutexHandle != nullptr && IsSegmentMapped() && AcquireMutex(segment::kMutexWaitMs)) {
      RemoveListener(listenerName);
      char addressee[segment::kEnvelopeNameBytes];
      if (ReadEnvelope(addressee, segment::kEnvelopeNameBytes, nullptr) &&
          std::strcmp(addressee, listenerName) == 0) {
        ClearMessage();
      }
      ReleaseMutex();
    }
  }
  Shutdown();
}

void ConnectionBridge::Shutdown() {
  listenerName[0] = '\0';
  lookedSinceJoining = false;
  CloseSegment();
  CloseChannelMutex();
}

// The segment operations work on the mapped section under the mutex: their
// callers here check the mapping first.
void ConnectionBridge::AssertMapped() const {
  assert(segmentView != nullptr && "segment operations need the mapped section");
}

int ConnectionBridge::AddListener(const char* name) {
  AssertMapped();
  return segment::AddListener(segmentView, name) == 1;
}

int ConnectionBridge::RemoveListener(const char* name) {
  AssertMapped();
  return segment::RemoveListener(segmentView, name) == 1;
}

int ConnectionBridge::ReadEnvelope(char* nameBuffer, std::int32_t nameCapacity,
                                   std::int32_t* payloadOffsetOut) const {
  AssertMapped();
  return segment::ReadEnvelope(segmentView, nameBuffer, nameCapacity, payloadOffsetOut) == 1;
}

int ConnectionBridge::GetInboundPayload(const unsigned char** pointerOut, std::int32_t* lengthOut,
                                        std::int32_t payloadOffset) const {
  AssertMapped();
  return segment::GetInboundPayload(segmentView, pointerOut, lengthOut, payloadOffset) == 1;
}

void ConnectionBridge::ClearMessage() {
  AssertMapped();
  segment::ClearMessage(segmentView);
}

}  // namespace orvane
