// The simulated tracker's frames. Every number of a frame derives from its frame
// number alone, so a reader that decodes a frame can check it against this
// function and tell a whole frame from one torn between two posts.
//
// Frame f, hand i (0 <= i < kMaxHands; hand i is the same whatever the hand
// count, and its id is i + 1):
//   θ = 2π (f mod kCycleFrames) / kCycleFrames,  φ = 2π frac(i · 0.618…)
//   smooth.x = kPathCentre.x + kPathAmplitude.x · sin(3θ + φ)
//   smooth.y = kPathCentre.y + kPathAmplitude.y · sin(2θ + φ)
//   smooth.z = kPathCentre.z + kPathAmplitude.z · sin(θ + φ)
//   pos = each axis of smooth rounded down to kGridMm (1/16 mm), then
//         pos.x += (f >> 16) / 2^20 and pos.y += (f & 0xFFFF) / 2^20:
//         the frame number rides in the bits below the grid, where it moves a
//         hand by less than one grid step; every pos is exact in a double.
//   norm = (pos - kVolumeMin) / (kVolumeMax - kVolumeMin), per axis.
// The tracking volume is the box kVolumeMin..kVolumeMax; corner j has x at the
// box's max when bit 0 of j is set, else at its min; y likewise with bit 1, z
// with bit 2.
// With noise (Noise, in mm), smooth moves on each axis by a value of
// [-mm, mm] drawn from the frame number, the hand and the axis alone, before
// the rounding: such frames carry their code still but RecoverFrame, which
// knows no noise, does not check them.
// The path itself is analytic: PathAt gives smooth at any frame number, whole
// or not (the time since the simulator's first frame times its rate), the
// truth that a consumer's hands at a time are measured against.
// A blinking hand (Blink) comes and goes: it is in frames 0 .. n-1, out of
// n .. 2n-1, in again from 2n, and so on (n = Blink::frames); the other hands
// keep their places in the message's order.
#ifndef ORVANE_TOOLS_CHANNEL_SIMULATED_TRACKER_H
#define ORVANE_TOOLS_CHANNEL_SIMULATED_TRACKER_H

#include <cstdint>
#include <vector>

#include "orvane.h"
#include "wire_kit/amf0_writer.h"

namespace orvane::channel::simulated {

constexpr std::int32_t kMaxHands = 64;
constexpr std::int32_t kCycleFrames = 600;
constexpr double kGridMm = 1.0 / 16.0;

constexpr amf0_writer::Point kVolumeMin = {-300.0, 0.0, -200.0};
constexpr amf0_writer::Point kVolumeMax = {300.0, 400.0, 200.0};
constexpr amf0_writer::Point kPathCentre = {0.0, 200.0, 0.0};
constexpr amf0_writer::Point kPathAmplitude = {200.0, 120.0, 120.0};

// The hand that comes and goes: its id (0: none does) and the frames it stays
// in, then out; frames at least 1.
struct Blink {
  std::int32_t id = 0;
  std::uint32_t frames = 1;
};

// The largest noise a simulator adds, in mm.
constexpr double kMaxNoiseMm = 50.0;

// Where hand `index` is at frame number `frame` (not rounded); index below
// kMaxHands.
amf0_writer::Point PathAt(double frame, std::int32_t index);
// Hand `index` of frame `frame`; index below kMaxHands; noiseMm from 0 to
// kMaxNoiseMm.
amf0_writer::Hand FrameHand(std::uint32_t frame, std::int32_t index, double noiseMm = 0.0);
// Whether hand `index` is in frame `frame`.
bool HandPresent(std::uint32_t frame, std::int32_t index, const Blink& blink);
// Hands 0 .. handCount - 1 of the frame that are present; handCount from 0 to
// kMaxHands.
std::vector<amf0_writer::Hand> FrameHands(std::uint32_t frame, std::int32_t handCount,
                                          const Blink& blink = {}, double noiseMm = 0.0);
amf0_writer::Corners VolumeCorners();
// The frame's whole hand message, as the simulator posts it.
amf0_writer::Bytes FramePayload(std::uint32_t frame, std::int32_t handCount,
                                const Blink& blink = {}, double noiseMm = 0.0);

// The frame number that hands 0 .. count - 1 all belong to, each hand checked
// against the hand of its id (so a frame with a blinking hand out checks too).
// False when count is not from 1 to kMaxHands, the ids do not grow from 1 to
// at most kMaxHands, or any number differs from that frame's (a torn or a foreign
// frame). A frame without hands carries no frame number.
bool RecoverFrame(const HandRecord* hands, std::int32_t count, std::uint32_t* frame);
bool IsVolume(const VolumeRecord& volume);

}  // namespace orvane::channel::simulated

#endif
