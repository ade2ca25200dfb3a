// The hands at a requested time, from synthetic frame sequences with exact
// answers; and the stamps' mapping onto our clock against a known truth.
#include "api/frame_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "orvane.h"

namespace orvane::test {
namespace {

// Every frame's post estimate is its stamp's time on our clock, kBaseUs
// at the first stamp, less half a millisecond (the middle of the stamp's
// millisecond), plus how late its look took it: the frame at stamp s
// (milliseconds after the first) stands for time kBaseUs + 1000 s exactly.
constexpr std::uint64_t kBaseUs = 1000000;
constexpr std::uint64_t kHalfMs = 500;
constexpr std::uint32_t kFirstStamp = 70000;

struct Hand {
  std::int32_t id;
  double x;
};

struct Frame {
  std::uint32_t stampMs;  // after the first frame's
  std::uint64_t lateUs;
  std::vector<Hand> hands;
};

struct Ask {
  std::int64_t atUs;   // after kBaseUs
  std::int64_t nowUs;  // after kBaseUs
  bool cleared;
};

struct Want {
  std::int32_t timing;
  std::int32_t held;
  std::int64_t atUs;  // after kBaseUs
  std::int64_t extrapolatedUs;
  std::vector<Hand> hands;
};

struct Case {
  std::string name;
  std::vector<Frame> frames;
  Ask ask;
  Want want;
  std::uint64_t rhythmPeriodUs = 0;
  std::uint32_t firstStamp = kFirstStamp;
};

// Hand 1 at x = its frame's stamp in milliseconds.
std::vector<Frame> Steady(std::initializer_list<std::uint32_t> stamps) {
  std::vector<Frame> frames;
  for (const std::uint32_t stamp : stamps) {
    frames.push_back({stamp, 0, {{1, static_cast<double>(stamp)}}});
  }
  return frames;
}

std::vector<Frame> LateAt(std::vector<Frame> frames, std::size_t index, std::uint64_t lateUs) {
  frames[index].lateUs = lateUs;
  return frames;
}

void Feed(FrameHistory& history, const Case& c) {
  for (const Frame& frame : c.frames) {
    HistoryFrame& slot = history.Incoming();
    slot.declared = static_cast<std::int32_t>(frame.hands.size());
    slot.stored = 0;
    for (const Hand& hand : frame.hands) {
      HandRecord record{};
      record.id = hand.id;
      record.posX = hand.x;
      record.posY = -hand.x;
      record.posZ = 7.0;
      record.normX = hand.x / 64.0;
      slot.hands[slot.stored++] = record;
    }
    slot.volume.corners[0][0] = static_cast<double>(frame.stampMs);
    const std::uint64_t postUs =
        kBaseUs + frame.stampMs * std::uint64_t{1000} - kHalfMs + frame.lateUs;
    history.Commit(c.firstStamp + frame.stampMs, 0, postUs, c.rhythmPeriodUs);
  }
}

// clang-format off
const Case kCases[] = {
    {"steady, between two frames", Steady({0, 10, 20, 30}), {25000, 25000, false},
     {ORVANE_TIMING_INTERPOLATED, 0, 25000, 0, {{1, 25}}}},
    {"steady, at a frame", Steady({0, 10, 20, 30}), {20000, 31000, false},
     {ORVANE_TIMING_MEASURED, 0, 20000, 0, {{1, 20}}}},
    {"steady, past the newest", Steady({0, 10, 20, 30}), {35000, 35000, false},
     {ORVANE_TIMING_EXTRAPOLATED, 0, 35000, 5000, {{1, 35}}}},
    {"steady, extrapolated one period at most", Steady({0, 10, 20, 30}), {50000, 36000, false},
     {ORVANE_TIMING_EXTRAPOLATED, 0, 40000, 10000, {{1, 40}}}},
    {"late posts move nothing", LateAt(LateAt(Steady({0, 10, 20, 30}), 1, 4000), 3, 6000),
     {25000, 37000, false}, {ORVANE_TIMING_INTERPOLATED, 0, 25000, 0, {{1, 25}}}},
    {"a frame missing between two", Steady({0, 10, 20, 40}), {30000, 41000, false},
     {ORVANE_TIMING_HELD, ORVANE_HELD_MISSING_FRAME, 20000, 0, {{1, 20}}}},
    {"a frame missing before the newest", Steady({0, 10, 20, 40}), {45000, 45000, false},
     {ORVANE_TIMING_HELD, ORVANE_HELD_MISSING_FRAME, 40000, 0, {{1, 40}}}},
    {"a hand appears",
     {{0, 0, {{1, 0}}}, {10, 0, {{1, 10}}}, {20, 0, {{1, 20}, {2, 100}}}},
     {15000, 21000, false},
     {ORVANE_TIMING_INTERPOLATED, ORVANE_HELD_NEW_HAND, 15000, 0, {{1, 15}, {2, 100}}}},
    {"a hand leaves",
     {{0, 0, {{1, 0}, {2, 50}}}, {10, 0, {{2, 60}, {1, 10}}}, {20, 0, {{1, 20}}}},
     {15000, 21000, false}, {ORVANE_TIMING_INTERPOLATED, 0, 15000, 0, {{1, 15}}}},
    {"hands matched by id, not place",
     {{0, 0, {{1, 0}, {2, 50}}}, {10, 0, {{2, 60}, {1, 10}}}, {20, 0, {{1, 20}, {2, 70}}}},
     {5000, 21000, false}, {ORVANE_TIMING_INTERPOLATED, 0, 5000, 0, {{2, 55}, {1, 5}}}},
    {"the rate doubles", Steady({0, 10, 20, 30, 35, 40}), {37500, 41000, false},
     {ORVANE_TIMING_INTERPOLATED, 0, 37500, 0, {{1, 37.5}}}},
    {"the rate halves", Steady({0, 5, 10, 15, 20, 30}), {25000, 31000, false},
     {ORVANE_TIMING_HELD, ORVANE_HELD_MISSING_FRAME, 20000, 0, {{1, 20}}}},
    {"a silence", Steady({0, 10, 20, 30}), {35000, 60001, false},
     {ORVANE_TIMING_HELD, ORVANE_HELD_SILENCE, 30000, 0, {{1, 30}}}},
    {"just before a silence", Steady({0, 10, 20, 30}), {35000, 60000, false},
     {ORVANE_TIMING_EXTRAPOLATED, 0, 35000, 5000, {{1, 35}}}},
    {"a silence between two frames", Steady({0, 10, 20, 500}), {100000, 501000, false},
     {ORVANE_TIMING_HELD, ORVANE_HELD_MISSING_FRAME, 20000, 0, {{1, 20}}}},
    {"a clear", Steady({0, 10, 20, 30}), {35000, 35000, true},
     {ORVANE_TIMING_HELD, ORVANE_HELD_CLEARED, 30000, 0, {{1, 30}}}},
    {"interpolated after a clear", Steady({0, 10, 20, 30}), {25000, 35000, true},
     {ORVANE_TIMING_INTERPOLATED, 0, 25000, 0, {{1, 25}}}},
    {"the rate unknown", Steady({0, 10}), {5000, 11000, false},
     {ORVANE_TIMING_HELD, ORVANE_HELD_RATE_UNKNOWN, 0, 0, {{1, 0}}}},
    {"the rate unknown past the newest", Steady({0, 10}), {15000, 15000, false},
     {ORVANE_TIMING_HELD, ORVANE_HELD_RATE_UNKNOWN, 10000, 0, {{1, 10}}}},
    {"the rate from the wait's rhythm", Steady({0, 10}), {5000, 11000, false},
     {ORVANE_TIMING_INTERPOLATED, 0, 5000, 0, {{1, 5}}}, 10000},
    {"the wait's rhythm, finer than the stamps", Steady({0, 8, 16, 24}), {40000, 25000, false},
     {ORVANE_TIMING_EXTRAPOLATED, 0, 32500, 8500, {{1, 32.5}}}, 8500},
    {"a rhythm longer than the stamps allow", Steady({0, 8, 16, 24}), {40000, 25000, false},
     {ORVANE_TIMING_EXTRAPOLATED, 0, 32000, 8000, {{1, 32}}}, 9500},
    {"a frame missing among the first three", Steady({0, 10, 30}), {35000, 35000, false},
     {ORVANE_TIMING_HELD, ORVANE_HELD_MISSING_FRAME, 30000, 0, {{1, 30}}}},
    {"before the oldest frame kept", Steady({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}),
     {5000, 91000, false}, {ORVANE_TIMING_HELD, ORVANE_HELD_TOO_OLD, 20000, 0, {{1, 20}}}},
    {"after the history wrapped", Steady({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}),
     {85000, 91000, false}, {ORVANE_TIMING_INTERPOLATED, 0, 85000, 0, {{1, 85}}}},
    {"stamps wrap past 2^32", Steady({0, 10, 20, 30}), {15000, 31000, false},
     {ORVANE_TIMING_INTERPOLATED, 0, 15000, 0, {{1, 15}}}, 0, 0xFFFFFFF0u},
    {"a frame without hands", {{0, 0, {{1, 0}}}, {10, 0, {{1, 10}}}, {20, 0, {}}},
     {15000, 21000, false}, {ORVANE_TIMING_INTERPOLATED, 0, 15000, 0, {}}},
};
// clang-format on

TEST(FrameHistory, GivesTheExactHandsOfEachSequence) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameHistory history;
    Feed(history, c);
    HandRecord hands[4] = {};
    VolumeRecord volume{};
    const FrameAt at = history.At(kBaseUs + static_cast<std::uint64_t>(c.ask.atUs),
                                  kBaseUs + static_cast<std::uint64_t>(c.ask.nowUs), c.ask.cleared,
                                  hands, 4, &volume);
    EXPECT_EQ(at.timing, c.want.timing);
    EXPECT_EQ(at.held, c.want.held);
    EXPECT_EQ(at.atUs, kBaseUs + static_cast<std::uint64_t>(c.want.atUs));
    EXPECT_EQ(at.extrapolatedUs, c.want.extrapolatedUs);
    ASSERT_EQ(at.written, static_cast<std::int32_t>(c.want.hands.size()));
    EXPECT_EQ(at.declared, at.written);
    for (std::size_t i = 0; i < c.want.hands.size(); ++i) {
      EXPECT_EQ(hands[i].id, c.want.hands[i].id) << i;
      EXPECT_EQ(hands[i].posX, c.want.hands[i].x) << i;
      EXPECT_EQ(hands[i].posY, -c.want.hands[i].x) << i;
      EXPECT_EQ(hands[i].posZ, 7.0) << i;
      EXPECT_EQ(hands[i].normX, c.want.hands[i].x / 64.0) << i;
    }
  }
}

