// When a wait for the next frame looks at the channel. The channel has no
// signal, so the wait looks repeatedly, each look a take of the channel's lock
// and, between looks, a sleep. Once the tracker's frame period is known, the
// wait sleeps through most of it and looks often only from shortly before the
// next frame is due: fewer looks cost the caller less CPU (a short sleep costs
// tens of microseconds of CPU on a virtual machine) and the poster fewer waits
// for the lock.
#ifndef ORVANE_API_LOOK_SCHEDULE_H
#define ORVANE_API_LOOK_SCHEDULE_H

#include <cstdint>

namespace orvane {

// The longest pause between looks while a frame may arrive: it bounds the
// delay between a post and the wait's return.
constexpr std::uint64_t kLookIntervalUs = 1000;
// The longest once the tracker's period is known, from shortly before its next
// frame is due: half the delay for the same number of looks.
constexpr std::uint64_t kNearFrameIntervalUs = 500;
// The shortest: for a fast tracker, a few looks per frame period, so that one
// message is rarely replaced before a look has taken it.
constexpr std::uint64_t kMinLookIntervalUs = 200;

class LookSchedule {
 public:
  void Reset() { *this = LookSchedule(); }
  // After a look: the latest frame taken (its sequence and time of receipt)
  // and when the look let go of the channel (or an earlier time, which only
  // widens the bound before the next frame).
  void Looked(std::uint64_t sequence, std::uint64_t receivedUs, std::uint64_t lookEndUs);
  // How long to sleep from now until the next look.
  std::uint64_t DelayUs(std::uint64_t now);
  // 0 while unknown.
  std::uint64_t PeriodUs() const { return periodUs_; }

 private:
  void NewFrame(std::uint64_t sequence, std::uint64_t postedUs, std::uint64_t receivedUs);
  std::uint64_t LookIntervalUs(std::uint64_t now) const;

  std::uint64_t periodUs_ = 0;
  std::uint64_t sequence_ = 0;
  // The earliest the latest frame can have been posted: the end of the look
  // before the one that took it, since no post happens while we hold the lock.
  std::uint64_t postedUs_ = 0;
  std::uint64_t lookEndUs_ = 0;
  // The last delay slept through most of a period: a frame at the look after
  // it came before it was due.
  bool quietBefore_ = false;
};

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

}  // namespace orvane

#endif
