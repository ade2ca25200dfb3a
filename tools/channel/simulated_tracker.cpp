#include "tools/channel/simulated_tracker.h"

#include <cmath>

namespace orvane::channel::simulated {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Phases a golden-ratio step apart keep any number of hands spread around the
// path.
constexpr double kGoldenFraction = 0.6180339887498949;
constexpr double kCodeScale = 1048576.0;  // 2^20: the code's lowest bit
// A frame number is split into two halves of 16 bits, the high one carried by x and the low one by
// y. Frame 70000 is 1 * 65536 + 4464, so x carries 1 and y carries 4464.
constexpr std::uint32_t kCodeBits = 16;
constexpr std::uint32_t kCodeMask = 0xFFFF;
constexpr double kGridSteps = 1.0 / kGridMm;
constexpr std::uint32_t kCornerXBit = 1;
constexpr std::uint32_t kCornerYBit = 2;
constexpr std::uint32_t kCornerZBit = 4;

// The noise of one coordinate: a hash of frame, hand and axis spread over
// [-1, 1].
double NoiseUnit(std::uint32_t frame, std::int32_t index, std::uint32_t axis) {
  std::uint64_t h = (std::uint64_t{frame} << 32) ^ (static_cast<std::uint64_t>(index) << 8) ^ axis;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  constexpr double kSpan = 9007199254740992.0;  // 2^53
  return static_cast<double>(h >> 11) / kSpan * 2.0 - 1.0;
}

double OnGrid(double value) { return std::floor(value * kGridSteps) / kGridSteps; }

// A code below 2^16 adds less than one grid step, and the sum stays exact.
double WithCode(double onGrid, std::uint32_t code) { return onGrid + code / kCodeScale; }

// The code of a coordinate inside the volume; false for anything else (NaN too).
bool CodeOf(double value, double axisMin, double axisMax, std::uint32_t* code) {
  // Counted in steps of 2^-20 from axisMin, the low 16 bits are the code: a distance of 100 + 5 /
  // 2^20 scales to 104857605, and the mask leaves 5. This needs axisMin at a multiple of 1/16, or
  // its own low bits would shift the code.
  const double scaled = (value - axisMin) * kCodeScale;
  // The range is checked before the cast, as converting a negative or too large double to an
  // integer is undefined.
  if (!(scaled >= 0.0 && scaled <= (axisMax - axisMin) * kCodeScale)) return false;
  *code = static_cast<std::uint32_t>(static_cast<std::uint64_t>(scaled) & kCodeMask);
  return true;
}

double Normalised(double value, double axisMin, double axisMax) {
  return (value - axisMin) / (axisMax - axisMin);
}

// Compares without a tolerance: a position that was rounded on its way does not match.
bool SameHand(const HandRecord& got, const amf0_writer::Hand& want) {
  return got.id == static_cast<std::int32_t>(want.id) && got.posX == want.pos.x &&
         got.posY == want.pos.y && got.posZ == want.pos.z && got.normX == want.norm.x &&
         got.normY == want.norm.y && got.normZ == want.norm.z;
}

}  // namespace

amf0_writer::Point PathAt(double frame, std::int32_t index) {
  const double theta = kTwoPi * std::fmod(frame, kCycleFrames) / kCycleFrames;
  const double phi = kTwoPi * std::fmod(index * kGoldenFraction, 1.0);
  return {kPathCentre.x + kPathAmplitude.x * std::sin(3 * theta + phi),
          kPathCentre.y + kPathAmplitude.y * std::sin(2 * theta + phi),
          kPathCentre.z + kPathAmplitude.z * std::sin(theta + phi)};
}

