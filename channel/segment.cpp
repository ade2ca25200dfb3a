// The listener list and the message envelope, read and written in place in the
// mapped section. Everything in the section comes from other processes: every
// scan is bounded by the list region and every envelope length by the message.
#include <cstring>

#include "channel/channel_segment.h"
#include "channel/connection_bridge.h"

namespace orvane {

namespace {

using namespace segment;

std::uint32_t LoadUint32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreUint32(unsigned char* p, std::uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

std::int32_t LoadBigEndian16(const unsigned char* p) {
  return static_cast<std::int32_t>(p[0]) << 8 | static_cast<std::int32_t>(p[1]);
}

// Length of the name stored at off, or -1 when its NUL does not come before
// kListEnd (a list that only other processes could have written so).
std::int32_t StoredNameLength(const unsigned char* view, std::int32_t off) {
  const void* nul = std::memchr(view + off, 0, static_cast<std::size_t>(kListEnd - off));
  if (nul == nullptr) return -1;
  return static_cast<std::int32_t>(static_cast<const unsigned char*>(nul) - (view + off));
}

bool StoredNameEquals(const unsigned char* view, std::int32_t off, std::int32_t storedLength,
                      const char* name, std::int32_t nameLength) {
  return storedLength == nameLength && std::memcmp(view + off, name, static_cast<std::size_t>(nameLength)) == 0;
}

// The messageLength of a message that fits the message area; 0 for none, and
// also for a length that would run past the area.
std::int32_t PendingMessageLength(const unsigned char* view) {
  const std::uint32_t length = LoadUint32(view + kMessageLengthOffset);
  if (length > static_cast<std::uint32_t>(kMessageAreaBytes)) return 0;
  return static_cast<std::int32_t>(length);
}

// Reads the head of the AMF0 string at `at` when the whole head lies before
// `end`; its body length goes to bodyLength.
bool ReadStringHead(const unsigned char* view, std::int32_t at, std::int32_t end,
                    std::int32_t* bodyLength) {
  if (at > end - kStringHeadBytes) return false;
  if (view[at] != kStringMarker) return false;
  *bodyLength = LoadBigEndian16(view + at + 1);
  return true;
}

}  // namespace

int ConnectionBridge::AddListener(const char* name) {
  const std::int32_t nameLength = static_cast<std::int32_t>(std::strlen(name));
  std::int32_t off = kListOffset;
  while (segmentView[off] != 0) {
    const std::int32_t stored = StoredNameLength(segmentView, off);
    if (stored < 0) return 0;  // the list runs to the end of its region: no room
    if (StoredNameEquals(segmentView, off, stored, name, nameLength)) return 1;
    off += stored + 1;
    if (off >= kListEnd) break;
  }
  // The new name's NUL must land at kListEnd - 1 or earlier.
  if (off >= kListEnd || nameLength >= kListEnd - off) return 0;
  std::memcpy(segmentView + off, name, static_cast<std::size_t>(nameLength));
  // Terminates the list behind the new name and wipes whatever stood there.
  std::memset(segmentView + off + nameLength, 0, static_cast<std::size_t>(kListEnd - off - nameLength));
  return 1;
}

int ConnectionBridge::RemoveListener(const char* name) {
  const std::int32_t nameLength = static_cast<std::int32_t>(std::strlen(name));
  std::int32_t off = kListOffset;
  for (;;) {
    if (segmentView[off] == 0) return 0;
    const std::int32_t stored = StoredNameLength(segmentView, off);
    if (stored < 0) return 0;
    if (StoredNameEquals(segmentView, off, stored, name, nameLength)) break;
    off += stored + 1;
    if (off >= kListEnd) return 0;
  }
  // The match's NUL lies before kListEnd, so the count is never negative.
  const std::int32_t behind = kListEnd - 1 - off - nameLength;
  std::memmove(segmentView + off, segmentView + off + nameLength + 1, static_cast<std::size_t>(behind));
  std::memset(segmentView + kListEnd - 1 - nameLength, 0, static_cast<std::size_t>(nameLength + 1));
  return 1;
}

int ConnectionBridge::ReadEnvelope(char* nameBuffer, std::int32_t nameCapacity,
                                   std::int32_t* payloadOffsetOut) const {
  if (nameCapacity < 1) return 0;
  const std::int32_t messageLength = PendingMessageLength(segmentView);
  if (messageLength == 0) return 0;
  const std::int32_t end = kMessageAreaOffset + messageLength;

  std::int32_t nameLength = 0;
  if (!ReadStringHead(segmentView, kMessageAreaOffset, end, &nameLength)) return 0;
  const std::int32_t nameAt = kMessageAreaOffset + kStringHeadBytes;
  if (nameLength > end - nameAt) {
    nameBuffer[0] = '\0';  // a name that runs past its message is no name
    return 0;
  }
  const std::int32_t copied = nameLength < nameCapacity - 1 ? nameLength : nameCapacity - 1;
  std::memcpy(nameBuffer, segmentView + nameAt, static_cast<std::size_t>(copied));
  nameBuffer[copied] = '\0';

  // The domain and the method name are stepped over, their bytes not read.
  std::int32_t at = nameAt + nameLength;
  for (int skipped = 0; skipped < 2; ++skipped) {
    std::int32_t bodyLength = 0;
    if (!ReadStringHead(segmentView, at, end, &bodyLength)) return 0;
    at += kStringHeadBytes;
    if (bodyLength > end - at) return 0;
    at += bodyLength;
  }
  if (payloadOffsetOut != nullptr) *payloadOffsetOut = at;
  return 1;
}

int ConnectionBridge::GetInboundPayload(const unsigned char** pointerOut, std::int32_t* lengthOut,
                                        std::int32_t payloadOffset) const {
  const std::int32_t messageLength = PendingMessageLength(segmentView);
  if (messageLength == 0) return 0;
  // No payload begins inside the header.
  if (payloadOffset < kMessageAreaOffset) return 0;
  // An offset past the message gives a negative length, which no copy accepts;
  // the pointer itself never leaves the message area.
  const std::int32_t end = kMessageAreaOffset + messageLength;
  *pointerOut = segmentView + (payloadOffset <= end ? payloadOffset : end);
  *lengthOut = static_cast<std::int32_t>(static_cast<std::uint32_t>(end) -
                                         static_cast<std::uint32_t>(payloadOffset));
  return 1;
}

void ConnectionBridge::ClearMessage() {
  StoreUint32(segmentView + kTimestampOffset, 0);
  StoreUint32(segmentView + kMessageLengthOffset, 0);
}

}  // namespace orvane
