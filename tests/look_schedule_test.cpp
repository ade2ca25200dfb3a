// The pacing of a wait's looks against synthetic trackers: no channel, no
// clock. A simulated wait looks at the times the schedule asks for; each look
// takes the latest post made before it, as a look of the channel does.
#include "api/look_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// How long a sleep lasts: what was asked, at least shortestUs (the timer's
// granularity, 1.1 ms and more under Wine), and then up to overrunUs more
// (the same pseudo-random spread in every run).
struct SleepModel {
  std::uint64_t shortestUs = 0;
  std::uint64_t overrunUs = 0;
};

class Sleeper {
 public:
  explicit Sleeper(SleepModel model) : model_(model) {}
  std::uint64_t Lasts(std::uint64_t askedUs) {
    random_ = random_ * 1103515245u + 12345u;
    const std::uint64_t spread =
        model_.overrunUs == 0 ? 0 : (random_ >> 16) % (model_.overrunUs + 1);
    return (askedUs > model_.shortestUs ? askedUs : model_.shortestUs) + spread;
  }

 private:
  SleepModel model_;
  std::uint32_t random_ = 7;
};

// Runs a wait over the posts (ascending times) until the last is taken or
// endUs; each sleep lasts what the model makes of what the schedule asked for.
Outcome Simulate(LookSchedule& schedule, const std::vector<std::uint64_t>& posts,
                 std::uint64_t endUs, SleepModel model = {}) {
  Outcome outcome;
  outcome.latencyUs.assign(posts.size(), kNeverTaken);
  Sleeper sleeper(model);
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
    const std::uint64_t asked = schedule.AfterLook(sequence, received, lookEnd, endUs - lookEnd);
    const std::uint64_t slept = sleeper.Lasts(asked);
    schedule.Slept(asked, slept);
    now = lookEnd + slept;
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

// The period learnt is the tracker's, within 1 %.
void ExpectPeriod(const LookSchedule& schedule, std::uint64_t periodUs) {
  EXPECT_NEAR(static_cast<double>(schedule.PeriodUs()), static_cast<double>(periodUs),
              static_cast<double>(periodUs) / 100.0);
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

// Posts as the benchmark's poster makes them: on a steady rhythm, the ones
// marked 3 ms late, and a post never before the one before it (a poster that
// is late posts the next at once when it is already due).
std::vector<std::uint64_t> Paced(std::uint64_t periodUs, std::size_t count,
                                 const std::vector<bool>& late) {
  std::vector<std::uint64_t> posts;
  for (std::size_t n = 0; n < count; ++n) {
    std::uint64_t at = kStartUs + n * periodUs + (n < late.size() && late[n] ? kLateUs : 0);
    if (!posts.empty() && at < posts.back()) at = posts.back();
    posts.push_back(at);
  }
  return posts;
}

// One post in ten late, chosen as the benchmark's poster chooses them.
std::vector<bool> OneInTenLate(std::size_t count) {
  std::vector<bool> late(count, false);
  std::uint32_t random = 12345;
  for (std::size_t n = 0; n < count; ++n) {
    random = random * 1103515245u + 12345u;
    late[n] = (random >> 16) % 100 < 10;
  }
  return late;
}

std::vector<bool> LateAt(std::size_t count, std::initializer_list<std::size_t> which) {
  std::vector<bool> late(count, false);
  for (const std::size_t n : which) late[n] = true;
  return late;
}

// The tails the benchmark showed, each from one cause, on the posts that made
// it. Every on-time post (from `from` on) is taken within `onTimeUs`, every
// late one within `lateUs` of its coming, and the period is the tracker's:
// - late posts among the first ones, while the rhythm is first learnt, must
//   not drag its phase or period (a wide tolerance once let them fit);
// - a late post that lands just before the next on-time one (at 250 Hz, 3 ms
//   late is 1 ms early for the next) must not count that one off the rhythm;
// - a 1 kHz tracker, first seen by looks as coarse as its period, must be
//   learnt at its period, not half of it, and looked at about once a post;
// - with sleeps of at least 1.1 ms (Wine's timer), posts replaced before a
//   look make consecutive frames seem further apart than the period: no
//   rhythm may be learnt from them, so no sleep spans a post;
// - a late post is taken within the plain interval of its coming (the near
//   one until it is a quarter period overdue), as the naive loop takes it.
TEST(LookScheduleTest, TheBenchmarksTailsHaveNoCause) {
  constexpr SleepModel kExact{};
  constexpr SleepModel kNative{0, 100};
  constexpr SleepModel kWine{1100, 400};
  constexpr std::uint64_t kPrompt = kNearFrameIntervalUs + kLookUs;
  constexpr std::uint64_t kWineStep = 1100 + 400 + kLookUs;
  constexpr std::uint64_t kNativeStep = kNearFrameIntervalUs + 100 + kLookUs;
  constexpr std::uint64_t kNativePlainStep = kLookIntervalUs + 100 + kLookUs;
  struct Case {
    const char* what;
    std::uint64_t periodUs;
    std::vector<bool> late;
    SleepModel sleeps;
    std::size_t from;
    std::uint64_t onTimeUs;
    std::uint64_t lateUs;
    // At most, over the whole run; the naive loop looks once a millisecond.
    double looksPerPost;
    bool periodLearnt;
  };
  constexpr std::size_t kCount = 400;
  const Case cases[] = {
      {"60 Hz, late while first learnt", 16667, LateAt(kCount, {1, 3, 6}), kExact, 10, kPrompt,
       kPrompt, 6, true},
      {"250 Hz, one in ten late", 4000, OneInTenLate(kCount), kNative, 20, kNativeStep,
       kNativePlainStep, 6, true},
      {"250 Hz, two late in a row", 4000, LateAt(kCount, {40, 41, 80, 81, 120, 121}), kExact, 20,
       kPrompt, kPrompt, 6, true},
      {"1 kHz, steady", 1000, {}, kExact, 20, kPrompt, kPrompt, 1.75, true},
      {"1 kHz, steady, native sleeps", 1000, {}, kNative, 20, kNativeStep, kNativeStep, 1.5, true},
      {"60 Hz, one in ten late, Wine sleeps", 16667, OneInTenLate(kCount), kWine, 10, kWineStep,
       kWineStep, 6, true},
      {"250 Hz, one in ten late, Wine sleeps", 4000, OneInTenLate(kCount), kWine, 10, kWineStep,
       kWineStep, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto posts = Paced(c.periodUs, kCount, c.late);
    LookSchedule schedule;
    const Outcome outcome = Simulate(schedule, posts, EndOf(posts), c.sleeps);
    std::vector<bool> late = c.late;
    late.resize(kCount, false);
    std::uint64_t worst[2] = {0, 0};  // on-time, late
    std::size_t untaken = 0;
    for (std::size_t i = c.from; i < kCount; ++i) {
      if (outcome.latencyUs[i] == kNeverTaken) {
        ++untaken;
        continue;
      }
      std::uint64_t& kind = worst[late[i] ? 1 : 0];
      if (outcome.latencyUs[i] > kind) kind = outcome.latencyUs[i];
    }
    EXPECT_LE(worst[0], c.onTimeUs) << "on-time posts";
    EXPECT_LE(worst[1], c.lateUs) << "late posts";
    // Where a sleep outlasts the gap between two posts, one may be replaced.
    if (c.sleeps.shortestUs == 0) {
      EXPECT_EQ(untaken, 0u);
    }
    EXPECT_LE(static_cast<double>(outcome.looks), c.looksPerPost * kCount);
    if (c.periodLearnt) ExpectPeriod(schedule, c.periodUs);
  }
}

// A post half a period late, and then none for a while: the wait looks at
// the near-frame interval for a quarter period past its due time, then at
// the plain interval, never sleeping through a period; it takes the late post
// within a plain interval of its coming and the next on-time post as
// promptly as any.
TEST(LookScheduleTest, AMissedPostKeepsTheLooksNear) {
  constexpr std::uint64_t kPeriodUs = 16667;
  auto posts = Steady(kPeriodUs, 100);
  posts[50] += kPeriodUs / 2;
  std::vector<bool> late(posts.size(), false);
  late[50] = true;
  LookSchedule schedule;
  const Outcome outcome = Simulate(schedule, posts, EndOf(posts));
  EXPECT_LE(outcome.latencyUs[50], kLookIntervalUs + kLookUs) << "the late post";
  EXPECT_LE(WorstFrom(outcome, 20, late), kNearFrameIntervalUs + kLookUs);
  ExpectPeriod(schedule, kPeriodUs);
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
  EXPECT_LT(schedule.DelayUs(schedule.NextDueUs() + kLookAfterDueUs), kLookIntervalUs);
  EXPECT_EQ(schedule.DelayUs(posts.back() + 10000), kLookIntervalUs);
}

// Frames that come on no rhythm the looks can tell (gaps of 1 and 1.6 ms in
// turn) are looked for often at first, while one may yet be learnt, and then
// at the plain interval: looks five times a millisecond for good would cost
// five times a loop with a millisecond sleep.
TEST(LookScheduleTest, WithoutARhythmToLearnTheLooksFallBackToThePlainInterval) {
  for (const std::size_t count : {20u, 200u}) {
    SCOPED_TRACE(count);
    std::vector<std::uint64_t> posts{kStartUs};
    while (posts.size() < count)
      posts.push_back(posts.back() + (posts.size() % 2 != 0 ? 1000 : 1600));
    LookSchedule schedule;
    Simulate(schedule, posts, EndOf(posts));
    EXPECT_EQ(schedule.PeriodUs(), 0u);
    const std::uint64_t delayUs = schedule.DelayUs(posts.back() + 300);
    if (count < 64) {
      EXPECT_LT(delayUs, kLookIntervalUs);
    } else {
      EXPECT_EQ(delayUs, kLookIntervalUs);
    }
  }
}

// Posts known to within a few microseconds: a look that found nothing ends
// just before each, the look that takes it just after.
class ExactPosts {
 public:
  explicit ExactPosts(LookSchedule& schedule) : schedule_(schedule) {}
  // A post at postedUs, taken; when the taking look ends.
  std::uint64_t Take(std::uint64_t postedUs) {
    schedule_.Looked(sequence_, received_, postedUs - kLookUs / 2);
    ++sequence_;
    received_ = postedUs + kLookUs / 2;
    schedule_.Looked(sequence_, received_, received_ + kLookUs);
    return received_ + kLookUs;
  }
  // A look that finds nothing new, ending at endUs.
  void Miss(std::uint64_t endUs) { schedule_.Looked(sequence_, received_, endUs); }

 private:
  LookSchedule& schedule_;
  std::uint64_t sequence_ = 0;
  std::uint64_t received_ = 0;
};

// A late post shortly before the next one is due (at 250 Hz, 3.5 ms late:
// 0.5 ms before the next), then that next post on time. Taken more than the
// looks' margin (a sixteenth of the period) before the next point, the late
// post is not that point's, though within the tolerance (an eighth of the
// period) of it: the point stays due and the rhythm unmoved. So the looks
// begin the margin before it and come every quarter period (at most 250 us):
// the on-time post is taken within one look of its coming, not a period later.
TEST(LookScheduleTest, AnOnTimePostJustAfterALateOneIsLookedForOnTime) {
  constexpr std::uint64_t kPeriodUs = 4000;
  constexpr std::uint64_t kMarginUs = kPeriodUs / 16;
  constexpr std::uint64_t kNearUs = kNearFrameIntervalUs;  // below a quarter period
  constexpr std::uint64_t kEarlyUs = 500;
  LookSchedule schedule;
  ExactPosts posts(schedule);
  std::uint64_t point = kStartUs;
  for (int n = 0; n < 20; ++n, point += kPeriodUs) posts.Take(point);
  ASSERT_EQ(schedule.PeriodUs(), kPeriodUs);
  ASSERT_EQ(schedule.NextDueUs(), point) << "learnt exactly";

  const std::uint64_t onTimeUs = point + kPeriodUs;
  std::uint64_t lookEnd = posts.Take(onTimeUs - kEarlyUs);  // the post due at point, late
  const std::uint64_t dueUs = onTimeUs;
  EXPECT_EQ(schedule.NextDueUs(), dueUs) << "the next point, unmoved";
  EXPECT_EQ(schedule.PeriodUs(), kPeriodUs);
  std::uint64_t look = dueUs - kMarginUs;
  EXPECT_EQ(schedule.DelayUs(lookEnd), look - lookEnd) << "the first look";
  for (; look < onTimeUs; look += kLookUs + kNearUs) {
    lookEnd = look + kLookUs;
    posts.Miss(lookEnd);
    EXPECT_EQ(schedule.DelayUs(lookEnd), kNearUs) << "near looks";
  }
  EXPECT_LE(look - onTimeUs, kNearUs + kLookUs) << "taken within one look of its coming";
  lookEnd = posts.Take(onTimeUs);
  EXPECT_EQ(schedule.PeriodUs(), kPeriodUs);
  const std::uint64_t nextUs = onTimeUs + kPeriodUs;
  EXPECT_EQ(schedule.NextDueUs(), nextUs);
  EXPECT_EQ(schedule.DelayUs(lookEnd), nextUs - kMarginUs - lookEnd);
}

// How a late post is looked for, on a rhythm known exactly: near looks until
// it is late (overdue by a quarter of the period, at least the plain
// interval), then plain ones; a slow tracker's are near again from the margin
// and one near look before the next rhythm point (the plain ones end there)
// until one near look after it. A fast tracker's stay plain.
TEST(LookScheduleTest, ALatePostIsLookedForAtThePlainIntervalOnceOverdue) {
  for (const std::uint64_t periodUs : {16667u, 4000u, 1000u}) {
    SCOPED_TRACE(periodUs);
    LookSchedule schedule;
    ExactPosts posts(schedule);
    std::uint64_t point = kStartUs;
    for (int n = 0; n < 40; ++n, point += periodUs) posts.Take(point);
    const std::uint64_t dueUs = schedule.NextDueUs();
    ASSERT_EQ(dueUs, point);
    const std::uint64_t nearUs = periodUs / 4 < kNearFrameIntervalUs ? 200 : kNearFrameIntervalUs;
    const std::uint64_t lateUs = periodUs / 4 > kLookIntervalUs ? periodUs / 4 : kLookIntervalUs;
    EXPECT_EQ(schedule.DelayUs(dueUs + 500), nearUs);
    EXPECT_EQ(schedule.DelayUs(dueUs + lateUs), nearUs);
    EXPECT_EQ(schedule.DelayUs(dueUs + lateUs + 1), kLookIntervalUs);
    if (periodUs <= kFastPeriodUs) {
      EXPECT_EQ(schedule.DelayUs(dueUs + 5 * periodUs / 2), kLookIntervalUs);
      continue;
    }
    const std::uint64_t nextUs = dueUs + periodUs;
    const std::uint64_t marginUs =
        periodUs / 16 < kNearFrameIntervalUs ? periodUs / 16 : kNearFrameIntervalUs;
    const std::uint64_t nearFromUs = nextUs - marginUs - nearUs;
    EXPECT_EQ(schedule.DelayUs(nearFromUs - 300), 300u) << "the plain looks end at the near ones";
    EXPECT_EQ(schedule.DelayUs(nearFromUs), nearUs);
    EXPECT_EQ(schedule.DelayUs(nextUs + nearUs - 1), nearUs);
    EXPECT_EQ(schedule.DelayUs(nextUs + nearUs), kLookIntervalUs);
  }
}

// Once plain sleeps serve (each a millisecond or more), the looks for a post
// begin when it is due, not the margin before: the next look could not come
// sooner than a millisecond later.
TEST(LookScheduleTest, WithPlainSleepsTheLooksBeginWhenThePostIsDue) {
  constexpr std::uint64_t kPeriodUs = 16667;
  LookSchedule schedule;
  ExactPosts posts(schedule);
  std::uint64_t point = kStartUs;
  for (int n = 0; n < 20; ++n, point += kPeriodUs) posts.Take(point);
  const std::uint64_t lookEnd = posts.Take(point);
  const std::uint64_t dueUs = schedule.NextDueUs();
  const std::uint64_t margin = kNearFrameIntervalUs;  // a sixteenth of the period, at most
  EXPECT_EQ(schedule.DelayUs(lookEnd), dueUs - margin - lookEnd) << "fine sleeps: the margin";
  constexpr std::uint64_t kShortUs = 200;
  for (int i = 0; i < SleepChoice::kTrialSleeps; ++i) schedule.Slept(kShortUs, 1000);
  ASSERT_EQ(schedule.PlainMilliseconds(kShortUs), 1u) << "plain sleeps tried";
  for (int i = 0; i < SleepChoice::kTrialSleeps; ++i) schedule.Slept(kShortUs, 1070, 1);
  EXPECT_EQ(schedule.DelayUs(lookEnd), dueUs + kLookAfterDueUs - lookEnd);
}

TEST(LockWaitTest, EachLookWaitsForTheLockNoLongerThanTheTimeLeftNorASecond) {
  struct Case {
    std::uint64_t leftUs;
    std::uint32_t lockWaitMs;
  };
  const Case cases[] = {{0, 0},
                        {999, 0},
                        {1000, 1},
                        {999999, 999},
                        {1000000, 1000},
                        {1500000, 1000},
                        {4294967295000ull, 1000},
                        {UINT64_MAX, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftUs);
    EXPECT_EQ(LockWaitMs(c.leftUs), c.lockWaitMs);
  }
}

// The fine sleep stays where its short sleeps end well within a millisecond;
// where most last most of one, plain 1 ms sleeps are tried, and they serve
// from then on when their median lasts at most 1.25 ms.
TEST(SleepChoiceTest, PlainSleepsServeOnlyWhereTheFineOneIsNoShorter) {
  constexpr int kN = SleepChoice::kTrialSleeps;
  using Sleeps = std::vector<std::uint64_t>;
  struct Case {
    const char* what;
    Sleeps fineUs;   // how long the short fine sleeps last, in turn
    Sleeps plainUs;  // how long the plain 1 ms sleeps last, in turn
    bool plain;
  };
  const Case cases[] = {
      {"native: the fine sleep is fine", Sleeps(kN, 110), {}, false},
      {"Wine: the timer about 1.1 ms, now and then less; Sleep(1) 1.07 ms",
       {1095, 150, 1092, 1098, 660, 1094, 1093, 1096},
       {1074, 1073, 1893, 1075, 1074, 1072, 1076, 1074},
       true},
      {"short fine sleeps half the time", {1095, 150, 1092, 120, 660, 1094, 300, 100}, {}, false},
      {"Wine, busy: the timer's sleeps end at the next millisecond",
       {819, 117, 815, 94, 761, 1002, 111, 836},
       Sleeps(kN, 1072),
       true},
      {"plain sleeps of more than 1.25 ms", Sleeps(kN, 930), Sleeps(kN, 1260), false},
      {"a coarse timer and a 15.6 ms tick", Sleeps(kN, 1100), Sleeps(kN, 15600), false},
  };
  constexpr std::uint64_t kShortUs = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SleepChoice choice;
    for (const std::uint64_t sleptUs : c.fineUs) {
      ASSERT_EQ(choice.PlainMilliseconds(kShortUs), 0u) << "fine until learnt otherwise";
      choice.Slept(kShortUs, 0, sleptUs);
      choice.Slept(5000, 0, 7000);  // long sleeps tell nothing
    }
    for (const std::uint64_t sleptUs : c.plainUs) {
      ASSERT_EQ(choice.PlainMilliseconds(kShortUs), 1u) << "the trial: plain milliseconds";
      choice.Slept(kShortUs, 1, sleptUs);
    }
    EXPECT_EQ(choice.Plain(), c.plain);
    // Plain sleeps are the nearest whole milliseconds, at least one.
    EXPECT_EQ(choice.PlainMilliseconds(kShortUs), c.plain ? 1u : 0u);
    EXPECT_EQ(choice.PlainMilliseconds(2499), c.plain ? 2u : 0u);
    EXPECT_EQ(choice.PlainMilliseconds(2500), c.plain ? 3u : 0u);
    EXPECT_EQ(choice.PlainMilliseconds(16000), c.plain ? 16u : 0u);
    // Nothing later changes the choice.
    for (int i = 0; i < 20; ++i) choice.Slept(kShortUs, choice.PlainMilliseconds(kShortUs), 20000);
    EXPECT_EQ(choice.Plain(), c.plain);
  }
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
