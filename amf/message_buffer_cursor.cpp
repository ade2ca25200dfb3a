// The AMF0 cursor: const, bounds-checked reads over the payload of a
// MessageBuffer. Nothing here allocates, and no read leaves the storage.
#include <cstdint>
#include <cstring>
#include <limits>

#include "amf/amf0.h"
#include "amf/message_buffer.h"

namespace orvane {

namespace {

using namespace amf0;

// Keys handed out, with their NUL, fit the caller's key buffer.
constexpr std::int32_t kMaxKeyBytes = kKeyBufferBytes - 1;
constexpr std::int32_t kDecimalBase = 10;
constexpr int kMaxIndexDigits = std::numeric_limits<std::int32_t>::digits10 + 1;

// A nested value begins at least a marker, a key length and a one-byte key
// after the container that holds it, so no walk opens more containers at once.
constexpr std::int32_t kMinLevelBytes = kMarkerBytes + kLengthBytes + 1;
constexpr std::int32_t kMaxNesting = kPayloadCapacity / kMinLevelBytes;
// Every element takes at least a boolean's bytes and must begin below length:
// a strict array that claims more elements fails whatever follows it.
constexpr std::int32_t kMaxElements = kPayloadCapacity / kBooleanBytes;
// The frame of an open object or ECMA array; a strict array's frame holds the
// elements it still owes.
constexpr std::uint16_t kEntryFrame = std::numeric_limits<std::uint16_t>::max();
static_assert(kMaxElements < kEntryFrame, "element counts must stay apart from kEntryFrame");

static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == kDoubleBytes,
              "AMF0 numbers are IEEE 754 doubles");

void ClearKey(char* keyOut) {
  if (keyOut != nullptr) keyOut[0] = '\0';
}

void CopyKey(char* keyOut, const unsigned char* key, std::int32_t keyBytes) {
  if (keyOut == nullptr) return;
  std::memcpy(keyOut, key, static_cast<std::size_t>(keyBytes));
  keyOut[keyBytes] = '\0';
}

// index >= 0, in decimal as "%d" writes it.
void WriteIndex(char* keyOut, std::int32_t index) {
  if (keyOut == nullptr) return;
  char reversed[kMaxIndexDigits];
  int digitCount = 0;
  do {
    reversed[digitCount++] = static_cast<char>('0' + index % kDecimalBase);
    index /= kDecimalBase;
  } while (index > 0);
  for (int i = 0; i < digitCount; ++i) keyOut[i] = reversed[digitCount - 1 - i];
  keyOut[digitCount] = '\0';
}

// The entry whose head is at head (head + kLengthBytes <= size): the offset of
// its value and its key, when the key is one that may be handed out and the
// value is no end marker; else -1 and the empty key.
std::int32_t EntryValueAt(const unsigned char* bytes, std::int32_t size, std::int32_t head,
                          char* keyOut) {
  const std::int32_t keyBytes = LoadBigEndian16(bytes + head);
  const std::int32_t value = head + kLengthBytes + keyBytes;
  if (value < size && keyBytes >= 1 && keyBytes <= kMaxKeyBytes &&
      bytes[value] != amf0::kObjectEnd) {
    CopyKey(keyOut, bytes + head + kLengthBytes, keyBytes);
    return value;
  }
  ClearKey(keyOut);
  return -1;
}

enum class Step { kValue, kDone, kFail };

// The entry walk of an object or ECMA array from *p, up to the next value to
// skip (kValue, its offset in *p) or past the end mark (kDone, the offset after
// it in *p). An empty key not followed by the end marker is passed over: its
// value byte is read as the next key length.
Step WalkEntries(const unsigned char* bytes, std::int32_t size, std::int32_t* p) {
  for (;;) {
    if (!Spans(*p, kEndMarkBytes, size)) return Step::kFail;
    const std::int32_t keyBytes = LoadBigEndian16(bytes + *p);
    const std::int32_t next = *p + kLengthBytes + keyBytes;
    if (next >= size) return Step::kFail;
    if (keyBytes > 0) {
      *p = next;
      return Step::kValue;
    }
    if (bytes[next] == amf0::kObjectEnd) {
      *p = next + kMarkerBytes;
      return Step::kDone;
    }
    *p = next;
  }
}

// Passes over the value that begins at *p (below size): all of it when it is
// a scalar or an empty strict array (kDone), or its head when it is a
// container with values to walk (kValue, its frame in *frame). The header
// bytes read here may lie up to kCursorReadSlack bytes past size; the storage covers them.
Step OpenValue(const unsigned char* bytes, std::int32_t* p, std::uint16_t* frame) {
  const unsigned char* value = bytes + *p;
  switch (value[0]) {
    case amf0::kNumber:
      *p += kNumberBytes;
      return Step::kDone;
    case amf0::kBoolean:
      *p += kBooleanBytes;
      return Step::kDone;
    case amf0::kString:
      *p += kStringHeadBytes + LoadBigEndian16(value + kMarkerBytes);
      return Step::kDone;
    case amf0::kObject:
      *p += kMarkerBytes;
      *frame = kEntryFrame;
      return Step::kValue;
    case amf0::kEcmaArray:
      *p += kArrayHeadBytes;
      *frame = kEntryFrame;
      return Step::kValue;
    case amf0::kStrictArray: {
      const std::int32_t count = ReadBigEndian32(value + kMarkerBytes);
      *p += kArrayHeadBytes;
      if (count <= 0) return Step::kDone;
      if (count > kMaxElements) return Step::kFail;
      *frame = static_cast<std::uint16_t>(count);
      return Step::kValue;
    }
    default:
      return Step::kFail;
  }
}

// Carries the open container of *frame on from *p, which its last value ended
// at (or its head, when none was skipped yet): up to its next value (kValue),
// or to its end (kDone).
Step ResumeFrame(const unsigned char* bytes, std::int32_t size, std::uint16_t* frame,
                 std::int32_t* p) {
  if (*frame == kEntryFrame) return WalkEntries(bytes, size, p);
  if (*frame == 0) return Step::kDone;
  if (*p >= size) return Step::kFail;
  --*frame;
  return Step::kValue;
}

// Walks the nested values of the container at pos with a stack of frames in
// this call, not by recursion: 16384 levels fit in a payload, more than a
// caller's stack may hold as recursive calls.
std::int32_t SkipContainer(const MessageBuffer& buffer, std::int32_t size, std::int32_t pos) {
  const unsigned char* bytes = buffer.bytes;
  std::uint16_t frames[kMaxNesting];
  std::int32_t depth = 0;
  std::int32_t p = pos;
  for (;;) {
    // p begins a value and lies below size.
    std::uint16_t opened = 0;
    switch (OpenValue(bytes, &p, &opened)) {
      case Step::kFail:
        return -1;
      case Step::kValue:
        // Never taken while size <= kPayloadCapacity; the array stays in bounds regardless.
        if (depth == kMaxNesting) return -1;
        frames[depth++] = opened;
        break;
      case Step::kDone:
        break;
    }
    // Close every container that p completes, up to one that wants a value.
    for (;;) {
      if (depth == 0) return p;
      const Step step = ResumeFrame(bytes, size, &frames[depth - 1], &p);
      if (step == Step::kFail) return -1;
      if (step == Step::kValue) break;
      --depth;
    }
  }
}

// EntryCount's walk of an object's entries from p: the same walk as SkipValue's.
bool CountEntries(const MessageBuffer& buffer, std::int32_t size, std::int32_t p,
                  std::int32_t* out) {
  std::int32_t count = 0;
  for (;;) {
    switch (WalkEntries(buffer.bytes, size, &p)) {
      case Step::kFail:
        return false;
      case Step::kDone:
        *out = count;
        return true;
      case Step::kValue:
        ++count;
        p = buffer.SkipValue(p);
        if (p < 0) return false;
        break;
    }
  }
}

// The next entry of an object or ECMA array, found from valuePos alone.
std::int32_t NextObjectEntry(const MessageBuffer& buffer, std::int32_t size, std::int32_t valuePos,
                             char* keyOut) {
  const std::int32_t head = buffer.SkipValue(valuePos);
  if (!Spans(head, kReadableSpan, size)) {
    ClearKey(keyOut);
    return -1;
  }
  return EntryValueAt(buffer.bytes, size, head, keyOut);
}

// Walks the strict array at arrayPos from its first element to the one at
// valuePos; only elements 0 to count - 2 have a next one.
std::int32_t NextElement(const MessageBuffer& buffer, std::int32_t size, std::int32_t arrayPos,
                         std::int32_t valuePos, char* keyOut) {
  const std::int32_t count = ReadBigEndian32(buffer.bytes + arrayPos + kMarkerBytes);
  std::int32_t p = arrayPos + kArrayHeadBytes;
  for (std::int32_t index = 1; index < count; ++index) {
    if (p >= size) break;
    const std::int32_t next = buffer.SkipValue(p);
    if (p == valuePos) {
      // The index stays even when the element cannot be skipped.
      WriteIndex(keyOut, index);
      return next;
    }
    if (next < 0) break;
    p = next;
  }
  ClearKey(keyOut);
  return -1;
}

}  // namespace

