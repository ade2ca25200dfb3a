// The hand message decoded in one pass over the payload. The walk reads each
// byte once, compares keys where they stand and holds only offsets until the
// frame has passed; then the records are filled from those offsets. Its results
// are those of the rule-by-rule reference walk (wire_kit/reference_decoder),
// which the tests and the fuzz target hold it to on every input.
#include "hand/hand_decoder.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "amf/amf0.h"
#include "amf/amf0_reader.h"
#include "hand/hand_message.h"

namespace orvane {

namespace {

using amf0::kArrayHeadBytes;
using amf0::kDoubleBytes;
using amf0::kEndMarkBytes;
using amf0::kMarkerBytes;
using amf0::kNumberBytes;
using amf0::kReadableSpan;
using amf0::kTypeSpan;
constexpr std::int32_t kKeyLengthBytes = amf0::kLengthBytes;

using hand::kAxisCount;
using hand::kCornerCount;
using hand::kX;
using hand::kY;
using hand::kZ;

// A point opens with the object marker and the entries "x", "y" and "z", each a
// one-letter key and a number: this head has a fixed layout, and the point rule
// holds exactly when the head is there and the object walks to its end mark.
constexpr std::int32_t kAxisEntryBytes = kKeyLengthBytes + 1 + kNumberBytes;
constexpr std::int32_t kPointHeadBytes = kMarkerBytes + kAxisCount * kAxisEntryBytes;
constexpr std::int32_t kMinPointBytes = kPointHeadBytes + kEndMarkBytes;
// Each axis entry's key length, key and number marker, at its place in the head.
constexpr std::int32_t kAxisHeadBytes = kKeyLengthBytes + 1 + kMarkerBytes;
static_assert(kAxisHeadBytes == sizeof(std::uint32_t), "an axis head is compared as one word");
constexpr unsigned char AxisKeyByte(int axis) {
  return static_cast<unsigned char>(hand::kAxisKeys[axis][0]);
}
constexpr unsigned char kAxisHeads[kAxisCount][kAxisHeadBytes] = {
    {0, 1, AxisKeyByte(kX), amf0::kNumber},
    {0, 1, AxisKeyByte(kY), amf0::kNumber},
    {0, 1, AxisKeyByte(kZ), amf0::kNumber}};

std::int32_t AxisEntry(int axis) { return kMarkerBytes + axis * kAxisEntryBytes; }
// The eight bytes of an axis's number.
std::int32_t AxisDouble(int axis) { return AxisEntry(axis) + kAxisHeadBytes; }

// Hands are stored only up to the first bad one, so only points that passed
// need their offsets held: no payload holds more of them than this.
constexpr std::int32_t kMaxPoints = kPayloadCapacity / kMinPointBytes;
using Offset = std::uint16_t;
static_assert(kPayloadCapacity - 1 <= std::numeric_limits<Offset>::max(),
              "every offset into a payload fits an Offset");

static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == kDoubleBytes,
              "AMF0 numbers are IEEE 754 doubles");

// The keys that the message must carry (hand/hand_message.h). Their lengths
// are template arguments below, so that each comparison is a few word compares
// the compiler lays out.
using hand::kHandIdsKey;
using hand::kHandPosKey;
using hand::kHandPosNormalizedKey;
using hand::kRootKey;
using hand::kTrackingVolumeKey;

// The four bytes at p as one word, in the machine's order: compared with
// another such word, it compares the bytes.
std::uint32_t Word(const unsigned char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The payload as the walk sees it: its size taken once, as the cursor reads it.
struct Payload {
  amf0::Reader reader;
  const unsigned char* bytes;
  std::int32_t size;

  explicit Payload(const MessageBuffer& from)
      : reader(PayloadView(from)), bytes(reader.Bytes()), size(reader.Size()) {}

  bool Has(std::int32_t pos, std::int32_t span) const { return amf0::Spans(pos, span, size); }

  std::int32_t KeyLengthAt(std::int32_t pos) const { return amf0::LoadBigEndian16(bytes + pos); }

  // The entry with the given key whose head is at head, its value of the given
  // marker: the value's offset, or -1. The cursor hands out the entry only when
  // its value begins inside the payload, and TypeAt wants three bytes of it.
  template <std::size_t kKeySize>
  std::int32_t NamedValue(std::int32_t head, const char (&key)[kKeySize],
                          unsigned char marker) const {
    constexpr std::int32_t kKey = static_cast<std::int32_t>(kKeySize - 1);
    if (!Has(head, kKeyLengthBytes + kKey + kTypeSpan)) return -1;
    const std::int32_t value = head + kKeyLengthBytes + kKey;
    if (KeyLengthAt(head) != kKey || std::memcmp(bytes + head + kKeyLengthBytes, key, kKey) != 0 ||
        bytes[value] != marker) {
      return -1;
    }
    return value;
  }

  // The strict array's declared count; its head must be readable, as for
  // EntryCount and NextEntry.
  bool DeclaredCount(std::int32_t array, std::int32_t* count) const {
    if (!Has(array, kReadableSpan)) return false;
    *count = ReadBigEndian32(bytes + array + kMarkerBytes);
    return true;
  }

  bool IsPointHead(std::int32_t pos) const {
    if (!Has(pos, kPointHeadBytes) || bytes[pos] != amf0::kObject) return false;
    const unsigned char* head = bytes + pos;
    // One test for the three heads: a branch each costs more than the loads.
    return ((Word(head + AxisEntry(kX)) ^ Word(kAxisHeads[kX])) |
            (Word(head + AxisEntry(kY)) ^ Word(kAxisHeads[kY])) |
            (Word(head + AxisEntry(kZ)) ^ Word(kAxisHeads[kZ]))) == 0;
  }

  // Past the point whose head is at pos: the tracker closes a point right
  // after "z", which the first pass of the entry walk would find too; any
  // other tail takes the whole walk.
  std::int32_t PointEnd(std::int32_t pos) const {
    const std::int32_t tail = pos + kPointHeadBytes;
    if (Has(tail, kEndMarkBytes) && bytes[tail] == 0 && bytes[tail + 1] == 0 &&
        bytes[tail + 2] == amf0::kObjectEnd) {
      return tail + kEndMarkBytes;
    }
    return PastEntries(tail);
  }

  // The entry walk of an object from p, as SkipValue and EntryCount make it:
  // the offset after the end mark, or -1. An empty key not followed by the
  // object-end marker is passed over, its value byte read as the next key length.
  std::int32_t PastEntries(std::int32_t p) const {
    for (;;) {
      if (!Has(p, kEndMarkBytes)) return -1;
      const std::int32_t keyBytes = KeyLengthAt(p);
      const std::int32_t value = p + kKeyLengthBytes + keyBytes;
      if (value >= size) return -1;
      if (keyBytes > 0) {
        p = reader.SkipValue(value);
        if (p < 0) return -1;
      } else if (bytes[value] == amf0::kObjectEnd) {
        return value + kMarkerBytes;
      } else {
        p = value;
      }
    }
  }

  // The bits go to the caller's double as they stand: a double in a register
  // would pass the x87 unit on 32-bit x86, stall on the two halves of the swap
  // and quiet a signalling NaN.
  void CopyDouble(std::int32_t pos, double* out) const {
    const std::uint64_t bits = amf0::LoadBigEndian64(bytes + pos);
    std::memcpy(out, &bits, sizeof bits);
  }

  void CopyPoint(std::int32_t point, hand::Point& out) const {
    CopyDouble(point + AxisDouble(kX), &out[kX]);
    CopyDouble(point + AxisDouble(kY), &out[kY]);
    CopyDouble(point + AxisDouble(kZ), &out[kZ]);
  }
};

// One hand array walked element by element, as SkipValue steps over it.
struct ArrayWalk {
  std::int32_t end;   // past the last element; -1 when an element cannot be walked
  std::int32_t good;  // elements before the first that breaks the array's rule
};

// The points of a hand array: the offsets of the first keep that pass the
// point rule, up to the first that does not. Only elements that are no point
// go through SkipValue; a point's tail past "z" walks to its end mark.
ArrayWalk WalkPoints(const Payload& m, std::int32_t first, std::int32_t count, std::int32_t keep,
                     Offset* offsets) {
  ArrayWalk walk = {first, count};
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t p = walk.end;
    if (p >= m.size) return {-1, 0};
    if (m.IsPointHead(p)) {
      walk.end = m.PointEnd(p);
      if (walk.end < 0) return {-1, 0};
      if (i < walk.good && i < keep) offsets[i] = static_cast<Offset>(p);
    } else {
      walk.end = m.reader.SkipValue(p);
      if (walk.end < 0) return {-1, 0};
      if (i < walk.good) walk.good = i;
    }
  }
  return walk;
}

// kHandIdsKey: numbers up to the first element that is none. Those before it lie
// one after another, so element i of them is at a known offset.
ArrayWalk WalkIds(const Payload& m, std::int32_t first, std::int32_t count) {
  ArrayWalk walk = {first, count};
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t p = walk.end;
    if (p >= m.size) return {-1, 0};
    if (m.bytes[p] == amf0::kNumber) {
      walk.end = p + kNumberBytes;
    } else {
      walk.end = m.reader.SkipValue(p);
      if (walk.end < 0) return {-1, 0};
      if (i < walk.good) walk.good = i;
    }
  }
  return walk;
}

