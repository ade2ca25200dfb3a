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

bool FrameWait::HoldsAnnounced(const ConnectionBridge& bridge) const {
  return announcedSequence_ > handedSequence_ && bridge.inboundSequence >= announcedSequence_;
}

// No clock is read for a delivery's look (a frame it takes carries its time
// of receipt): the schedule learns of its frames but keeps the end of the
// wait's last look as the bound before them.
void FrameWait::DeliveryLooked(const ConnectionBridge& bridge) {
  schedule_.Looked(bridge.inboundSequence, bridge.inboundReceivedUs, bridge.inboundReceivedUs);
}

bool FrameWait::Handed(const ConnectionBridge& bridge) {
  const bool isNew = bridge.inboundSequence > handedSequence_;
  handedSequence_ = bridge.inboundSequence;
  announcedSequence_ = 0;
  return isNew;
}

bool FrameWait::FrameWaiting(const ConnectionBridge& bridge) const {
  return bridge.inboundSequence > handedSequence_ && !bridge.joinedMessageUntouched;
}

std::uint64_t FrameWait::PostEstimateUs(const ConnectionBridge& bridge) const {
  const std::uint64_t postUs = schedule_.LatestPostUs();
  const bool known = postUs != 0 && postUs <= bridge.inboundReceivedUs;
  return known ? postUs : bridge.inboundReceivedUs;
}

std::int32_t FrameWait::Wait(ConnectionBridge& bridge, std::uint32_t timeoutMs) {
  const std::uint64_t deadline =
      platform::MonotonicMicroseconds() + timeoutMs * kMicrosecondsPerMillisecond;
  for (;;) {
    // A look waits for the lock no longer than the time left, and takes it
    // only when the section differs from what the last look found.
    const std::uint64_t now = platform::MonotonicMicroseconds();
    const std::uint64_t leftUs = now < deadline ? deadline - now : 0;
    bridge.LookWithin(static_cast<std::uint32_t>(leftUs / kMicrosecondsPerMillisecond));
    const std::uint64_t afterLook = platform::MonotonicMicroseconds();
    const std::uint64_t requestUs =
        schedule_.AfterLook(bridge.inboundSequence, bridge.inboundReceivedUs, afterLook,
                            afterLook < deadline ? deadline - afterLook : 0);
    if (FrameWaiting(bridge)) {
      announcedSequence_ = bridge.inboundSequence;
      return ORVANE_WAIT_FRAME;
    }
    if (afterLook >= deadline) return ORVANE_WAIT_TIMED_OUT;
    Sleep(afterLook, requestUs);
  }
}

void FrameWait::Sleep(std::uint64_t since, std::uint64_t requestUs) {
  if (!timerOpened_) {
    timer_ = platform::OpenSleepTimer();
    timerOpened_ = true;
  }
  platform::Sleep(timer_, static_cast<std::uint32_t>(requestUs));
  schedule_.Slept(requestUs, platform::MonotonicMicroseconds() - since);
}

}  // namespace orvane
