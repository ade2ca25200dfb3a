// The listener list and the message envelope, read and written in place in the
// mapped section.
#include "channel/segment.h"

#include <cassert>
#include <cstring>

namespace orvane::segment {

namespace {

bool ListedNameEquals(const unsigned char* view, std::int32_t off, std::int32_t listedLength,
                      const char* name, std::int32_t nameLength) {
  return listedLength == nameLength &&
         std::memcmp(view + off, name, static_cast<std::size_t>(nameLength)) == 0;
}

// Reads the head of the AMF0 string at `at` when the whole head lies before
// `end`; its body length goes to bodyLength.
bool ReadStringHead(const unsigned char* view, std::int32_t at, std::int32_t end,
                    std::int32_t* bodyLength) {
  if (at > end - amf0::kStringHeadBytes) return false;
  if (view[at] != amf0::kString) return false;
  *bodyLength = amf0::LoadBigEndian16(view + at + amf0::kMarkerBytes);
  return true;
}

}  // namespace

std::int32_t PendingMessageLength(const unsigned char* view) {
  const std::uint32_t length = LoadLittleEndian32(view + kMessageLengthOffset);
  if (length > static_cast<std::uint32_t>(kMessageAreaBytes)) return 0;
  return static_cast<std::int32_t>(length);
}

void ClearMessage(unsigned char* view) {
  StoreLittleEndian32(view + kTimestampOffset, 0);
  StoreLittleEndian32(view + kMessageLengthOffset, 0);
}

std::int32_t ListedNameLength(const unsigned char* view, std::int32_t off) {
  assert(off >= kListOffset && off < kListEnd && "the scans stay in the list region");
  const void* nul = std::memchr(view + off, 0, static_cast<std::size_t>(kListEnd - off));
  if (nul == nullptr) return -1;
  return static_cast<std::int32_t>(static_cast<const unsigned char*>(nul) - (view + off));
}

int AddListener(unsigned char* view, const char* name) {
  const std::int32_t nameLength = static_cast<std::int32_t>(std::strlen(name));
  std::int32_t off = kListOffset;
  while (view[off] != 0) {
    const std::int32_t listed = ListedNameLength(view, off);
    if (listed < 0) return 0;  // the list runs to the end of its region: no room
    if (ListedNameEquals(view, off, listed, name, nameLength)) return 1;
    off += listed + 1;
    if (off >= kListEnd) break;
  }
  // The new name's NUL must land at kListEnd - 1 or earlier.
  if (off >= kListEnd || nameLength >= kListEnd - off) return 0;
  std::memcpy(view + off, name, static_cast<std::size_t>(nameLength));
  // Terminates the list behind the new name and wipes whatever stood there.
  std::memset(view + off + nameLength, 0, static_cast<std::size_t>(kListEnd - off - nameLength));
  return 1;
}

int RemoveListener(unsigned char* view, const char* name) {
  const std::int32_t nameLength = static_cast<std::int32_t>(std::strlen(name));
  std::int32_t off = kListOffset;
  for (;;) {
    if (view[off] == 0) return 0;
    const std::int32_t listed = ListedNameLength(view, off);
    if (listed < 0) return 0;
    if (ListedNameEquals(view, off, listed, name, nameLength)) break;
    off += listed + 1;
    if (off >= kListEnd) return 0;
  }
  // The match's NUL lies before kListEnd, so the count is never negative.
  const std::int32_t behind = kListEnd - 1 - off - nameLength;
  std::memmove(view + off, view + off + nameLength + 1, static_cast<std::size_t>(behind));
  std::memset(view + kListEnd - 1 - nameLength, 0, static_cast<std::size_t>(nameLength) + 1);
  return 1;
}

bool ReadEnvelopeString(const unsigned char* view, std::int32_t end, std::int32_t* at,
                        EnvelopeString* out) {
  std::int32_t bodyLength = 0;
  if (!ReadStringHead(view, *at, end, &bodyLength)) return false;
  const std::int32_t body = *at + amf0::kStringHeadBytes;
  if (bodyLength > end - body) return false;
  *out = {body, bodyLength};
  *at = body + bodyLength;
  return true;
}

int ReadEnvelope(const unsigned char* view, char* nameBuffer, std::int32_t nameCapacity,
                 std::int32_t* payloadOffsetOut) {
  if (nameCapacity < 1) return 0;
  const std::int32_t messageLength = PendingMessageLength(view);
  if (messageLength == 0) return 0;
  const std::int32_t end = kMessageAreaOffset + messageLength;

  std::int32_t nameLength = 0;
  if (!ReadStringHead(view, kMessageAreaOffset, end, &nameLength)) return 0;
  const std::int32_t nameAt = kMessageAreaOffset + amf0::kStringHeadBytes;
  if (nameLength > end - nameAt) {
    nameBuffer[0] = '\0';  // a name that runs past its message is no name
    return 0;
  }
  const std::int32_t copied = nameLength < nameCapacity - 1 ? nameLength : nameCapacity - 1;
  std::memcpy(nameBuffer, view + nameAt, static_cast<std::size_t>(copied));
  nameBuffer[copied] = '\0';

  // The domain and the method name are stepped over, their bytes not read.
  std::int32_t at = nameAt + nameLength;
  constexpr int kSkippedStrings = 2;
  for (int i = 0; i < kSkippedStrings; ++i) {
    EnvelopeString skipped{};
    if (!ReadEnvelopeString(view, end, &at, &skipped)) return 0;
  }
  if (payloadOffsetOut != nullptr) *payloadOffsetOut = at;
  return 1;
}

int GetInboundPayload(const unsigned char* view, const unsigned char** pointerOut,
                      std::int32_t* lengthOut, std::int32_t payloadOffset) {
  const std::int32_t messageLength = PendingMessageLength(view);
  if (messageLength == 0) return 0;
  // No payload begins inside the header.
  if (payloadOffset < kMessageAreaOffset) return 0;
  // An offset past the message gives a negative length, which no copy accepts;
  // the pointer itself never leaves the message area.
  const std::int32_t end = kMessageAreaOffset + messageLength;
  *pointerOut = view + (payloadOffset <= end ? payloadOffset : end);
  *lengthOut = static_cast<std::int32_t>(static_cast<std::uint32_t>(end) -
                                         static_cast<std::uint32_t>(payloadOffset));
  return 1;
}

}  // namespace orvane::segment