TEST(FrameHistory, HandsTheVolumeOfTheFrameWhoseHandsItGivesAndKeepsTheCountRule) {
  FrameHistory history;
  Case c{"two hands",
         {{0, 0, {{1, 0}, {2, 5}}}, {10, 0, {{1, 10}, {2, 15}}}, {20, 0, {{1, 20}, {2, 25}}}},
         {},
         {}};
  Feed(history, c);
  HandRecord hand{};
  VolumeRecord volume{};
  const FrameAt between = history.At(kBaseUs + 5000, kBaseUs + 21000, false, &hand, 1, &volume);
  EXPECT_EQ(between.written, 1);
  EXPECT_EQ(between.declared, 2);
  EXPECT_EQ(hand.posX, 5.0);
  EXPECT_EQ(volume.corners[0][0], 10.0);  // the later frame's
  const FrameAt none = history.At(kBaseUs + 5000, kBaseUs + 21000, false, nullptr, 0, nullptr);
  EXPECT_EQ(none.written, 0);
  EXPECT_EQ(none.declared, 2);
}

TEST(FrameHistory, BeginsAnewWhenTheStampsGoBack) {
  FrameHistory history;
  Feed(history, Case{"", Steady({0, 10, 20, 30}), {}, {}});
  HistoryFrame& slot = history.Incoming();
  slot.stored = 0;
  history.Commit(kFirstStamp + 5, 0, kBaseUs + 40000, 0);
  EXPECT_EQ(history.Count(), 1);
  const FrameAt at = history.At(kBaseUs + 50000, kBaseUs + 50000, false, nullptr, 0, nullptr);
  EXPECT_EQ(at.held, ORVANE_HELD_RATE_UNKNOWN);
}

