// The rule-by-rule walk of the hand message, kept as the reference that the
// one-pass DecodeHandMessage must equal on every input. It shares no code with
// the library's decoder or its cursor: its AMF0 walk (below), its conversion of
// identifiers and its storing of records are its own, in 64-bit positions,
// so that a fault in one of the library's cannot hide in both. Built into the
// tests, the fuzz targets and the benchmarks only.
#include "wire_kit/reference_decoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hand/hand_message.h"

namespace orvane {

namespace {

using Pos = std::int64_t;  // positions; -1 is failure
constexpr Pos kNone = -1;

// AMF0 as the message uses it.
constexpr unsigned char kNumber = 0;
constexpr unsigned char kBoolean = 1;
constexpr unsigned char kString = 2;
constexpr unsigned char kObject = 3;
constexpr unsigned char kEcmaArray = 8;
constexpr unsigned char kObjectEnd = 9;
constexpr unsigned char kStrictArray = 10;
// A value whose marker and eight bytes behind it lie in the payload can be
// opened or read as a number; its type is told from three bytes.
constexpr Pos kOpenable = 9;
constexpr Pos kTyped = 3;
// Keys handed out are 1 to 254 bytes long.
constexpr Pos kLongestKey = 254;

// The message's keys and counts are the schema's (hand/hand_message.h).
constexpr int kAxes = hand::kAxisCount;
constexpr int kCorners = hand::kCornerCount;

// The walk over one payload. Bytes up to three behind the payload belong to its
// storage and may be read, as a strict array's count behind its marker.
class Walk {
 public:
  explicit Walk(const MessageBuffer& buffer)
      : bytes_(buffer.bytes),
        size_(buffer.length >= 0 && buffer.length <= kPayloadCapacity ? buffer.length : 0) {}

  Pos Size() const { return size_; }
  bool Openable(Pos p) const { return p >= 0 && p + kOpenable <= size_; }
  // The marker at p, or -1.
  int Type(Pos p) const { return p >= 0 && p + kTyped <= size_ ? bytes_[p] : -1; }

  // The number's bits at p, when p holds a readable number.
  bool Number(Pos p, std::uint64_t* bits) const {
    if (!Openable(p) || At(p) != kNumber) return false;
    *bits = 0;
    for (Pos i = 1; i <= 8; ++i) *bits = *bits << 8 | bytes_[p + i];
    return true;
  }

  // A keyed value of an object or ECMA array: where its key and value stand.
  struct Entry {
    Pos value = kNone;
    Pos key = 0;
    Pos keyLength = 0;
    bool Is(const Walk& walk, const char* name) const {
      const auto length = static_cast<Pos>(std::strlen(name));
      return value != kNone && keyLength == length &&
             std::memcmp(walk.bytes_ + key, name, static_cast<std::size_t>(length)) == 0;
    }
  };

  // The first entry of the object or ECMA array at p, or element 0 of the
  // strict array there (no key).
  Entry First(Pos p) const {
    if (!Openable(p)) return {};
    switch (At(p)) {
      case kObject:
        return EntryAt(p + 1);
      case kEcmaArray:
        return EntryAt(p + 5);
      case kStrictArray:
        if (Count32(p + 1) > 0) return {p + 5, 0, 0};
        return {};
      default:
        return {};
    }
  }

  // The entry after the one whose value is at value, in the object at container.
  Entry NextInObject(Pos container, Pos value) const {
    if (!Openable(container) || !Openable(value)) return {};
    if (At(container) != kObject && At(container) != kEcmaArray) return {};
    const Pos head = Skip(value);
    if (!Openable(head)) return {};
    return EntryAt(head);
  }

  // Element index + 1 of the strict array at array, from element index at value.
  Pos ElementAfter(Pos array, Pos index, Pos value) const {
    if (!Openable(array) || !Openable(value) || At(array) != kStrictArray || index < 0) {
      return kNone;
    }
    const Pos declared = Count32(array + 1);
    if (declared <= 0 || index >= declared - 1) return kNone;
    return Skip(value);
  }

  // Declared entries of an ECMA or strict array; keyed entries walked for an object.
  bool Count(Pos p, Pos* out) const {
    *out = 0;
    if (!Openable(p)) return false;
    switch (At(p)) {
      case kEcmaArray:
      case kStrictArray:
        *out = Count32(p + 1);
        return true;
      case kObject: {
        Pos at = p + 1;
        Pos counted = 0;
        for (;;) {
          const Step step = NextKeyed(&at);
          if (step == Step::kFail) return false;
          if (step == Step::kEnd) break;
          ++counted;
          at = Skip(at);
          if (at < 0) return false;
        }
        *out = counted;
        return true;
      }
      default:
        return false;
    }
  }