// What the frame holds once it has passed.
struct PassedFrame {
  std::int32_t handCount;
  std::int32_t good;  // hands before the first that breaks a rule
  std::int32_t firstId;
  std::int32_t trackingVolume;
  Offset positions[kMaxPoints];
  Offset normalized[kMaxPoints];
};

// A hand array's value in kRootKey after the entry head at head, with the count
// that the others declare (n, or any count above 0 for kHandPosKey); the offset
// of its element 0, or -1.
template <std::size_t kKeySize>
std::int32_t HandArray(const Payload& m, std::int32_t head, const char (&key)[kKeySize],
                       std::int32_t* count) {
  const std::int32_t array = m.NamedValue(head, key, amf0::kStrictArray);
  std::int32_t declared = 0;
  if (!m.DeclaredCount(array, &declared) || declared <= 0) return -1;
  if (*count != 0 && declared != *count) return -1;
  *count = declared;
  return array + kArrayHeadBytes;
}

// The root's first entry kRootKey, an object whose first four entries are the
// strict arrays, the three hand arrays declaring the same count above 0 and
// walked whole. keep: how many hands can be stored.
bool ReadFrame(const Payload& m, std::int32_t keep, PassedFrame& frame) {
  std::int32_t rootHead = -1;
  if (m.bytes[0] == amf0::kObject) rootHead = kMarkerBytes;
  if (m.bytes[0] == amf0::kEcmaArray) rootHead = kArrayHeadBytes;
  const std::int32_t hand = m.NamedValue(rootHead, kRootKey, amf0::kObject);
  if (hand < 0) return false;

  std::int32_t n = 0;
  const std::int32_t firstPosition = HandArray(m, hand + kMarkerBytes, kHandPosKey, &n);
  if (firstPosition < 0) return false;
  const ArrayWalk positions = WalkPoints(m, firstPosition, n, keep, frame.positions);

  frame.firstId = HandArray(m, positions.end, kHandIdsKey, &n);
  if (frame.firstId < 0) return false;
  const ArrayWalk ids = WalkIds(m, frame.firstId, n);

  const std::int32_t firstNormalized = HandArray(m, ids.end, kHandPosNormalizedKey, &n);
  if (firstNormalized < 0) return false;
  // Hands past the first bad position or identifier are never stored.
  std::int32_t good = positions.good < ids.good ? positions.good : ids.good;
  const ArrayWalk normalized =
      WalkPoints(m, firstNormalized, n, good < keep ? good : keep, frame.normalized);

  frame.trackingVolume = m.NamedValue(normalized.end, kTrackingVolumeKey, amf0::kStrictArray);
  if (frame.trackingVolume < 0) return false;
  frame.handCount = n;
  frame.good = good < normalized.good ? good : normalized.good;
  return true;
}

