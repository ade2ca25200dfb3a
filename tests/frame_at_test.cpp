// Orvane_GetFrameAt on the real channel against the simulator's analytic path:
// a thread posts the simulator's frames at 60 Hz, then at 120 Hz, each
// stamped with the millisecond it was due (so a post that the machine delays
// is a late post, as a tracker's would be, not a moved one); the test reads at
// 144 Hz as an application that draws would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "hand/hand_message.h"
#include "orvane.h"
#include "platform/platform.h"
#include "tests/support/channel_fixture.h"
#include "tools/channel/simulated_tracker.h"
#include "tools/peer/peer.h"

namespace orvane::test {
namespace {

namespace sim = channel::simulated;

constexpr std::int32_t kHands = 2;
constexpr double kReadHz = 144.0;
// A rate the tracker posts at, for so long.
struct Stretch {
  double hz;
  double seconds;
};
constexpr Stretch kStretches[] = {{60.0, 1.5}, {120.0, 1.0}};
// Reads this soon after the start tell nothing yet (the rate is learnt from
// three frames, the clock from the first).
constexpr double kSettleSeconds = 0.3;
// How near a frame's time comes to its post's usual time: half of a stamp's
// millisecond, and one more for the looks that bound the posts.
constexpr double kMappingUs = 1500.0;
// The posts' usual lateness lies between these percentiles.
constexpr double kUsualLower = 0.1;
constexpr double kUsualUpper = 0.9;
// The schedule begins this long after the test does; it posts fewer frames
// than kMostPosts.
constexpr std::uint64_t kStartAfterUs = 50000;
constexpr std::size_t kMostPosts = 1024;
// A wait's bound, well beyond a frame period.
constexpr std::uint32_t kWaitMs = 100;

std::uint64_t Now() { return platform::MonotonicMicroseconds(); }

void SleepUntil(std::uint64_t dueUs) {
  const std::uint64_t now = Now();
  if (dueUs > now) std::this_thread::sleep_for(std::chrono::microseconds(dueUs - now));
}

// Where the tracker's frames lie in time: frame numbers run on across the
// stretches, and the path is a function of the (fractional) frame number.
class Schedule {
 public:
  explicit Schedule(std::uint64_t startUs) : startUs_(startUs) {}
  // The frame number at atUs, fractional; the last stretch goes on.
  double FrameAt(double atUs) const {
    double fromUs = static_cast<double>(startUs_);
    double frames = 0.0;
    for (const Stretch& stretch : kStretches) {
      const double spanUs = stretch.seconds * 1e6;
      if (atUs < fromUs + spanUs || &stretch == &kStretches[std::size(kStretches) - 1]) {
        return frames + (atUs - fromUs) * stretch.hz / 1e6;
      }
      frames += stretch.seconds * stretch.hz;
      fromUs += spanUs;
    }
    return frames;
  }
  // When frame f was due.
  double TimeOf(std::uint32_t frame) const {
    double fromUs = static_cast<double>(startUs_);
    double first = 0.0;
    for (const Stretch& stretch : kStretches) {
      const double count = stretch.seconds * stretch.hz;
      if (frame < first + count || &stretch == &kStretches[std::size(kStretches) - 1]) {
        return fromUs + (frame - first) * 1e6 / stretch.hz;
      }
      first += count;
      fromUs += stretch.seconds * 1e6;
    }
    return fromUs;
  }
  double PeriodUsAt(double atUs) const {
    double fromUs = static_cast<double>(startUs_);
    for (const Stretch& stretch : kStretches) {
      fromUs += stretch.seconds * 1e6;
      if (atUs < fromUs) return 1e6 / stretch.hz;
    }
    return 1e6 / kStretches[std::size(kStretches) - 1].hz;
  }
  std::uint64_t StartUs() const { return startUs_; }
  std::uint64_t EndUs() const {
    double seconds = 0.0;
    for (const Stretch& stretch : kStretches) seconds += stretch.seconds;
    return startUs_ + static_cast<std::uint64_t>(seconds * 1e6);
  }

