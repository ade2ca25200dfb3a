// The simulated tracker's frames: what the library decodes from them is exactly
// what the frame function gives, and a frame mixed from two posts is told apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "hand/hand_message.h"
#include "tests/channel/frame_check.h"
#include "tools/channel/simulated_tracker.h"
#include "wire_kit/amf0_writer.h"

namespace orvane::test {
namespace {

// Builds the expected record through hand::StoreHand, so the tests need not repeat how a position
// is laid out in a record. The record starts zeroed, so a field StoreHand leaves alone still has a
// known value.
HandRecord Record(const amf0_writer::Hand& hand) {
  HandRecord record{};
  hand::StoreHand(record, static_cast<std::int32_t>(hand.id), {hand.pos.x, hand.pos.y, hand.pos.z},
                  {hand.norm.x, hand.norm.y, hand.norm.z});
  return record;
}

// Keeps the order of FrameHands, so index i here stands against index i of a decoded frame in
// which no hand is left out.
std::vector<HandRecord> Records(std::uint32_t frame, std::int32_t count) {
  std::vector<HandRecord> records;
  for (const amf0_writer::Hand& hand : channel::simulated::FrameHands(frame, count))
    records.push_back(Record(hand));
  return records;
}

// Exact equality, field by field: decoding must give back the same doubles, without a tolerance. A
// NaN in either record makes them differ, and padding bytes play no part.
bool SameRecord(const HandRecord& a, const HandRecord& b) {
  return a.id == b.id && a.posX == b.posX && a.posY == b.posY && a.posZ == b.posZ &&
         a.normX == b.normX && a.normY == b.normY && a.normZ == b.normZ;
}

struct FrameCase {
  std::uint32_t frame;
  std::int32_t hands;
};

class SimulatedFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SimulatedFrameTest, DecodesToTheFrameFunctionAndBackToItsNumber) {
  const FrameCase c = GetParam();
  const Decoded decoded = Decode(channel::simulated::FramePayload(c.frame, c.hands));
  ASSERT_TRUE(decoded.loaded);
  // Decode cuts hands down to written, so this has to end the test before the loop below indexes
  // up to c.hands.
  ASSERT_EQ(decoded.written, c.hands);
  ASSERT_EQ(decoded.count, c.hands);
  const std::vector<HandRecord> expected = Records(c.frame, c.hands);
  for (std::int32_t i = 0; i < c.hands; ++i) {
    const auto at = static_cast<std::size_t>(i);
    EXPECT_TRUE(SameRecord(decoded.hands[at], expected[at])) << "hand " << i;
    // Ids count from 1: index 0 holds hand 1.
    EXPECT_EQ(decoded.hands[at].id, i + 1);
  }
  EXPECT_TRUE(channel::simulated::IsVolume(decoded.volume));
  std::uint32_t recovered = 0;
  ASSERT_TRUE(channel::simulated::RecoverFrame(decoded.hands.data(), decoded.written, &recovered));
  EXPECT_EQ(recovered, c.frame);
}

// Both halves of the frame number, the cycle's edges and the largest number.
INSTANTIATE_TEST_SUITE_P(Frames, SimulatedFrameTest,
                         ::testing::Values(FrameCase{0, 1}, FrameCase{1, 2}, FrameCase{599, 2},
                                           FrameCase{600, 5}, FrameCase{0xFFFF, 3},
                                           FrameCase{0x10000, 3}, FrameCase{123456789, 64},
                                           FrameCase{0xFFFFFFFF, 7}));

TEST(SimulatedFrame, WithoutHandsTheLibraryRefusesItAndNoNumberIsRecovered) {
  const Decoded decoded = Decode(channel::simulated::FramePayload(42, 0));
  EXPECT_EQ(decoded.written, 0);
  EXPECT_EQ(decoded.count, 0);
  // The 7 is a marker: finding it unchanged afterwards shows that a failed RecoverFrame leaves its
  // output alone.
  std::uint32_t recovered = 7;
  EXPECT_FALSE(channel::simulated::RecoverFrame(nullptr, 0, &recovered));
  EXPECT_EQ(recovered, 7u);
}

// Each case bends a whole frame (1000, three hands) the way a torn read would.
struct TornCase {
  const char* what;
  void (*bend)(std::vector<HandRecord>& hands);
};

// Lambdas without captures convert to the plain function pointer in TornCase. Each one changes the
// records in place; the test builds Records(1000, 3) anew for every case, so one bend does not
// carry into the next.
const TornCase kTornCases[] = {
    {"hand 1 from the next frame", [](std::vector<HandRecord>& h) { h[1] = Records(1001, 3)[1]; }},
    {"hand 0 from the next frame", [](std::vector<HandRecord>& h) { h[0] = Records(1001, 3)[0]; }},
    {"one normalised axis from the next frame",
     [](std::vector<HandRecord>& h) { h[2].normX = Records(1001, 3)[2].normX; }},
    {"z from the frame before",
     [](std::vector<HandRecord>& h) { h[0].posZ = Records(999, 3)[0].posZ; }},
    {"ids swapped", [](std::vector<HandRecord>& h) { std::swap(h[0].id, h[1].id); }},
    {"hands in another order", [](std::vector<HandRecord>& h) { std::swap(h[0], h[2]); }},
    {"x not a number",
     [](std::vector<HandRecord>& h) { h[0].posX = std::numeric_limits<double>::quiet_NaN(); }},
    {"x outside the volume", [](std::vector<HandRecord>& h) { h[0].posX = -1.0e300; }},
};

// --blink 2 with 3 frames in, 3 out: hand 2 is gone from frames 3 to 5 and 9
// to 11, the others keep their numbers; every frame still recovers.
TEST(SimulatedFrame, ABlinkingHandComesAndGoesByTheFrameNumber) {
  const channel::simulated::Blink blink{2, 3};
  for (std::uint32_t frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(frame);
    // Integer division groups the frames by three: frame 4 gives 4 / 3 = 1, which is odd, so hand
    // 2 is out; frame 7 gives 2, so it is back.
    const bool in = frame / 3 % 2 == 0;
    const Decoded decoded = Decode(channel::simulated::FramePayload(frame, 3, blink));
    ASSERT_TRUE(decoded.loaded);
    ASSERT_EQ(decoded.written, in ? 3 : 2);
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < decoded.written; ++i)
      ids.push_back(decoded.hands[static_cast<std::size_t>(i)].id);
    // Hand 3 keeps id 3 while hand 2 is away, so here an id is not simply the index plus one.
    EXPECT_EQ(ids, in ? (std::vector<std::int32_t>{1, 2, 3}) : (std::vector<std::int32_t>{1, 3}));
    // The same frame without blinking. Hand 3 is the last record either way, at index 2 of three
    // or index 1 of two, and must equal all[2] even when its index has moved.
    const std::vector<HandRecord> all = Records(frame, 3);
    EXPECT_TRUE(SameRecord(decoded.hands[static_cast<std::size_t>(decoded.written - 1)], all[2]))
        << "hand 3 as ever";
    std::uint32_t recovered = 0;
    ASSERT_TRUE(
        channel::simulated::RecoverFrame(decoded.hands.data(), decoded.written, &recovered));
    EXPECT_EQ(recovered, frame);
  }
  // The only hand blinking out leaves a frame without hands, which the library refuses.
  EXPECT_EQ(Decode(channel::simulated::FramePayload(1, 1, {1, 1})).count, 0);
}

