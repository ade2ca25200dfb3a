// The AMF0 cursor: const, bounds-checked reads over a byte view. Nothing here
// allocates, and no read leaves the view's storage.
#include "amf/amf0_reader.h"

#include <cstdint>
#include <limits>

#include "amf/amf0.h"

namespace orvane {

namespace {

using namespace amf0;

// A nested value begins at least a marker, a key length and a one-byte key
// after the container that holds it, so no walk opens more containers at once.
constexpr std::int32_t kMinLevelBytes = kMarkerBytes + kLengthBytes + 1;
constexpr std::int32_t kMaxNesting = kMaxViewBytes / kMinLevelBytes;
// Every element takes at least a boolean's bytes and must begin below length:
// a strict array that claims more elements fails whatever follows it.
constexpr std::int32_t kMaxElements = kMaxViewBytes / kBooleanBytes;
// The frame of an open object or ECMA array; a strict array's frame holds the
// elements it still owes.
constexpr std::uint16_t kEntryFrame = std::numeric_limits<std::uint16_t>::max();
static_assert(kMaxElements < kEntryFrame, "element counts must stay apart from kEntryFrame");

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
std::int32_t SkipContainer(const unsigned char* bytes, std::int32_t size, std::int32_t pos) {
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
        // Never taken while size <= kMaxViewBytes; the array stays in bounds regardless.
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
bool CountEntries(const Reader& reader, std::int32_t p, std::int32_t* out) {
  std::int32_t count = 0;
  for (;;) {
    switch (WalkEntries(reader.Bytes(), reader.Size(), &p)) {
      case Step::kFail:
        return false;
      case Step::kDone:
        *out = count;
        return true;
      case Step::kValue:
        ++count;
        p = reader.SkipValue(p);
        if (p < 0) return false;
        break;
    }
  }
}

}  // namespace

bool amf0::Reader::EntryCount(std::int32_t pos, std::int32_t* out) const {
  if (out == nullptr) return false;
  if (Spans(pos, kReadableSpan, size_)) {
    switch (bytes_[pos]) {
      case amf0::kEcmaArray:
      case amf0::kStrictArray:
        *out = ReadBigEndian32(bytes_ + pos + kMarkerBytes);
        return true;
      case amf0::kObject:
        if (CountEntries(*this, pos + kMarkerBytes, out)) return true;
        break;
      default:
        break;
    }
  }
  *out = 0;
  return false;
}

std::int32_t amf0::Reader::SkipValue(std::int32_t pos) const {
  // Callers pass 0 <= pos < size; anything else would read off the view.
  if (pos < 0 || pos >= size_) return -1;
  // Most values skipped are scalars: they need no frames.
  switch (bytes_[pos]) {
    case amf0::kNumber:
      return pos + kNumberBytes;
    case amf0::kBoolean:
      return pos + kBooleanBytes;
    case amf0::kString:
      return pos + kStringHeadBytes + LoadBigEndian16(bytes_ + pos + kMarkerBytes);
    default:
      return SkipContainer(bytes_, size_, pos);
  }
}

}  // namespace orvane