void StoreHand(const Payload& m, const PassedFrame& frame, std::int32_t k, HandRecord& record) {
  // Below the payload's length: element k of kHandIdsKey was walked whole.
  const std::int32_t idBits = frame.firstId + k * kNumberBytes + kMarkerBytes;
  hand::Point pos;
  hand::Point norm;
  m.CopyPoint(frame.positions[k], pos);
  m.CopyPoint(frame.normalized[k], norm);
  hand::StoreHand(record, hand::IdFromBits(amf0::LoadBigEndian64(m.bytes + idBits)), pos, norm);
}

// The corner walk over kTrackingVolumeKey: false leaves the record as it was;
// true writes it, with *read corners from the message (fewer than eight when
// a corner of fewer than three entries, or one that cannot be counted, ended
// the walk early). Corner 7 is walked to its end mark and nothing after it.
bool WalkCorners(const Payload& m, std::int32_t trackingVolume, Offset* corners,
                 std::int32_t* read) {
  std::int32_t declared = 0;
  if (!m.DeclaredCount(trackingVolume, &declared)) return false;
  std::int32_t c = trackingVolume + kArrayHeadBytes;
  for (std::int32_t j = 0; j < kCornerCount; ++j) {
    *read = j;
    // The step to corner j needs an element j by the declared count.
    if (j >= declared) return false;
    if (!m.Has(c, kTypeSpan) || m.bytes[c] != amf0::kObject) return false;
    if (!m.Has(c, kReadableSpan)) return true;  // EntryCount fails: an early end
    if (!m.IsPointHead(c)) {
      // Counted at least three entries, it is a corner whose coordinates are wrong.
      std::int32_t entries = 0;
      return !m.reader.EntryCount(c, &entries) || entries < kAxisCount;
    }
    const std::int32_t end = m.PointEnd(c);
    if (end < 0) return true;
    corners[j] = static_cast<Offset>(c);
    c = end;
  }
  *read = kCornerCount;
  return true;
}