TEST(FrameHistory, AnEmptyHistoryHandsNothing) {
  FrameHistory history;
  HandRecord hand{};
  const FrameAt at = history.At(kBaseUs, kBaseUs, false, &hand, 1, nullptr);
  EXPECT_EQ(at.written, 0);
  EXPECT_EQ(at.declared, 0);
  EXPECT_EQ(at.atUs, 0u);
}

// The poster's clock: a tracker at `hz` on a clock that runs `drift` slower
// than ours, its stamps whole milliseconds of that clock. A reader looks every
// lookUs (from a phase of its own) and takes each post at its first look
// after it; with `bounded`, the look before that one bounds the post from
// below. Without looks (lookUs 0) each post is taken up to lateUs after it
// (the same pseudo-random spread each run).
struct Poster {
  double hz;
  double drift;
  std::uint64_t lateUs;
  double lookUs = 0.0;
  bool bounded = false;
  std::uint32_t random = 12345;

  double PostUs(double fromUs, int k) const { return fromUs + k * 1e6 / hz; }
  std::uint32_t StampOf(double postUs) const {
    return static_cast<std::uint32_t>(std::floor(postUs * (1.0 - drift) / 1000.0));
  }
  std::uint64_t Late() {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % (lateUs + 1);
  }
  // The post's bounds: the look before the one that takes it (0 unknown),
  // and that one.
  void Bounds(double postUs, std::uint64_t& earliestUs, std::uint64_t& latestUs) {
    if (lookUs == 0.0) {
      earliestUs = 0;
      latestUs = static_cast<std::uint64_t>(postUs) + Late();
      return;
    }
    constexpr double kPhaseUs = 1234.5;
    const double takenUs = kPhaseUs + std::ceil((postUs - kPhaseUs) / lookUs) * lookUs;
    earliestUs = bounded ? static_cast<std::uint64_t>(takenUs - lookUs) : 0;
    latestUs = static_cast<std::uint64_t>(takenUs);
  }
};

