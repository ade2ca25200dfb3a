// The pacing of a wait's looks against synthetic trackers: no channel, no
// clock. A simulated wait looks at the times the schedule asks for; each look
// takes the latest post made before it, as a look of the channel does.
#include "api/look_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::test {
namespace {

constexpr std::uint64_t kStartUs = 5000000;
// A look holds the channel this long.
constexpr std::uint64_t kLookUs = 10;
constexpr std::uint64_t kLateUs = 3000;

constexpr std::uint64_t kNeverTaken = UINT64_MAX;

struct Outcome {
  std::vector<std::uint64_t> latencyUs;  // per post: its take minus its time
  std::uint64_t looks = 0;
};

// Runs a wait over the posts (ascending times) until the last is taken or
// endUs; every sleep lasts what the schedule asked for.
Outcome Simulate(LookSchedule& schedule, const std::vector<std::uint64_t>& posts,
                 std::uint64_t endUs) {
  Outcome outcome;
  outcome.latencyUs.assign(posts.size(), kNeverTaken);
  std::uint64_t sequence = 0;
  std::uint64_t received = 0;
  std::size_t next = 0;  // the first post not yet made at the last look
  std::uint64_t now = posts.empty() ? kStartUs : posts.front() - 1000;
  while (now < endUs && (posts.empty() || outcome.latencyUs.back() == kNeverTaken)) {
    ++outcome.looks;
    std::size_t made = next;
    while (made < posts.size() && posts[made] <= now) ++made;
    if (made > next) {
      // Posts replaced before this look are never taken.
      ++sequence;
      received = now;
      outcome.latencyUs[made - 1] = now - posts[made - 1];
      next = made;
    }
    const std::uint64_t lookEnd = now + kLookUs;
    now = lookEnd + schedule.AfterLook(sequence, received, lookEnd, endUs - lookEnd);
  }
  return outcome;
}

std::vector<std::uint64_t> Steady(std::uint64_t periodUs, std::uint64_t count,
                                  std::uint64_t fromUs = kStartUs) {
  std::vector<std::uint64_t> posts;
  for (std::uint64_t n = 0; n < count; ++n) posts.push_back(fromUs + n * periodUs);
  return posts;
}

std::uint64_t EndOf(const std::vector<std::uint64_t>& posts) { return posts.back() + 100000; }

// The period learnt is the tracker's, within 1 %. A tracker at 1 ms or faster
// is first measured by looks as coarse as its period, so half of it is
// learnt as well: every post still lies on that rhythm, which only looks
// twice per post.
void ExpectPeriod(const LookSchedule& schedule, std::uint64_t periodUs) {
  const auto learnt = static_cast<double>(schedule.PeriodUs());
  const auto tracker = static_cast<double>(periodUs);
  const double within = tracker / 100.0;
  if (periodUs <= kLookIntervalUs && std::abs(learnt - tracker / 2) <= within / 2) return;
  EXPECT_NEAR(learnt, tracker, within);
}

// The worst latency of the posts from `from` on that are not marked.
std::uint64_t WorstFrom(const Outcome& outcome, std::size_t from,
                        const std::vector<bool>& skip = {}) {
  std::uint64_t worst = 0;
  for (std::size_t i = from; i < outcome.latencyUs.size(); ++i) {
    if (i < skip.size() && skip[i]) continue;
    EXPECT_NE(outcome.latencyUs[i], kNeverTaken) << "post " << i << " never taken";
    if (outcome.latencyUs[i] > worst) worst = outcome.latencyUs[i];
  }
  return worst;
}

TEST(LookScheduleTest, WithoutARhythmItLooksAtThePlainInterval) {
  LookSchedule schedule;
  EXPECT_EQ(schedule.DelayUs(kStartUs), kLookIntervalUs);
  schedule.Looked(1, kStartUs, kStartUs + kLookUs);
  EXPECT_EQ(schedule.PeriodUs(), 0u) << "one frame gives no period";
  EXPECT_EQ(schedule.DelayUs(kStartUs + kLookUs), kLookIntervalUs);
}

// Once learnt, each post is taken within one near-frame interval, and most of
// the period is slept through in one sleep.
TEST(LookScheduleTest, ASteadyTrackerIsTakenPromptlyWithFewLooks) {
  struct Case {
    std::uint64_t periodUs;
    std::uint64_t looksPerPost;  // at most, on average
  };
  const Case cases[] = {{16667, 4}, {4000, 4}, {1000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.periodUs);
    LookSchedule schedule;
    const auto posts = Steady(c.periodUs, 400);
    const Outcome outcome = Simulate(schedule, posts, EndOf(posts));
    ExpectPeriod(schedule, c.periodUs);
    EXPECT_LE(WorstFrom(outcome, 20), kNearFrameIntervalUs + kLookUs);
    EXPECT_LE(outcome.looks, c.looksPerPost * posts.size());
  }
}

// Every tenth post 3 ms late (60 Hz and 250 Hz): the late one is taken within
// an interval of its coming, and the on-time one after it as promptly as if
// none had been late; the period is not dragged.
TEST(LookScheduleTest, LatePostsDelayNeitherTheNextPostNorThePeriod) {
  for (const std::uint64_t periodUs : {16667u, 4000u}) {
    SCOPED_TRACE(periodUs);
    auto posts = Steady(periodUs, 400);
    std::vector<bool> late(posts.size(), false);
    for (std::size_t i = 25; i < posts.size(); i += 10) {
      posts[i] += kLateUs;
      late[i] = true;
    }
    LookSchedule schedule;
    const Outcome outcome = Simulate(schedule, posts, EndOf(posts));
    EXPECT_LE(WorstFrom(outcome, 20, late), kNearFrameIntervalUs + kLookUs) << "on-time posts";
    for (std::size_t i = 25; i < posts.size(); i += 10) {
      EXPECT_LE(outcome.latencyUs[i], kNearFrameIntervalUs + kLookUs) << "late post " << i;
    }
    EXPECT_NEAR(static_cast<double>(schedule.PeriodUs()), static_cast<double>(periodUs),
                static_cast<double>(periodUs) / 100.0);
  }
}

// An early post and a dropped one (a gap of two periods) leave the rhythm.
TEST(LookScheduleTest, EarlyAndDroppedPostsLeaveTheRhythm) {
  constexpr std::uint64_t kPeriodUs = 16667;
  auto posts = Steady(kPeriodUs, 300);
  std::vector<bool> odd(posts.size(), false);
  for (std::size_t i = 40; i + 2 < posts.size(); i += 30) {
    posts[i] -= 1500;  // early
    odd[i] = true;
    posts.erase(posts.begin() + static_cast<std::ptrdiff_t>(i + 10));  // dropped
    odd.erase(odd.begin() + static_cast<std::ptrdiff_t>(i + 10));
  }
  LookSchedule schedule;
  const Outcome outcome = Simulate(schedule, posts, EndOf(posts));
  EXPECT_LE(WorstFrom(outcome, 20, odd), kNearFrameIntervalUs + kLookUs);
  EXPECT_NEAR(static_cast<double>(schedule.PeriodUs()), kPeriodUs, kPeriodUs / 100.0);
}

// A new rate, and a restart at a new phase after a pause: within a tenth of
// a second (three posts off the old rhythm, then two gaps of the new one)
// each post is taken promptly again.
TEST(LookScheduleTest, ANewRateOrARestartIsLearntSoon) {
  constexpr std::size_t kCount = 200;
  constexpr std::uint64_t kRelearnUs = 100000;
  struct Case {
    const char* what;
    std::uint64_t fromUs;
    std::uint64_t toUs;
    std::uint64_t pauseUs;
  };
  const Case cases[] = {{"60 Hz to 250 Hz", 16667, 4000, 0},
                        {"250 Hz to 60 Hz", 4000, 16667, 0},
                        {"60 Hz to 1 kHz", 16667, 1000, 0},
                        {"a restart at a new phase", 16667, 16667, 507300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto posts = Steady(c.fromUs, kCount);
    const auto after = Steady(c.toUs, kCount, posts.back() + c.toUs + c.pauseUs);
    posts.insert(posts.end(), after.begin(), after.end());
    LookSchedule schedule;
    const Outcome outcome = Simulate(schedule, posts, EndOf(posts));
    const std::size_t relearnt = kCount + static_cast<std::size_t>(kRelearnUs / c.toUs);
    EXPECT_LE(WorstFrom(outcome, relearnt), kNearFrameIntervalUs + kLookUs);
    ExpectPeriod(schedule, c.toUs);
  }
}

TEST(LookScheduleTest, ASilentTrackerIsLookedAtThePlainInterval) {
  LookSchedule schedule;
  const auto posts = Steady(1000, 50);
  Simulate(schedule, posts, EndOf(posts));
  ASSERT_NE(schedule.PeriodUs(), 0u);
  EXPECT_LT(schedule.DelayUs(posts.back() + 1500), kLookIntervalUs);
  EXPECT_EQ(schedule.DelayUs(posts.back() + 10000), kLookIntervalUs);
}

// A sleep is asked to be shorter by the estimated overrun, which moves by an
// eighth of each difference; a sleep is never asked shorter than 50 us.
TEST(SleepCorrectionTest, RequestsAreShortenedByTheOverrunLearntSlowly) {
  SleepCorrection correction;
  EXPECT_EQ(correction.RequestUs(1000), 1000u) << "nothing learnt yet";
  EXPECT_EQ(correction.RequestUs(30), 30u) << "a short sleep is asked as it is";
  correction.Slept(1000, 1800);  // 800 late
  EXPECT_EQ(correction.LateUs(), 100u);
  EXPECT_EQ(correction.RequestUs(1000), 900u);
  EXPECT_EQ(correction.RequestUs(120), 50u) << "never below the shortest request";
  EXPECT_EQ(correction.RequestUs(150), 50u);
  EXPECT_EQ(correction.RequestUs(151), 51u);
  correction.Slept(900, 900);  // on time: the estimate falls by an eighth
  EXPECT_EQ(correction.LateUs(), 100u - 100u / 8);
  correction.Slept(900, 100);  // a sleep shorter than asked counts as on time
  EXPECT_EQ(correction.LateUs(), 88u - 88u / 8);
  for (int i = 0; i < 200; ++i) correction.Slept(500, 700);
  EXPECT_NEAR(static_cast<double>(correction.LateUs()), 200.0, 8.0) << "settles on the overrun";
  correction.Reset();
  EXPECT_EQ(correction.LateUs(), 0u);
}

}  // namespace
}  // namespace orvane::test
