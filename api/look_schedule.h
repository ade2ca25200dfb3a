// When a wait for the next frame looks at the channel. The channel has no
// signal, so the wait looks repeatedly and sleeps between looks. The tracker
// posts on a steady rhythm: once its period and phase are known, the wait
// sleeps until the next post is due (shortly before it, for a slow tracker)
// and from then on looks often until the post has come. Fewer looks cost the
// caller less CPU (a short sleep costs tens of microseconds of CPU on a
// virtual machine).
#ifndef ORVANE_API_LOOK_SCHEDULE_H
#define ORVANE_API_LOOK_SCHEDULE_H

#include <cstdint>

namespace orvane {

// The longest pause between looks while a frame may arrive: it bounds the
// delay between a post and the wait's return.
constexpr std::uint64_t kLookIntervalUs = 1000;
// The longest once the rhythm is known, from shortly before the next post is
// due: a quarter of the delay, and a post time known to within it.
constexpr std::uint64_t kNearFrameIntervalUs = 250;
// The shortest: for a fast tracker, a few looks per frame period, so that one
// message is rarely replaced before a look has taken it.
constexpr std::uint64_t kMinLookIntervalUs = 200;
// A tracker this fast or faster is looked at once per post, just after the
// post is due: looks from before it would cost more than a look per
// millisecond.
constexpr std::uint64_t kFastPeriodUs = 2000;
constexpr std::uint64_t kLookAfterDueUs = 100;
// The longest a single look waits for the channel's lock, however long the
// wait: as long as any other call may (orvane.h).
constexpr std::uint32_t kLongestLockWaitMs = 1000;

// What a look passes to the platform as its wait for the lock, in whole
// milliseconds, when leftUs of the wait remain.
std::uint32_t LockWaitMs(std::uint64_t leftUs);

// Sleeps end late, by the system's timer slack and its scheduling (a tenth
// of a millisecond natively, most of a millisecond under Wine); each sleep asks
// for as much less as the sleeps before it ran over, so that looks come when
// they are due.
class SleepCorrection {
 public:
  void Reset() { *this = SleepCorrection(); }
  // What to ask the system for, for a sleep that should last wantedUs.
  std::uint64_t RequestUs(std::uint64_t wantedUs) const;
  void Slept(std::uint64_t requestedUs, std::uint64_t sleptUs);
  std::uint64_t LateUs() const { return lateUs_; }

 private:
  std::uint64_t lateUs_ = 0;
};

// Which of the system's sleeps serves a wait. The fine one (a high-resolution
// timer) is for sleeps shorter than a millisecond. Where its short sleeps
// (the median of a few) last most of a millisecond all the same, it gives
// nothing that a plain sleep of a millisecond does not: plain sleeps are
// tried, and when they last about a millisecond (their median at most a
// quarter millisecond more; not a 15.6 ms timer tick), plain sleeps of whole
// milliseconds serve every sleep from then on. A plain sleep asks nothing of
// another process, where the timer may: under Wine the timer's sleep ends at
// the wineserver's next millisecond whatever was asked, after two requests
// to it (which the poster then waits behind for the lock); Sleep(1) lasts
// 1.07 ms in the process alone.
class SleepChoice {
 public:
  void Reset() { *this = SleepChoice(); }
  // The whole milliseconds of a plain sleep for a sleep asked as requestUs;
  // 0 when the fine sleep serves it.
  std::uint32_t PlainMilliseconds(std::uint64_t requestUs) const;
  // A sleep asked as requestedUs (plainMs whole milliseconds of a plain
  // sleep, or 0 for the fine one) lasted sleptUs.
  void Slept(std::uint64_t requestedUs, std::uint32_t plainMs, std::uint64_t sleptUs);
  bool Plain() const { return state_ == State::kPlain; }

  // Fine sleeps asked this short tell whether the fine sleep is fine, and
  // kTrialSleeps of each kind decide.
  static constexpr std::uint64_t kShortRequestUs = 250;
  static constexpr std::uint64_t kCoarseUs = 750;
  static constexpr int kTrialSleeps = 8;
  static constexpr std::uint64_t kPlainAllowanceUs = 250;

