/*
 * Decodes a hand message by stepping through its AMF0 entries in order, keeping only positions
 * into the buffer. Decode finds the four arrays under Hand, steps the first three side by side,
 * one hand at a time, and reads the volume's corners last. A failed walk answers -1, which IsType
 * refuses before that position is used again.
 */
#include "tests/support/straight_walk.h"

#include <cstring>
#include <string>

#include "amf/amf0.h"
#include "hand/hand_decoder.h"
#include "hand/hand_message.h"
#include "tests/support/walker_of.h"

namespace orvane::walk {
namespace {

constexpr int kCorners = 8;
constexpr int kAxes = 3;

// Blanked before each key is read, so that a key with a NUL inside shows.
struct Key {
  char text[kKeyBufferBytes];

  char* Blank() {
    std::memset(text, 0xFF, sizeof text);
    return text;
  }
  bool Is(const std::string& expected) const {
    // strcmp stops at the first NUL, so the rest of the buffer is searched for a second one. A key
    // of x, NUL, y compares equal to x, but its terminator at index 3 is then found and the key is
    // refused.
    return std::strcmp(text, expected.c_str()) == 0 &&
           std::memchr(text + expected.size() + 1, '\0', sizeof text - expected.size() - 1) ==
               nullptr;
  }
};

bool IsType(const MessageBuffer& b, std::int32_t value, unsigned char marker) {
  return value != -1 && WalkerOf(b).TypeAt(value) == marker;
}

// previous must be the position found for element i - 1; it is ignored when i is 0, so callers
// start from -1.
std::int32_t Element(const MessageBuffer& b, std::int32_t array, std::int32_t i,
                     std::int32_t previous) {
  return i == 0 ? WalkerOf(b).FirstEntry(array, nullptr)
                : WalkerOf(b).NextEntry(array, previous, nullptr);
}

// The first three entries must be numbers named x, y and z in that order; later ones are not
// looked at. On failure out may already hold the axes before the bad one.
bool Coordinates(const MessageBuffer& b, std::int32_t point, Key& key, double* out) {
  static const char* const kNames[kAxes] = {"x", "y", "z"};
  std::int32_t value = -1;
  for (int axis = 0; axis < kAxes; ++axis) {
    value = axis == 0 ? WalkerOf(b).FirstEntry(point, key.Blank())
                      : WalkerOf(b).NextEntry(point, value, key.Blank());
    if (!IsType(b, value, amf0::kNumber) || !key.Is(kNames[axis])) return false;
    if (!WalkerOf(b).ReadNumber(value, &out[axis])) return false;
  }
  return true;
}

bool Point(const MessageBuffer& b, std::int32_t point, Key& key, double* out) {
  std::int32_t entries = 0;
  return IsType(b, point, amf0::kObject) && WalkerOf(b).EntryCount(point, &entries) &&
         entries >= kAxes && Coordinates(b, point, key, out);
}

}  // namespace

std::int32_t Decode(VolumeRecord* volume, const MessageBuffer* b, HandRecord* hands,
                    std::int32_t* count) {
  // count brings the capacity in and takes the declared number out, so it is read before it is
  // cleared; a negative capacity counts as 0.
  const std::int32_t capacity = *count > 0 ? *count : 0;
  *count = 0;
  if (b == nullptr || b->length <= 4) return 0;
  Key key;
  const std::int32_t hand = WalkerOf(*b).FirstEntry(WalkerOf(*b).RootOffset(), key.Blank());
  if (!IsType(*b, hand, amf0::kObject) || !key.Is("Hand")) return 0;
  static const char* const kArrays[] = {"HandPos", "HandIDs", "HandPosNormalized",
                                        "TrackingVolume"};
  std::int32_t arrays[4];
  for (int i = 0; i < 4; ++i) {
    arrays[i] = i == 0 ? WalkerOf(*b).FirstEntry(hand, key.Blank())
                       : WalkerOf(*b).NextEntry(hand, arrays[i - 1], key.Blank());
    if (!IsType(*b, arrays[i], amf0::kStrictArray) || !key.Is(kArrays[i])) return 0;
  }
  std::int32_t n[3];
  for (int i = 0; i < 3; ++i) {
    if (!WalkerOf(*b).EntryCount(arrays[i], &n[i]) || n[i] <= 0) return 0;
  }
  if (n[1] != n[0] || n[2] != n[0]) return 0;
  *count = n[0];

  std::int32_t written = 0;
  std::int32_t pos = -1;
  std::int32_t id = -1;
  std::int32_t norm = -1;
  // The walk goes on past capacity, so later hands are still checked and the volume is still
  // reached. With room for 2 and 5 good hands declared, *count is 5 and the result 2.
  for (std::int32_t i = 0; i < n[0]; ++i) {
    double p[kAxes];
    double q[kAxes];
    double number = 0;
    pos = Element(*b, arrays[0], i, pos);
    if (!Point(*b, pos, key, p)) return written;
    id = Element(*b, arrays[1], i, id);
    if (!IsType(*b, id, amf0::kNumber)) return written;
    norm = Element(*b, arrays[2], i, norm);
    if (!Point(*b, norm, key, q)) return written;
    if (!WalkerOf(*b).ReadNumber(id, &number)) return written;
    if (written < capacity) {
      hand::StoreHand(hands[written++], HandIdFromNumber(number), p, q);
    }
  }

  if (volume == nullptr) return written;
  VolumeRecord scratch;
  std::int32_t corner = -1;
  for (int j = 0; j < kCorners; ++j) {
    corner = Element(*b, arrays[3], j, corner);
    if (!IsType(*b, corner, amf0::kObject)) return written;
    std::int32_t entries = 0;
    // A corner object with too few entries ends the volume without failing it: if corner 5 is
    // short, corners 0 to 4 keep their values, 5 to 7 become 0 and the volume is stored. A corner
    // of another type, or with a bad coordinate, leaves *volume untouched.
    if (!WalkerOf(*b).EntryCount(corner, &entries) || entries < kAxes) {
      for (int k = j; k < kCorners; ++k) {
        for (double& c : scratch.corners[k]) c = 0.0;
      }
      break;
    }
    if (!Coordinates(*b, corner, key, scratch.corners[j])) return written;
  }
  *volume = scratch;
  return written;
}

}  // namespace orvane::walk