// After `frames` posts of each poster in turn, every stamp's time lies
// within boundUs of its post's true time, from the second half of each on.
void ExpectMapped(std::vector<Poster> posters, int frames, double boundUs, double driftBound) {
  StampClock clock;
  double startUs = 5e6;
  for (Poster& poster : posters) {
    for (int k = 0; k < frames; ++k) {
      const double postUs = poster.PostUs(startUs, k);
      const std::uint32_t stamp = poster.StampOf(postUs);
      std::uint64_t earliestUs = 0;
      std::uint64_t latestUs = 0;
      poster.Bounds(postUs, earliestUs, latestUs);
      ASSERT_TRUE(clock.Add(stamp, earliestUs, latestUs));
      if (k < frames / 2) continue;
      const double mappedUs = static_cast<double>(clock.TimeOf(clock.StampUs(stamp)));
      EXPECT_NEAR(mappedUs, postUs, boundUs) << poster.hz << " Hz, frame " << k;
    }
    EXPECT_NEAR(clock.Drift(), poster.drift, driftBound) << poster.hz << " Hz";
    startUs = poster.PostUs(startUs, frames);
  }
}

TEST(StampClock, MapsStampsOntoOurClockThroughLateLooksDriftAndRateChanges) {
  // Looks up to 8 ms late (a caller that draws at 120 Hz and never waits).
  ExpectMapped({{60.0, 0.0, 8000}}, 600, 1100.0, 20e-6);
  // A poster's clock 50 ppm slow, then the tracker at 120 Hz and 30 Hz.
  ExpectMapped({{60.0, 50e-6, 3000}, {120.0, 50e-6, 3000}, {30.0, 50e-6, 3000}}, 600, 1100.0,
               20e-6);
}

// A reader at 144 Hz locked in phase with a 60 Hz or 120 Hz tracker takes its
// posts at only five lateness values, a fifth of its period (1.39 ms) apart:
// the receipts alone leave the offset off by up to the smallest of them and
// half a millisecond; the looks before them bound it from below too, to
// within a fifth of the period and the stamps' millisecond.
TEST(StampClock, TheLookBeforeATakeBoundsThePostFromBelow) {
  const double lookUs = 1e6 / 144;
  ExpectMapped({{60.0, 0.0, 0, lookUs, false}, {120.0, 0.0, 0, lookUs, false}}, 600, 1900.0, 20e-6);
  ExpectMapped({{60.0, 0.0, 0, lookUs, true}, {120.0, 0.0, 0, lookUs, true}}, 600, 1050.0, 20e-6);
}

}  // namespace
}  // namespace orvane::test