 private:
  enum class State { kFine, kTrial, kPlain, kFineForGood };
  State state_ = State::kFine;
  int count_ = 0;
  std::uint64_t sleptUs_[kTrialSleeps] = {};
};

// The tracker's rhythm: its period, and one post time on it (the phase). A
// post that fits the rhythm refines both a little; one that does not (late,
// early) moves neither, so the next on-time post is still expected on time.
// Posts that keep missing it (a new rate, a restart) make it learnt anew.
class LookSchedule {
 public:
  void Reset() { *this = LookSchedule(); }
  // After a look: the latest frame taken (its sequence and time of receipt)
  // and when the look let go of the channel (or an earlier time, which only
  // widens the bound before the next frame). Each post happened after the
  // look before the one that took it: no post happens while we look.
  void Looked(std::uint64_t sequence, std::uint64_t receivedUs, std::uint64_t lookEndUs);
  // How long to sleep from now until the next look.
  std::uint64_t DelayUs(std::uint64_t now) const;
  // A wait's step in one: after a look (as Looked), what to ask the system
  // to sleep for so that the next look comes when due, within leftUs.
  std::uint64_t AfterLook(std::uint64_t sequence, std::uint64_t receivedUs, std::uint64_t lookEndUs,
                          std::uint64_t leftUs);
  // The sleep asked for (in plainMs whole milliseconds of a plain sleep, 0
  // for the fine one: PlainMilliseconds) and how long it took.
  void Slept(std::uint64_t requestedUs, std::uint64_t sleptUs, std::uint32_t plainMs = 0);
  // How to sleep for requestUs: whole milliseconds of a plain sleep, or 0 for
  // the fine sleep (SleepChoice).
  std::uint32_t PlainMilliseconds(std::uint64_t requestUs) const {
    return choice_.PlainMilliseconds(requestUs);
  }

  // The rhythm's estimate of post times, all on the caller's monotonic clock
  // in microseconds: the period (0 while unknown), a post time on the rhythm,
  // the estimate of the latest frame's post (never after its receipt), and
  // when the next post is due (0 while the rhythm is unknown).
  std::uint64_t PeriodUs() const { return periodUs_; }
  std::uint64_t AnchorUs() const { return anchorUs_; }
  std::uint64_t LatestPostUs() const { return latestPostUs_; }
  // The latest frame taken, and when the look before the one that took it
  // let go of the channel: its post came after that (0 when unknown).
  std::uint64_t LatestSequence() const { return sequence_; }
  std::uint64_t LatestEarliestUs() const { return latestEarliestUs_; }
  std::uint64_t NextDueUs() const;

  // Posts known closely, with consecutive sequences, that a rhythm is learnt
  // from: the median of their gaps and of their phases, so that one late or
  // early post among them moves neither.
  static constexpr int kLearnPosts = 4;

 private:
  struct Post {
    std::uint64_t sequence;
    std::uint64_t postedUs;
    std::uint64_t widthUs;  // how closely it is known
  };

  void NewFrame(std::uint64_t sequence, std::uint64_t earliestUs, std::uint64_t latestUs);
  void Remember(std::uint64_t sequence, std::uint64_t postedUs, std::uint64_t widthUs);
  void Learn();
  void Fit(std::uint64_t postedUs, bool fine);
  void Misfit();
  std::uint64_t ToleranceUs() const;
  std::uint64_t MarginUs() const;
  std::uint64_t LearningIntervalUs(std::uint64_t now) const;

  std::uint64_t periodUs_ = 0;
  std::uint64_t anchorUs_ = 0;  // a post time on the rhythm
  // The evidence against the rhythm (posts off it, less those on it), and
  // the posts on it since it was learnt.
  std::uint64_t misfits_ = 0;
  std::uint64_t fits_ = 0;
  std::uint64_t sequence_ = 0;
  // The latest frame's post time (its estimate), and the earliest it can be.
  std::uint64_t latestPostUs_ = 0;
  std::uint64_t latestEarliestUs_ = 0;
  // The latest posts known closely, oldest first.
  Post recent_[kLearnPosts] = {};
  int recentCount_ = 0;
  // The first post on the rhythm known to within the near-frame looks (or
  // narrowly, until one is): the period is the mean gap since it.
  std::uint64_t spanStartUs_ = 0;
  bool spanStartFine_ = false;
  // When the latest frame was taken, and the gap to the one before.
  std::uint64_t takenUs_ = 0;
  std::uint64_t gapUs_ = 0;
  // Frames taken while no rhythm is known, since the tracker last paused.
  std::uint64_t learningFrames_ = 0;
  std::uint64_t lookEndUs_ = 0;
  SleepCorrection correction_;
  SleepChoice choice_;
};

}  // namespace orvane

#endif