  // Past the value at p, or -1: the containers open around the current value
  // are kept in a list, so that nesting as deep as a payload allows needs no
  // deep stack.
  Pos Skip(Pos p) const {
    struct Open {
      bool keyed;  // an object or ECMA array; else a strict array
      Pos elementsLeft;
    };
    std::vector<Open> open;
    for (;;) {
      if (p < 0 || p >= size_) return kNone;
      switch (At(p)) {
        case kNumber:
          p += 9;
          break;
        case kBoolean:
          p += 2;
          break;
        case kString:
          p += 3 + Big16(p + 1);
          break;
        case kObject:
          p += 1;
          open.push_back({true, 0});
          break;
        case kEcmaArray:
          p += 5;
          open.push_back({true, 0});
          break;
        case kStrictArray: {
          const Pos declared = Count32(p + 1);
          p += 5;
          if (declared > 0) open.push_back({false, declared});
          break;
        }
        default:
          return kNone;
      }
      // Close every container that ends here, up to the next value to pass.
      for (;;) {
        if (open.empty()) return p;
        Open& inner = open.back();
        if (inner.keyed) {
          const Step step = NextKeyed(&p);
          if (step == Step::kFail) return kNone;
          if (step == Step::kValue) break;
          open.pop_back();
        } else if (inner.elementsLeft == 0) {
          open.pop_back();
        } else {
          --inner.elementsLeft;
          break;
        }
      }
    }
  }

 private:
  enum class Step { kValue, kEnd, kFail };

  Pos At(Pos p) const { return bytes_[p]; }
  Pos Big16(Pos p) const { return At(p) << 8 | At(p + 1); }
  // A big-endian count, as a signed 32-bit number.
  Pos Count32(Pos p) const {
    const Pos u = At(p) << 24 | At(p + 1) << 16 | At(p + 2) << 8 | At(p + 3);
    return u >= (Pos{1} << 31) ? u - (Pos{1} << 32) : u;
  }

  // The entry whose key length stands at head, when its value begins inside
  // the payload and is no end mark.
  Entry EntryAt(Pos head) const {
    const Pos keyLength = Big16(head);
    const Pos value = head + 2 + keyLength;
    if (value >= size_ || keyLength < 1 || keyLength > kLongestKey || At(value) == kObjectEnd) {
      return {};
    }
    return {value, head + 2, keyLength};
  }

  // From an entry head at *at: on to the next keyed value, or past the end
  // mark. An empty key not followed by the end marker is passed over, its
  // value byte read as the next key length.
  Step NextKeyed(Pos* at) const {
    for (;;) {
      if (*at + 3 > size_) return Step::kFail;
      const Pos keyLength = Big16(*at);
      const Pos next = *at + 2 + keyLength;
      if (next >= size_) return Step::kFail;
      if (keyLength > 0) {
        *at = next;
        return Step::kValue;
      }
      if (At(next) == kObjectEnd) {
        *at = next + 1;
        return Step::kEnd;
      }
      *at = next;
    }
  }

