// The cursor's entry by entry walk: it reads the view with the same bounds
// as the library's reader (amf/amf0_reader.cpp), whose skips it takes.
#include "wire_kit/amf0_walker.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "amf/amf0.h"

namespace orvane::amf0 {

namespace {

// Keys handed out, with their NUL, fit the caller's key buffer.
constexpr std::int32_t kMaxKeyBytes = kKeyBufferBytes - 1;
constexpr std::int32_t kDecimalBase = 10;
constexpr int kMaxIndexDigits = std::numeric_limits<std::int32_t>::digits10 + 1;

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

// The next entry of an object or ECMA array, found from valuePos alone.
std::int32_t NextObjectEntry(const Reader& reader, std::int32_t valuePos, char* keyOut) {
  const std::int32_t head = reader.SkipValue(valuePos);
  if (!Spans(head, kReadableSpan, reader.Size())) {
    ClearKey(keyOut);
    return -1;
  }
  return EntryValueAt(reader.Bytes(), reader.Size(), head, keyOut);
}

// Walks the strict array at arrayPos from its first element to the one at
// valuePos; only elements 0 to count - 2 have a next one.
std::int32_t NextElement(const Reader& reader, std::int32_t arrayPos, std::int32_t valuePos,
                         char* keyOut) {
  const std::int32_t count = ReadBigEndian32(reader.Bytes() + arrayPos + kMarkerBytes);
  std::int32_t p = arrayPos + kArrayHeadBytes;
  for (std::int32_t index = 1; index < count; ++index) {
    if (p >= reader.Size()) break;
    const std::int32_t next = reader.SkipValue(p);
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

std::int32_t Walker::RootOffset() const { return reader_.Size() >= kMinRootLength ? 0 : -1; }

std::int32_t Walker::TypeAt(std::int32_t pos) const {
  if (!Spans(pos, kTypeSpan, reader_.Size())) return -1;
  return reader_.Bytes()[pos];
}

bool Walker::ReadNumber(std::int32_t pos, double* out) const {
  if (out == nullptr) return false;
  const unsigned char* bytes = reader_.Bytes();
  if (Spans(pos, kReadableSpan, reader_.Size()) && bytes[pos] == amf0::kNumber) {
    const std::uint64_t bits = LoadBigEndian64(bytes + pos + kMarkerBytes);
    std::memcpy(out, &bits, sizeof bits);
    return true;
  }
  *out = 0.0;
  return false;
}

std::int32_t Walker::FirstEntry(std::int32_t pos, char* keyOut) const {
  const unsigned char* bytes = reader_.Bytes();
  const std::int32_t size = reader_.Size();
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

std::int32_t Walker::NextEntry(std::int32_t containerPos, std::int32_t valuePos,
                               char* keyOut) const {
  const std::int32_t size = reader_.Size();
  if (Spans(containerPos, kReadableSpan, size) && Spans(valuePos, kReadableSpan, size)) {
    switch (reader_.Bytes()[containerPos]) {
      case amf0::kObject:
      case amf0::kEcmaArray:
        return NextObjectEntry(reader_, valuePos, keyOut);
      case amf0::kStrictArray:
        return NextElement(reader_, containerPos, valuePos, keyOut);
      default:
        break;
    }
  }
  ClearKey(keyOut);
  return -1;
}

// The walk of NextEntry passes over elements 0 to index - 1 on its way to
// valuePos, each below it; reaching valuePos as element index already proved
// that they can be passed. What is left of that walk is its test of the count
// and the skip of this one element.
std::int32_t Walker::ElementAfter(std::int32_t arrayPos, std::int32_t index, std::int32_t valuePos,
                                  char* keyOut) const {
  const unsigned char* bytes = reader_.Bytes();
  const std::int32_t size = reader_.Size();
  if (Spans(arrayPos, kReadableSpan, size) && Spans(valuePos, kReadableSpan, size) &&
      bytes[arrayPos] == amf0::kStrictArray && index >= 0) {
    const std::int32_t count = ReadBigEndian32(bytes + arrayPos + kMarkerBytes);
    if (count > 0 && index < count - 1) {
      // As in NextEntry, the index stays even when the element cannot be skipped.
      WriteIndex(keyOut, index + 1);
      return reader_.SkipValue(valuePos);
    }
  }
  ClearKey(keyOut);
  return -1;
}

}  // namespace orvane::amf0