TEST(SimulatedFrame, TornFramesAreNotRecovered) {
  for (const TornCase& c : kTornCases) {
    std::vector<HandRecord> hands = Records(1000, 3);
    std::uint32_t recovered = 0;
    // The unbent frame must recover first; otherwise a refusal below could have a cause other than
    // the bend.
    ASSERT_TRUE(channel::simulated::RecoverFrame(hands.data(), 3, &recovered));
    c.bend(hands);
    EXPECT_FALSE(channel::simulated::RecoverFrame(hands.data(), 3, &recovered)) << c.what;
  }
}

// Over one whole cycle, every hand stays inside the volume, its normalised
// position is taken against the volume, and it moves by small steps only.
TEST(SimulatedFrame, HandsMoveSmoothlyInsideTheVolume) {
  // Limits the move along one axis between neighbouring frames, not the distance in space.
  constexpr double kMaxStepMm = 8.0;
  const double lo[] = {channel::simulated::kVolumeMin.x, channel::simulated::kVolumeMin.y,
                       channel::simulated::kVolumeMin.z};
  const double hi[] = {channel::simulated::kVolumeMax.x, channel::simulated::kVolumeMax.y,
                       channel::simulated::kVolumeMax.z};
  int faults = 0;
  for (std::int32_t i = 0; i < channel::simulated::kMaxHands; ++i) {
    // Starts from the cycle's last frame, so frame 0 is compared across the wrap and a jump where
    // the cycle repeats is caught too.
    amf0_writer::Hand before =
        channel::simulated::FrameHand(channel::simulated::kCycleFrames - 1, i);
    for (std::uint32_t frame = 0;
         frame < static_cast<std::uint32_t>(channel::simulated::kCycleFrames); ++frame) {
      const amf0_writer::Hand hand = channel::simulated::FrameHand(frame, i);
      const double pos[] = {hand.pos.x, hand.pos.y, hand.pos.z};
      const double norm[] = {hand.norm.x, hand.norm.y, hand.norm.z};
      const double last[] = {before.pos.x, before.pos.y, before.pos.z};
      for (int axis = 0; axis < 3; ++axis) {
        // Strict bounds: a hand exactly on a face of the volume fails, in line with the demand
        // below that norm lies strictly between 0 and 1.
        const bool inside = pos[axis] > lo[axis] && pos[axis] < hi[axis];
        // The position as a share of the axis: with bounds of -100 and 300, say, a position of 0
        // gives 100 / 400 = 0.25.
        const double expectedNorm = (pos[axis] - lo[axis]) / (hi[axis] - lo[axis]);
        const bool normalised =
            std::fabs(norm[axis] - expectedNorm) < 1e-12 && norm[axis] > 0.0 && norm[axis] < 1.0;
        const bool smooth = std::fabs(pos[axis] - last[axis]) < kMaxStepMm;
        if (!(inside && normalised && smooth)) {
          ADD_FAILURE() << "hand " << i << " frame " << frame << " axis " << axis << " pos "
                        << pos[axis] << " norm " << norm[axis] << " before " << last[axis];
          // Gives up at the sixth fault, so one wrong formula does not flood the log with a
          // message per hand, frame and axis.
          if (++faults > 5) return;
        }
      }
      before = hand;
    }
  }
}