std::int32_t MessageBuffer::RootOffset() const {
  return PayloadSize(*this) >= kMinRootLength ? 0 : -1;
}

std::int32_t MessageBuffer::TypeAt(std::int32_t pos) const {
  if (!Spans(pos, kTypeSpan, PayloadSize(*this))) return -1;
  return bytes[pos];
}

bool MessageBuffer::ReadNumber(std::int32_t pos, double* out) const {
  if (out == nullptr) return false;
  if (Spans(pos, kReadableSpan, PayloadSize(*this)) && bytes[pos] == amf0::kNumber) {
    const std::uint64_t bits = LoadBigEndian64(bytes + pos + kMarkerBytes);
    std::memcpy(out, &bits, sizeof bits);
    return true;
  }
  *out = 0.0;
  return false;
}

std::int32_t MessageBuffer::FirstEntry(std::int32_t pos, char* keyOut) const {
  const std::int32_t size = PayloadSize(*this);
  if (Spans(pos, kReadableSpan, size)) {
    switch (bytes[pos]) {
      case amf0::kObject:
        return EntryValueAt(bytes, size, pos + kMarkerBytes, keyOut);
      case amf0::kEcmaArray:
        return EntryValueAt(bytes, size, pos + kArrayHeadBytes, keyOut);
      case amf0::kStrictArray:
        if (ReadBigEndian32(bytes + pos + kMarkerBytes) > 0) {
          WriteIndex(keyOut, 0);
          return pos + kArrayHeadBytes;
        }
        break;
      default:
        break;
    }
  }
  ClearKey(keyOut);
  return -1;
}

