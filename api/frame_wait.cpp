#include "api/frame_wait.h"

#include "orvane.h"

namespace orvane {

namespace {

constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;

}  // namespace

void FrameWait::Reset() {
  handedSequence_ = 0;
  announcedSequence_ = 0;
  schedule_.Reset();
}

void FrameWait::CloseTimer() {
  platform::CloseSleepTimer(timer_);
  timer_ = nullptr;
  timerOpened_ = false;
}

bool FrameWait::HoldsAnnounced(const LatestFrame& latest) const {
  return announcedSequence_ > handedSequence_ && latest.sequence >= announcedSequence_;
}

// No clock is read for a delivery's look (a frame it takes carries its time
// of receipt): the schedule learns of its frames but keeps the end of the
// wait's last look as the bound before them.
void FrameWait::DeliveryLooked(const LatestFrame& latest) {
  schedule_.Looked(latest.sequence, latest.receivedUs, latest.receivedUs);
}

bool FrameWait::Handed(const LatestFrame& latest) {
  const bool isNew = latest.sequence > handedSequence_;
  handedSequence_ = latest.sequence;
  announcedSequence_ = 0;
  return isNew;
}

bool FrameWait::FrameWaiting(const LatestFrame& latest) const {
  return latest.sequence > handedSequence_ && !latest.joinedUntouched;
}

std::uint64_t FrameWait::PostEarliestUs(const LatestFrame& latest) const {
  return schedule_.LatestSequence() == latest.sequence ? schedule_.LatestEarliestUs() : 0;
}

std::int32_t FrameWait::Wait(ConnectionBridge& bridge, std::uint32_t timeoutMs) {
  const std::uint64_t deadline =
      platform::MonotonicMicroseconds() + timeoutMs * kMicrosecondsPerMillisecond;
  for (;;) {
    // A look waits for the lock no longer than the time left (nor than a
    // second), and takes it only when the section differs from what the last
    // look found.
    const std::uint64_t now = platform::MonotonicMicroseconds();
    bridge.LookWithin(LockWaitMs(now < deadline ? deadline - now : 0));
    const std::uint64_t afterLook = platform::MonotonicMicroseconds();
    const LatestFrame& latest = bridge.Latest();
    const std::uint64_t requestUs =
        schedule_.AfterLook(latest.sequence, latest.receivedUs, afterLook,
                            afterLook < deadline ? deadline - afterLook : 0);
    if (FrameWaiting(latest)) {
      announcedSequence_ = latest.sequence;
      return ORVANE_WAIT_FRAME;
    }
    if (afterLook >= deadline) return ORVANE_WAIT_TIMED_OUT;
    Sleep(afterLook, requestUs);
  }
}

// The fine sleep on the timer, or a plain one of whole milliseconds (the
// platform's sleep without a timer) where that serves better.
void FrameWait::Sleep(std::uint64_t since, std::uint64_t requestUs) {
  const std::uint32_t plainMs = schedule_.PlainMilliseconds(requestUs);
  if (plainMs != 0) {
    platform::Sleep(nullptr, plainMs * static_cast<std::uint32_t>(kMicrosecondsPerMillisecond));
  } else {
    if (!timerOpened_) {
      timer_ = platform::OpenSleepTimer();
      timerOpened_ = true;
    }
    platform::Sleep(timer_, static_cast<std::uint32_t>(requestUs));
  }
  schedule_.Slept(requestUs, platform::MonotonicMicroseconds() - since, plainMs);
}

}  // namespace orvane