// The order documented for readers: bit 0 of the index picks x's end of the
// box, bit 1 y's, bit 2 z's; so all eight corners differ.
TEST(SimulatedFrame, CornersSpanTheBoxInBitOrder) {
  const amf0_writer::Corners corners = channel::simulated::VolumeCorners();
  // For example, j = 5 is binary 101: largest x, smallest y, largest z.
  for (std::size_t j = 0; j < corners.size(); ++j) {
    EXPECT_EQ(corners[j].x,
              (j & 1) ? channel::simulated::kVolumeMax.x : channel::simulated::kVolumeMin.x)
        << j;
    EXPECT_EQ(corners[j].y,
              (j & 2) ? channel::simulated::kVolumeMax.y : channel::simulated::kVolumeMin.y)
        << j;
    EXPECT_EQ(corners[j].z,
              (j & 4) ? channel::simulated::kVolumeMax.z : channel::simulated::kVolumeMin.z)
        << j;
  }
}

// The path is the frames' truth: a frame lies on it to within the grid, and
// with noise to within the noise and the grid, spread over both signs; the
// same frame has the same noise every time.
TEST(SimulatedFrame, LiesOnItsAnalyticPathWithinItsNoise) {
  constexpr double kNoiseMm = 2.0;
  const double grid = channel::simulated::kGridMm;
  for (const double noise : {0.0, kNoiseMm}) {
    double lowest = 0.0;
    double highest = 0.0;
    for (std::uint32_t frame = 0; frame < 1200; frame += 7) {
      for (std::int32_t i = 0; i < 3; ++i) {
        const amf0_writer::Hand hand = channel::simulated::FrameHand(frame, i, noise);
        const amf0_writer::Point truth = channel::simulated::PathAt(frame, i);
        const double off = hand.pos.z - truth.z;
        EXPECT_LE(off, noise + 1e-9) << frame;
        EXPECT_GT(off, -noise - grid) << frame;
        lowest = off < lowest ? off : lowest;
        highest = off > highest ? off : highest;
        EXPECT_EQ(hand.pos.x, channel::simulated::FrameHand(frame, i, noise).pos.x);
      }
    }
    if (noise > 0.0) {
      EXPECT_LT(lowest, -noise / 2) << "noise";
      EXPECT_GT(highest, noise / 2) << "noise";
    }
  }
  // Between frames the path goes on smoothly: half a frame on, halfway
  // along (to within the curvature of one frame's step).
  const amf0_writer::Point a = channel::simulated::PathAt(10.0, 0);
  const amf0_writer::Point b = channel::simulated::PathAt(11.0, 0);
  const amf0_writer::Point mid = channel::simulated::PathAt(10.5, 0);
  EXPECT_NEAR(mid.x, (a.x + b.x) / 2, 0.05);
}

}  // namespace
}  // namespace orvane::test