 private:
  std::uint64_t startUs_;
};

// When each post happened on this clock: after the lock was taken and before
// it was given back. A loaded machine delays some posts, or all of them a
// little.
struct PostedAt {
  std::uint64_t fromUs = 0;
  std::uint64_t toUs = 0;
};

// The stamp frame f carries: the whole millisecond it was due.
std::uint32_t StampOf(const Schedule& schedule, std::uint32_t frame) {
  return static_cast<std::uint32_t>(schedule.TimeOf(frame) / 1000.0);
}

void Post(const Schedule& schedule, std::vector<PostedAt>& posted, std::atomic<bool>& failed) {
  peer::Peer channel;
  if (!channel.Open()) {
    failed = true;
    return;
  }
  for (std::uint32_t f = 0;; ++f) {
    const double dueUs = schedule.TimeOf(f);
    if (dueUs >= static_cast<double>(schedule.EndUs())) break;
    const auto message =
        peer::BuildMessage(segment::kListenerName, hand::kMethodName, sim::FramePayload(f, kHands));
    SleepUntil(static_cast<std::uint64_t>(dueUs));
    if (!peer::IsOwned(channel.Take())) {
      failed = true;
      return;
    }
    PostedAt at;
    at.fromUs = Now();
    const bool placed = channel.Post(message, StampOf(schedule, f));
    channel.Give();
    at.toUs = Now();
    posted.push_back(at);
    if (!placed) {
      failed = true;
      return;
    }
  }
}

double ErrorMm(const HandRecord& hand, double frame) {
  const amf0_writer::Point truth = sim::PathAt(frame, hand.id - 1);
  const double dx = hand.posX - truth.x;
  const double dy = hand.posY - truth.y;
  const double dz = hand.posZ - truth.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 1e300;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double P99(std::vector<double> values) { return Percentile(std::move(values), 0.99); }
double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// The tracker a test reads: the schedule, from shortly after now, and a
// thread that posts on it.
struct PostingTracker {
  PostingTracker() : schedule(Now() + kStartAfterUs) {
    posted.reserve(kMostPosts);
    poster = std::thread([this] { Post(schedule, posted, failed); });
  }
  ~PostingTracker() {
    if (poster.joinable()) poster.join();
  }
  // After the last post: whether every post was placed.
  bool Finish() {
    poster.join();
    return !failed.load();
  }

  const Schedule schedule;
  std::vector<PostedAt> posted;
  std::atomic<bool> failed{false};
  std::thread poster;
};

// Each frame and its time on the library's clock, as a call handed them.
using Mappings = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// The stamps are the tracker's clock: each frame's time is its due time plus
// the posts' usual lateness (a post that the machine delays is late, its
// frame's time is not), to within kMappingUs and the spread of that usual
// lateness; the posts beyond it are the late ones.
void ExpectFramesOnTheTrackersClock(const Schedule& schedule, const std::vector<PostedAt>& posted,
                                    const Mappings& mappings) {
  std::vector<double> lateUs;
  for (std::uint32_t f = 0; f < posted.size(); ++f)
    lateUs.push_back(0.5 * static_cast<double>(posted[f].fromUs + posted[f].toUs) -
                     schedule.TimeOf(f));
  const double usualUs = Median(lateUs);
  const double spreadUs = Percentile(lateUs, kUsualUpper) - Percentile(lateUs, kUsualLower);
  const double boundUs = kMappingUs + spreadUs;
  double worstUs = 0.0;
  for (const auto& [frame, atUs] : mappings) {
    const double expectedUs = schedule.TimeOf(frame) + usualUs;
    worstUs = std::max(worstUs, std::fabs(static_cast<double>(atUs) - expectedUs));
  }
  EXPECT_LE(worstUs, boundUs) << "the posts' usual lateness " << usualUs << " us, spread "
                              << spreadUs;
}

class FrameAtTest : public ChannelTest {
 protected:
  void TearDown() override {
    Orvane_Stop();
    ChannelTest::TearDown();
  }
};

TEST_F(FrameAtTest, HandsAtTheReadTimeFollowThePathAndTheStampsMapOntoTheClock) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  PostingTracker tracker;
  const Schedule& schedule = tracker.schedule;
  std::vector<double> latest, interpolated, extrapolated;
  std::uint64_t reads = 0, interpolatedReads = 0, mapped = 0;
  Mappings mappings;
  const double settleUs = static_cast<double>(schedule.StartUs()) + kSettleSeconds * 1e6;
  for (std::uint64_t j = 0;; ++j) {
    const auto dueUs =
        schedule.StartUs() + static_cast<std::uint64_t>(static_cast<double>(j) * 1e6 / kReadHz);
    if (dueUs >= schedule.EndUs()) break;
    SleepUntil(dueUs);
    const std::uint64_t now = Now();
    HandRecord hands[kHands];
    OrvaneFrameInfo info{};
    info.size = sizeof info;
    std::int32_t count = kHands;
    const std::int32_t got = Orvane_GetFrame(hands, nullptr, &count, &info);
    const auto behindUs = static_cast<std::uint64_t>(schedule.PeriodUsAt(static_cast<double>(now)));
    if (static_cast<double>(now) < settleUs || got != kHands) {
      // Read all the same: the library keeps frames from its first
      // Orvane_GetFrameAt on.
      Orvane_GetFrameAt(now - behindUs, hands, nullptr, &count, &info);
      continue;
    }
    ++reads;
    std::uint32_t frame = 0;
    if (sim::RecoverFrame(hands, got, &frame) && info.atUs != 0) {
      mappings.emplace_back(frame, info.atUs);
      ++mapped;
    }
    for (const HandRecord& hand : hands)
      latest.push_back(ErrorMm(hand, schedule.FrameAt(static_cast<double>(now))));
    count = kHands;
    if (Orvane_GetFrameAt(now - behindUs, hands, nullptr, &count, &info) == kHands &&
        info.timing == ORVANE_TIMING_INTERPOLATED) {
      ++interpolatedReads;
      for (const HandRecord& hand : hands) {
        interpolated.push_back(
            ErrorMm(hand, schedule.FrameAt(static_cast<double>(now - behindUs))));
      }
    }
    count = kHands;
    if (Orvane_GetFrameAt(now, hands, nullptr, &count, &info) == kHands) {
      for (const HandRecord& hand : hands)
        extrapolated.push_back(ErrorMm(hand, schedule.FrameAt(static_cast<double>(now))));
    }
  }
  ASSERT_TRUE(tracker.Finish());
  ASSERT_GT(reads, 200u);
  EXPECT_GT(interpolatedReads, reads * 8 / 10);
  EXPECT_GT(mapped, reads * 9 / 10);
  ExpectFramesOnTheTrackersClock(schedule, tracker.posted, mappings);
  EXPECT_LT(P99(interpolated), 1.0);
  // Carried to the read's time, the hands are nearer the path than the latest
  // frame's. The tail depends on how late this thread's reads come on a loaded
  // machine: the benchmark measures it against its goal (half the latest
  // frame's 99th percentile); here it need only be no worse.
  EXPECT_LE(Median(extrapolated), Median(latest) / 2);
  EXPECT_LE(P99(extrapolated), P99(latest));
}

// The loop of orvane.h with a time asked for: Orvane_WaitForFrame, then
// Orvane_GetFrameAt. The wait's looks bound each post as a reader's own looks
// do, so the frames' times are those of the reader that looks by itself.
TEST_F(FrameAtTest, AWaitingReaderMapsTheStampsOntoTheClockAlike) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  PostingTracker tracker;
  const Schedule& schedule = tracker.schedule;
  Mappings mappings;
  const double settleUs = static_cast<double>(schedule.StartUs()) + kSettleSeconds * 1e6;
  while (Now() < schedule.EndUs()) {
    if (Orvane_WaitForFrame(kWaitMs) != ORVANE_WAIT_FRAME) continue;
    HandRecord hands[kHands];
    OrvaneFrameInfo info{};
    info.size = sizeof info;
    std::int32_t count = kHands;
    Orvane_GetFrameAt(Now(), hands, nullptr, &count, &info);
    count = kHands;
    std::uint32_t frame = 0;
    if (Orvane_GetFrame(hands, nullptr, &count, &info) == kHands &&
        static_cast<double>(Now()) >= settleUs && sim::RecoverFrame(hands, kHands, &frame) &&
        info.atUs != 0) {
      mappings.emplace_back(frame, info.atUs);
    }
  }
  ASSERT_TRUE(tracker.Finish());
  ASSERT_GT(mappings.size(), 150u);
  ExpectFramesOnTheTrackersClock(schedule, tracker.posted, mappings);
}

// The export's contract beside Orvane_GetFrame's: nothing touched before the
// start; a caller of the 40-byte struct gets only its fields; one frame is
// held for want of a rate, with the count of the hands it declares.
TEST_F(FrameAtTest, KeepsTheFrameCallsContract) {
  HandRecord hands[kHands] = {};
  OrvaneFrameInfo info{};
  info.size = sizeof info;
  std::int32_t count = kHands;
  EXPECT_EQ(Orvane_GetFrameAt(Now(), hands, nullptr, &count, &info), 0);
  EXPECT_EQ(count, kHands) << "left as it was before the start";
  EXPECT_EQ(info.state, ORVANE_STATE_NOT_STARTED);

  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  peer::Peer channel;
  ASSERT_TRUE(channel.Open());
  ASSERT_TRUE(peer::IsOwned(channel.Take()));
  const bool placed = channel.Post(
      peer::BuildMessage(segment::kListenerName, hand::kMethodName, sim::FramePayload(7, 3)), 4321);
  channel.Give();
  ASSERT_TRUE(placed);

  unsigned char bytes[sizeof(OrvaneFrameInfo)];
  std::memset(bytes, 0xA5, sizeof bytes);
  OrvaneFrameInfo old;
  std::memcpy(&old, bytes, sizeof old);
  old.size = offsetof(OrvaneFrameInfo, ageUs) + sizeof old.ageUs;  // 40
  count = kHands;
  EXPECT_EQ(Orvane_GetFrameAt(Now(), hands, nullptr, &count, &old), kHands);
  EXPECT_EQ(count, 3) << "the hands the frame declares";
  EXPECT_EQ(old.state, ORVANE_STATE_FRAME);
  EXPECT_EQ(old.timestamp, 4321u);
  std::memcpy(bytes, &old, sizeof bytes);
  for (std::size_t i = old.size; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], 0xA5) << i;

  count = kHands;
  EXPECT_EQ(Orvane_GetFrameAt(Now() + 5000, hands, nullptr, &count, &info), kHands);
  EXPECT_EQ(info.timing, ORVANE_TIMING_HELD);
  EXPECT_EQ(info.held, ORVANE_HELD_RATE_UNKNOWN);
  EXPECT_EQ(info.isNew, 0) << "handed by the call before";
  std::uint32_t frame = 0;
  ASSERT_TRUE(sim::RecoverFrame(hands, kHands, &frame));
  EXPECT_EQ(frame, 7u);
  // Orvane_GetFrame tells the same frame's time, and measured.
  OrvaneFrameInfo latest{};
  latest.size = sizeof latest;
  count = kHands;
  Orvane_GetFrame(hands, nullptr, &count, &latest);
  EXPECT_EQ(latest.timing, ORVANE_TIMING_MEASURED);
  EXPECT_EQ(latest.atUs, info.atUs);
}

}  // namespace
}  // namespace orvane::test
