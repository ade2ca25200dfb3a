// The rule-by-rule walk of the hand message through the cursor's operations,
// kept as the reference that the one-pass DecodeHandMessage must equal on every
// input. Built into the tests, the fuzz targets and the benchmarks only.
#include "wire_kit/reference_decoder.h"

#include <cstddef>
#include <cstring>

#include "amf/amf0.h"
#include "hand/hand_decoder.h"
#include "hand/hand_message.h"

namespace orvane {

namespace {

constexpr std::int32_t kNoOffset = -1;
// Fills the key buffer wherever the last key did not write; any byte but NUL.
constexpr unsigned char kUnwrittenKeyByte = 0xFF;

// A key that the message must carry, and its size with the NUL.
struct ExpectedKey {
  const char* text;
  std::size_t bytes;
};

template <std::size_t kBytes>
constexpr ExpectedKey KeyOf(const char (&text)[kBytes]) {
  return {text, kBytes};
}

using hand::kAxisCount;
using hand::kCornerCount;
using hand::kX;
// AMF0 layout that a point's entries follow: an object marker, then entries of
// a 16-bit key length, the key, and here a number of marker and 8 bytes.
constexpr ExpectedKey kAxisKeys[kAxisCount] = {KeyOf(hand::kAxisKeys[hand::kX]),
                                               KeyOf(hand::kAxisKeys[hand::kY]),
                                               KeyOf(hand::kAxisKeys[hand::kZ])};

constexpr ExpectedKey kRootKey = KeyOf(hand::kRootKey);

using hand::kHandArrayCount;
using hand::kHandIds;
using hand::kHandPos;
using hand::kHandPosNormalized;
using hand::kTrackingVolume;
constexpr ExpectedKey kHandArrayKeys[kHandArrayCount] = {
    KeyOf(hand::kHandPosKey), KeyOf(hand::kHandIdsKey), KeyOf(hand::kHandPosNormalizedKey),
    KeyOf(hand::kTrackingVolumeKey)};

using Coordinates = hand::Point;

// The cursor copies a key's bytes and one NUL and leaves the rest of the buffer
// as it was. A buffer blank with a non-NUL byte before each read tells the whole
// key "x" from "x\0..." (K > 1), which leaves a second NUL behind the first.
// Every key read is followed by one Is, which blanks the buffer again: only the
// expected key and its NUL after a match, since a matching key wrote nothing
// else; all of it otherwise.
// Keys are a few bytes long: a plain loop beats a call into the C library.
bool SameBytes(const char* a, const char* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

struct KeyBuffer {
  char text[kKeyBufferBytes];

  KeyBuffer() { std::memset(text, kUnwrittenKeyByte, sizeof text); }

  // Where the cursor hands the next key out.
  char* Receiver() { return text; }

  // Whether the key handed out is expected, whole; the buffer is left unwritten
  // again for the next key, so that a key the cursor did not write never matches.
  bool ConsumeMatch(const ExpectedKey& expected) {
    const bool match =
        SameBytes(text, expected.text, expected.bytes) &&
        std::memchr(text + expected.bytes, '\0', sizeof text - expected.bytes) == nullptr;
    std::memset(text, kUnwrittenKeyByte, match ? expected.bytes : sizeof text);
    return match;
  }

  // The same test when the caller knows how many bytes the key has.
  bool ConsumeMatchOfLength(const ExpectedKey& expected, std::int32_t keyBytes) {
    const bool match = keyBytes >= 0 && static_cast<std::size_t>(keyBytes) + 1 == expected.bytes &&
                       SameBytes(text, expected.text, expected.bytes);
    std::memset(text, kUnwrittenKeyByte, match ? expected.bytes : sizeof text);
    return match;
  }
};

// Offsets of the four arrays of kRootKey, and the hand count that all three hand
// arrays declare.
struct HandArrays {
  std::int32_t arrays[kHandArrayCount];
  std::int32_t handCount;
};

// Offsets of the current element in each hand array.
struct HandCursor {
  std::int32_t pos;
  std::int32_t id;
  std::int32_t norm;
};

struct HandValues {
  std::int32_t id;
  Coordinates pos;
  Coordinates norm;
};

bool HasType(const MessageBuffer& buffer, std::int32_t value, unsigned char marker) {
  return value != kNoOffset && buffer.TypeAt(value) == marker;
}

// The key is looked at whatever the value is, so that it is blanked again.
bool IsEntry(const MessageBuffer& buffer, std::int32_t value, unsigned char marker, KeyBuffer& key,
             const ExpectedKey& expected) {
  const bool named = key.ConsumeMatch(expected);
  return named && HasType(buffer, value, marker);
}

// Element index of a strict array, from element index - 1 at previous: each
// step skips one element, so a walk over an array is linear in its size.
std::int32_t Element(const MessageBuffer& buffer, std::int32_t array, std::int32_t index,
                     std::int32_t previous) {
  return index == 0 ? buffer.FirstEntry(array, nullptr)
                    : buffer.ElementAfter(array, index - 1, previous, nullptr);
}

// "x", "y", "z" as the first three entries of the object at point, numbers.
// ReadNumber succeeds exactly where TypeAt would report a number that can be
// read, so it makes the type test too.
// The object at point, whose entries up to "z" are numbers, tells each key's
// length by where its value begins: the first entry's head follows the object
// marker, every later one the number before it. No scan of the key buffer is
// needed to tell "x" from "x\0...".
bool ReadCoordinates(const MessageBuffer& buffer, std::int32_t point, KeyBuffer& key,
                     Coordinates& out) {
  std::int32_t value = kNoOffset;
  std::int32_t head = point + amf0::kMarkerBytes;
  for (int axis = kX; axis < kAxisCount; ++axis) {
    value = axis == kX ? buffer.FirstEntry(point, key.Receiver())
                       : buffer.NextEntry(point, value, key.Receiver());
    if (value == kNoOffset) return false;
    if (!key.ConsumeMatchOfLength(kAxisKeys[axis], value - head - amf0::kLengthBytes) ||
        !buffer.ReadNumber(value, &out[axis])) {
      return false;
    }
    head = value + amf0::kNumberBytes;
  }
  return true;
}

// An object with at least three entries, walked to its end mark, whose first
// three are the coordinates.
bool ReadPoint(const MessageBuffer& buffer, std::int32_t point, KeyBuffer& key, Coordinates& out) {
  std::int32_t entries = 0;
  return HasType(buffer, point, amf0::kObject) && buffer.EntryCount(point, &entries) &&
         entries >= kAxisCount && ReadCoordinates(buffer, point, key, out);
}

// The root's first entry kRootKey, an object whose first four entries are the
// strict arrays, and the hand count on which the three hand arrays agree.
bool ReadFrame(const MessageBuffer& buffer, KeyBuffer& key, HandArrays& frame) {
  const std::int32_t hand = buffer.FirstEntry(buffer.RootOffset(), key.Receiver());
  if (!IsEntry(buffer, hand, amf0::kObject, key, kRootKey)) return false;

  std::int32_t array = kNoOffset;
  for (int i = kHandPos; i < kHandArrayCount; ++i) {
    array = i == kHandPos ? buffer.FirstEntry(hand, key.Receiver())
                          : buffer.NextEntry(hand, array, key.Receiver());
    if (!IsEntry(buffer, array, amf0::kStrictArray, key, kHandArrayKeys[i])) return false;
    frame.arrays[i] = array;
  }

  std::int32_t declared[kTrackingVolume];  // the three hand arrays come first
  for (int i = kHandPos; i < kTrackingVolume; ++i) {
    if (!buffer.EntryCount(frame.arrays[i], &declared[i]) || declared[i] <= 0) return false;
  }
  if (declared[kHandIds] != declared[kHandPos] ||
      declared[kHandPosNormalized] != declared[kHandPos]) {
    return false;
  }
  frame.handCount = declared[kHandPos];
  return true;
}

// Hand index: its position, identifier and normalised position, each element
// reached from the one before it.
bool ReadHand(const MessageBuffer& buffer, const HandArrays& frame, std::int32_t index,
              HandCursor& at, KeyBuffer& key, HandValues& out) {
  at.pos = Element(buffer, frame.arrays[kHandPos], index, at.pos);
  if (!ReadPoint(buffer, at.pos, key, out.pos)) return false;

  at.id = Element(buffer, frame.arrays[kHandIds], index, at.id);
  double id = 0.0;
  if (!buffer.ReadNumber(at.id, &id)) return false;

  at.norm = Element(buffer, frame.arrays[kHandPosNormalized], index, at.norm);
  if (!ReadPoint(buffer, at.norm, key, out.norm)) return false;

  out.id = HandIdFromNumber(id);
  return true;
}

void StoreHand(HandRecord& record, const HandValues& values) {
  hand::StoreHand(record, values.id, values.pos, values.norm);
}

void ClearCornersFrom(VolumeRecord& volume, std::int32_t first) {
  for (std::int32_t j = first; j < kCornerCount; ++j) {
    for (double& coordinate : volume.corners[j]) coordinate = 0.0;
  }
}

// Fills all of scratch and returns true when the walk ends: after eight
// corners, or early at a corner of fewer than three entries. False leaves
// scratch partly filled, for the caller to drop.
bool ReadCorners(const MessageBuffer& buffer, std::int32_t trackingVolume, KeyBuffer& key,
                 VolumeRecord& scratch) {
  std::int32_t corner = kNoOffset;
  for (std::int32_t j = 0; j < kCornerCount; ++j) {
    corner = Element(buffer, trackingVolume, j, corner);
    if (!HasType(buffer, corner, amf0::kObject)) return false;
    // A failed count reads as 0: a corner cut off inside also ends the walk.
    std::int32_t entries = 0;
    if (!buffer.EntryCount(corner, &entries) || entries < kAxisCount) {
      ClearCornersFrom(scratch, j);
      return true;
    }
    if (!ReadCoordinates(buffer, corner, key, scratch.corners[j])) return false;
  }
  return true;
}

}  // namespace

std::int32_t ReferenceDecodeHandMessage(VolumeRecord* volume, const MessageBuffer* buffer,
                                        HandRecord* hands, std::int32_t* count) {
  if (count == nullptr) return 0;
  const std::int32_t capacity = *count > 0 ? *count : 0;
  *count = 0;
  if (buffer == nullptr || buffer->length <= amf0::kEmptyObjectBytes) return 0;

  KeyBuffer key;
  HandArrays frame;
  if (!ReadFrame(*buffer, key, frame)) return 0;
  *count = frame.handCount;

  // Hands past the capacity are still read: a bad one keeps the volume out.
  std::int32_t written = 0;
  HandCursor at = {kNoOffset, kNoOffset, kNoOffset};
  for (std::int32_t i = 0; i < frame.handCount; ++i) {
    HandValues values;
    if (!ReadHand(*buffer, frame, i, at, key, values)) return written;
    if (written < capacity) {
      StoreHand(hands[written], values);
      ++written;
    }
  }

  if (volume == nullptr) return written;
  VolumeRecord scratch;
  if (ReadCorners(*buffer, frame.arrays[kTrackingVolume], key, scratch)) *volume = scratch;
  return written;
}

}  // namespace orvane