void StoreVolume(const Payload& m, const Offset* corners, std::int32_t read, VolumeRecord& volume) {
  for (std::int32_t j = 0; j < kCornerCount; ++j) {
    if (j < read) {
      m.CopyPoint(corners[j], volume.corners[j]);
    } else {
      for (double& coordinate : volume.corners[j]) coordinate = 0.0;
    }
  }
}

}  // namespace

std::int32_t DecodeHandMessage(VolumeRecord* volume, const MessageBuffer* buffer, HandRecord* hands,
                               std::int32_t* count) {
  if (count == nullptr) return 0;
  const std::int32_t capacity = *count > 0 ? *count : 0;
  *count = 0;
  if (buffer == nullptr) return 0;
  const Payload m(*buffer);
  if (m.size <= amf0::kEmptyObjectBytes) return 0;

  PassedFrame frame;
  if (!ReadFrame(m, capacity < kMaxPoints ? capacity : kMaxPoints, frame)) return 0;
  *count = frame.handCount;

  // Every stored hand passed, so its points lie apart in the payload: never
  // more than kMaxPoints of them, all held in the frame.
  const std::int32_t written = frame.good < capacity ? frame.good : capacity;
  for (std::int32_t k = 0; k < written; ++k) StoreHand(m, frame, k, hands[k]);

  // A bad hand, stored or not, keeps the volume out.
  if (volume == nullptr || frame.good < frame.handCount) return written;
  Offset corners[kCornerCount];
  std::int32_t read = 0;
  if (WalkCorners(m, frame.trackingVolume, corners, &read)) StoreVolume(m, corners, read, *volume);
  return written;
}

}  // namespace orvane
