// The pacing of a wait's looks, on look and frame times of its own: no channel.
#include "api/look_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvane::test {
namespace {

constexpr std::uint64_t kStartUs = 5000000;
// Each frame is posted right after a look that found nothing, and taken by
// the next look, this long after the post.
constexpr std::uint64_t kBeforePostUs = 50;
constexpr std::uint64_t kTakenAfterUs = 300;

std::uint64_t PostTime(std::uint64_t periodUs, std::uint64_t n) { return kStartUs + n * periodUs; }

void LookAroundPost(LookSchedule& schedule, std::uint64_t n, std::uint64_t postUs) {
  schedule.Looked(n - 1, postUs, postUs - kBeforePostUs);
  schedule.Looked(n, postUs + kTakenAfterUs, postUs + kTakenAfterUs + 10);
}

LookSchedule AfterSteadyFrames(std::uint64_t periodUs, std::uint64_t count) {
  LookSchedule schedule;
  for (std::uint64_t n = 1; n <= count; ++n) LookAroundPost(schedule, n, PostTime(periodUs, n));
  return schedule;
}

TEST(LookScheduleTest, WithoutAPeriodItLooksAtThePlainInterval) {
  LookSchedule schedule;
  EXPECT_EQ(schedule.DelayUs(kStartUs), kLookIntervalUs);
  LookAroundPost(schedule, 1, kStartUs);
  EXPECT_EQ(schedule.PeriodUs(), 0u) << "one frame gives no period";
  EXPECT_EQ(schedule.DelayUs(kStartUs + kTakenAfterUs), kLookIntervalUs);
}

TEST(LookScheduleTest, ASteadyTrackerIsSleptThroughUntilShortlyBeforeItsNextFrame) {
  struct Case {
    std::uint64_t periodUs;
    std::uint64_t intervalUs;  // the looks around the next frame
  };
  const Case cases[] = {{16667, kNearFrameIntervalUs},
                        {4000, kNearFrameIntervalUs},
                        {1000, 250},
                        {500, kMinLookIntervalUs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.periodUs);
    LookSchedule schedule = AfterSteadyFrames(c.periodUs, 10);
    EXPECT_EQ(schedule.PeriodUs(), c.periodUs) << "measured from the looks before the posts";
    const std::uint64_t taken = PostTime(c.periodUs, 10) + kTakenAfterUs + 10;
    const std::uint64_t next = PostTime(c.periodUs, 11);
    // Right after a frame: one sleep that ends before the next is due.
    const std::uint64_t delay = schedule.DelayUs(taken);
    EXPECT_LT(taken + delay, next - kBeforePostUs);
    if (c.periodUs > 4 * c.intervalUs) {
      EXPECT_GT(taken + delay, next - 2 * c.intervalUs) << "no look spent long before the frame";
    }
    // From just before it is due, and past it: looks at the interval.
    EXPECT_EQ(schedule.DelayUs(next - kBeforePostUs + 1), c.intervalUs);
    EXPECT_EQ(schedule.DelayUs(next + 1), c.intervalUs);
  }
}

TEST(LookScheduleTest, ASilentTrackerIsLookedAtThePlainInterval) {
  LookSchedule schedule = AfterSteadyFrames(1000, 10);
  const std::uint64_t last = PostTime(1000, 10);
  EXPECT_EQ(schedule.DelayUs(last + 1500), 250u);
  EXPECT_EQ(schedule.DelayUs(last + 10000), kLookIntervalUs);
}

TEST(LookScheduleTest, ALateFrameRaisesThePeriodByLittleAnEarlyOneLowersItAtOnce) {
  LookSchedule schedule = AfterSteadyFrames(16000, 5);
  std::uint64_t at = PostTime(16000, 5);
  LookAroundPost(schedule, 6, at += 32000);  // one frame missed or late
  EXPECT_GT(schedule.PeriodUs(), 16000u);
  EXPECT_LE(schedule.PeriodUs(), 20000u);
  LookAroundPost(schedule, 7, at += 10000);
  EXPECT_EQ(schedule.PeriodUs(), 10000u);
  // Two frames between two looks share the gap.
  const std::uint64_t ninth = at + 2 * 9000;
  schedule.Looked(7, at + kTakenAfterUs, ninth - kBeforePostUs);
  schedule.Looked(9, ninth + kTakenAfterUs, ninth + kTakenAfterUs);
  EXPECT_EQ(schedule.PeriodUs(), 9000u);
}

TEST(LookScheduleTest, AFrameAtTheLookAfterAQuietSleepHalvesThePeriod) {
  LookSchedule schedule = AfterSteadyFrames(16000, 5);
  const std::uint64_t taken = PostTime(16000, 5) + kTakenAfterUs + 10;
  const std::uint64_t quiet = schedule.DelayUs(taken);
  ASSERT_GT(quiet, kNearFrameIntervalUs);
  // The tracker sped up to 4 ms: its next frames came during the sleep.
  const std::uint64_t look = taken + quiet;
  schedule.Looked(7, look, look + 10);
  EXPECT_EQ(schedule.PeriodUs(), 8000u);
  // A look that finds nothing after a fine delay changes nothing.
  schedule.DelayUs(look + 10);
  schedule.Looked(7, look, look + 600);
  EXPECT_EQ(schedule.PeriodUs(), 8000u);
}

TEST(LookScheduleTest, APauseOrANewStartIsNoPeriod) {
  LookSchedule schedule = AfterSteadyFrames(16000, 5);
  LookAroundPost(schedule, 6, PostTime(16000, 5) + 2000000);  // a two-second pause
  EXPECT_EQ(schedule.PeriodUs(), 16000u);
  // Sequences and times start again (a new start): no gap is measured across.
  LookAroundPost(schedule, 1, kStartUs);
  LookAroundPost(schedule, 2, kStartUs + 16000);
  EXPECT_EQ(schedule.PeriodUs(), 16000u);
}

}  // namespace
}  // namespace orvane::test