  const unsigned char* bytes_;
  Pos size_;
};

// Truncation toward zero into int32_t: NaN gives 0, values beyond the range
// its nearest end.
std::int32_t IdOf(std::uint64_t bits) {
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return INT32_MAX;
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

struct Point {
  std::uint64_t bits[kAxes];
};

// The record's fields at their places in the header's layout; the bits of
// each double go there as they stand (bytes 4 to 7 stay the caller's).
void PutBits(void* record, std::size_t offset, std::uint64_t bits) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &bits, sizeof bits);
}

void Store(HandRecord& record, std::int32_t id, const Point& pos, const Point& norm) {
  std::memcpy(reinterpret_cast<unsigned char*>(&record) + offsetof(HandRecord, id), &id, sizeof id);
  const std::size_t posAt[kAxes] = {offsetof(HandRecord, posX), offsetof(HandRecord, posY),
                                    offsetof(HandRecord, posZ)};
  const std::size_t normAt[kAxes] = {offsetof(HandRecord, normX), offsetof(HandRecord, normY),
                                     offsetof(HandRecord, normZ)};
  for (int axis = 0; axis < kAxes; ++axis) {
    PutBits(&record, posAt[axis], pos.bits[axis]);
    PutBits(&record, normAt[axis], norm.bits[axis]);
  }
}

// The axis keys as the first three entries of the object at point, numbers.
bool ReadCoordinates(const Walk& walk, Pos point, Point& out) {
  Walk::Entry entry;
  for (int axis = 0; axis < kAxes; ++axis) {
    entry = axis == 0 ? walk.First(point) : walk.NextInObject(point, entry.value);
    if (!entry.Is(walk, hand::kAxisKeys[axis]) || !walk.Number(entry.value, &out.bits[axis])) {
      return false;
    }
  }
  return true;
}

// An object with at least three entries, walked to its end mark, whose first
// three are the coordinates.
bool ReadPoint(const Walk& walk, Pos point, Point& out) {
  Pos entries = 0;
  return walk.Type(point) == kObject && walk.Count(point, &entries) && entries >= kAxes &&
         ReadCoordinates(walk, point, out);
}

using hand::kHandIds;
using hand::kHandPos;
using hand::kHandPosNormalized;
using hand::kTrackingVolume;
constexpr int kArrays = hand::kHandArrayCount;
constexpr const char* kArrayNames[kArrays] = {
    hand::kHandPosKey, hand::kHandIdsKey, hand::kHandPosNormalizedKey, hand::kTrackingVolumeKey};

struct Frame {
  Pos arrays[kArrays];
  Pos hands;  // the count the three hand arrays declare
};

// The root's first entry kRootKey, an object whose first four entries are the
// strict arrays, and the hand count above 0 on which the three hand arrays agree.
bool ReadFrame(const Walk& walk, Frame& frame) {
  const Walk::Entry handEntry = walk.First(walk.Size() >= 5 ? 0 : kNone);
  if (!handEntry.Is(walk, hand::kRootKey) || walk.Type(handEntry.value) != kObject) return false;
  Walk::Entry array;
  for (int i = 0; i < kArrays; ++i) {
    array = i == 0 ? walk.First(handEntry.value) : walk.NextInObject(handEntry.value, array.value);
    if (!array.Is(walk, kArrayNames[i]) || walk.Type(array.value) != kStrictArray) return false;
    frame.arrays[i] = array.value;
  }
  Pos declared[kTrackingVolume];
  for (int i = 0; i < kTrackingVolume; ++i) {
    if (!walk.Count(frame.arrays[i], &declared[i]) || declared[i] <= 0) return false;
  }
  if (declared[kHandIds] != declared[kHandPos] ||
      declared[kHandPosNormalized] != declared[kHandPos]) {
    return false;
  }
  frame.hands = declared[kHandPos];
  return true;
}

// Element index of a strict array, from element index - 1 at previous.
Pos Element(const Walk& walk, Pos array, Pos index, Pos previous) {
  return index == 0 ? walk.First(array).value : walk.ElementAfter(array, index - 1, previous);
}

struct Hand {
  std::int32_t id;
  Point pos;
  Point norm;
};

struct Elements {
  Pos pos = kNone;
  Pos id = kNone;
  Pos norm = kNone;
};

bool ReadHand(const Walk& walk, const Frame& frame, Pos index, Elements& at, Hand& out) {
  at.pos = Element(walk, frame.arrays[kHandPos], index, at.pos);
  if (!ReadPoint(walk, at.pos, out.pos)) return false;
  at.id = Element(walk, frame.arrays[kHandIds], index, at.id);
  std::uint64_t id = 0;
  if (!walk.Number(at.id, &id)) return false;
  at.norm = Element(walk, frame.arrays[kHandPosNormalized], index, at.norm);
  if (!ReadPoint(walk, at.norm, out.norm)) return false;
  out.id = IdOf(id);
  return true;
}

// The eight corners into scratch; true when the walk ends, after eight corners
// or early at a corner of fewer than three entries (which, and every corner
// after it, is 0.0). False leaves scratch partly filled, for the caller to drop.
bool ReadCorners(const Walk& walk, Pos trackingVolume, VolumeRecord& scratch) {
  Pos corner = kNone;
  for (Pos j = 0; j < kCorners; ++j) {
    corner = Element(walk, trackingVolume, j, corner);
    if (walk.Type(corner) != kObject) return false;
    Pos entries = 0;
    if (!walk.Count(corner, &entries) || entries < kAxes) {
      // All zero bits are 0.0.
      std::memset(&scratch.corners[j], 0,
                  sizeof(scratch.corners[0]) * static_cast<std::size_t>(kCorners - j));
      return true;
    }
    Point point;
    if (!ReadCoordinates(walk, corner, point)) return false;
    for (int axis = 0; axis < kAxes; ++axis) {
      PutBits(&scratch.corners[j], sizeof(double) * static_cast<std::size_t>(axis),
              point.bits[axis]);
    }
  }
  return true;
}

}  // namespace

std::int32_t ReferenceDecodeHandMessage(VolumeRecord* volume, const MessageBuffer* buffer,
                                        HandRecord* hands, std::int32_t* count) {
  if (count == nullptr) return 0;
  const std::int32_t capacity = *count > 0 ? *count : 0;
  *count = 0;
  if (buffer == nullptr) return 0;
  const Walk walk(*buffer);
  if (walk.Size() <= 4) return 0;  // the empty object, or less

  Frame frame;
  if (!ReadFrame(walk, frame)) return 0;
  *count = static_cast<std::int32_t>(frame.hands);

  // Hands past the capacity are still read: a bad one keeps the volume out.
  std::int32_t written = 0;
  Elements at;
  for (Pos i = 0; i < frame.hands; ++i) {
    Hand hand;
    if (!ReadHand(walk, frame, i, at, hand)) return written;
    if (written < capacity) {
      Store(hands[written], hand.id, hand.pos, hand.norm);
      ++written;
    }
  }

  if (volume == nullptr) return written;
  VolumeRecord scratch;
  if (ReadCorners(walk, frame.arrays[kTrackingVolume], scratch)) *volume = scratch;
  return written;
}

}  // namespace orvane