amf0_writer::Hand FrameHand(std::uint32_t frame, std::int32_t index, double noiseMm) {
  const amf0_writer::Point smooth = PathAt(static_cast<double>(frame % kCycleFrames), index);
  const auto noisy = [&](double value, std::uint32_t axis) {
    return noiseMm == 0.0 ? value : value + noiseMm * NoiseUnit(frame, index, axis);
  };
  amf0_writer::Hand hand;
  hand.id = index + 1;
  hand.pos.x = WithCode(OnGrid(noisy(smooth.x, 0)), frame >> kCodeBits);
  hand.pos.y = WithCode(OnGrid(noisy(smooth.y, 1)), frame & kCodeMask);
  hand.pos.z = OnGrid(noisy(smooth.z, 2));
  hand.norm.x = Normalised(hand.pos.x, kVolumeMin.x, kVolumeMax.x);
  hand.norm.y = Normalised(hand.pos.y, kVolumeMin.y, kVolumeMax.y);
  hand.norm.z = Normalised(hand.pos.z, kVolumeMin.z, kVolumeMax.z);
  return hand;
}

// The blinking hand is present for blink.frames frames, then out for as many: with 30 it shows in
// frames 0 to 29 and is out in 30 to 59. Zero means no blinking and must return before the
// division.
bool HandPresent(std::uint32_t frame, std::int32_t index, const Blink& blink) {
  if (blink.id != index + 1 || blink.frames == 0) return true;
  return (frame / blink.frames) % 2 == 0;
}

std::vector<amf0_writer::Hand> FrameHands(std::uint32_t frame, std::int32_t handCount,
                                          const Blink& blink, double noiseMm) {
  std::vector<amf0_writer::Hand> hands;
  for (std::int32_t i = 0; i < handCount; ++i) {
    if (HandPresent(frame, i, blink)) hands.push_back(FrameHand(frame, i, noiseMm));
  }
  return hands;
}

// Each bit of the index picks the maximum on one axis: corner 5 = 1 + 4 has the maximum x and z
// and the minimum y.
amf0_writer::Corners VolumeCorners() {
  amf0_writer::Corners corners;
  for (std::uint32_t j = 0; j < amf0_writer::kCornerCount; ++j) {
    corners[j] = {(j & kCornerXBit) != 0 ? kVolumeMax.x : kVolumeMin.x,
                  (j & kCornerYBit) != 0 ? kVolumeMax.y : kVolumeMin.y,
                  (j & kCornerZBit) != 0 ? kVolumeMax.z : kVolumeMin.z};
  }
  return corners;
}

amf0_writer::Bytes FramePayload(std::uint32_t frame, std::int32_t handCount, const Blink& blink,
                                double noiseMm) {
  return amf0_writer::HandMessage(FrameHands(frame, handCount, blink, noiseMm), VolumeCorners());
}

bool RecoverFrame(const HandRecord* hands, std::int32_t count, std::uint32_t* frame) {
  if (hands == nullptr || count < 1 || count > kMaxHands) return false;
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  if (!CodeOf(hands[0].posX, kVolumeMin.x, kVolumeMax.x, &high) ||
      !CodeOf(hands[0].posY, kVolumeMin.y, kVolumeMax.y, &low)) {
    return false;
  }
  const std::uint32_t candidate = high << kCodeBits | low;
  // Ids grow through the message: the hands keep their order when one is out.
  std::int32_t lastId = 0;
  // Strictly rising ids from 1 rule out duplicates and keep the index passed to FrameHand from
  // going negative. *frame is written only once all hands match.
  for (std::int32_t i = 0; i < count; ++i) {
    if (hands[i].id <= lastId || hands[i].id > kMaxHands) return false;
    lastId = hands[i].id;
    if (!SameHand(hands[i], FrameHand(candidate, hands[i].id - 1))) return false;
  }
  *frame = candidate;
  return true;
}

// The corners must be equal and in the order VolumeCorners gives them.
bool IsVolume(const VolumeRecord& volume) {
  const amf0_writer::Corners corners = VolumeCorners();
  for (std::size_t j = 0; j < amf0_writer::kCornerCount; ++j) {
    if (volume.corners[j][0] != corners[j].x || volume.corners[j][1] != corners[j].y ||
        volume.corners[j][2] != corners[j].z) {
      return false;
    }
  }
  return true;
}

}  // namespace orvane::channel::simulated