std::int32_t MessageBuffer::NextEntry(std::int32_t containerPos, std::int32_t valuePos,
                                      char* keyOut) const {
  const std::int32_t size = PayloadSize(*this);
  if (Spans(containerPos, kReadableSpan, size) && Spans(valuePos, kReadableSpan, size)) {
    switch (bytes[containerPos]) {
      case amf0::kObject:
      case amf0::kEcmaArray:
        return NextObjectEntry(*this, size, valuePos, keyOut);
      case amf0::kStrictArray:
        return NextElement(*this, size, containerPos, valuePos, keyOut);
      default:
        break;
    }
  }
  ClearKey(keyOut);
  return -1;
}

bool MessageBuffer::EntryCount(std::int32_t pos, std::int32_t* out) const {
  if (out == nullptr) return false;
  const std::int32_t size = PayloadSize(*this);
  if (Spans(pos, kReadableSpan, size)) {
    switch (bytes[pos]) {
      case amf0::kEcmaArray:
      case amf0::kStrictArray:
        *out = ReadBigEndian32(bytes + pos + kMarkerBytes);
        return true;
      case amf0::kObject:
        if (CountEntries(*this, size, pos + kMarkerBytes, out)) return true;
        break;
      default:
        break;
    }
  }
  *out = 0;
  return false;
}

std::int32_t MessageBuffer::SkipValue(std::int32_t pos) const {
  const std::int32_t size = PayloadSize(*this);
  // Callers pass 0 <= pos < length; anything else would read off the payload.
  if (pos < 0 || pos >= size) return -1;
  // Most values skipped are scalars: they need no frames.
  switch (bytes[pos]) {
    case amf0::kNumber:
      return pos + kNumberBytes;
    case amf0::kBoolean:
      return pos + kBooleanBytes;
    case amf0::kString:
      return pos + kStringHeadBytes + LoadBigEndian16(bytes + pos + kMarkerBytes);
    default:
      return SkipContainer(*this, size, pos);
  }
}

// The walk of NextEntry passes over elements 0 to index - 1 on its way to
// valuePos, each below it; reaching valuePos as element index already proved
// that they can be passed. What is left of that walk is its test of the count
// and the skip of this one element.
std::int32_t MessageBuffer::ElementAfter(std::int32_t arrayPos, std::int32_t index,
                                         std::int32_t valuePos, char* keyOut) const {
  const std::int32_t size = PayloadSize(*this);
  if (Spans(arrayPos, kReadableSpan, size) && Spans(valuePos, kReadableSpan, size) &&
      bytes[arrayPos] == amf0::kStrictArray && index >= 0) {
    const std::int32_t count = ReadBigEndian32(bytes + arrayPos + kMarkerBytes);
    if (count > 0 && index < count - 1) {
      // As in NextEntry, the index stays even when the element cannot be skipped.
      WriteIndex(keyOut, index + 1);
      return SkipValue(valuePos);
    }
  }
  ClearKey(keyOut);
  return -1;
}

}  // namespace orvane
