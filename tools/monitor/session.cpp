#include "tools/monitor/session.h"

#include <cstdio>
#include <cstring>

namespace orvane::monitor {

namespace {

bool VolumeWritten(const VolumeRecord& volume) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&volume);
  for (std::size_t i = 0; i < sizeof volume; ++i) {
    if (bytes[i] != kUnwrittenVolumeByte) return true;
  }
  return false;
}

}  // namespace

void Session::TryStart(double now) {
  // Stop first: a bridge left by -2 would answer every further start with 0
  // without joining.
  if (startCalled_) api_.stop();
  startResult_ = api_.start();
  startCalled_ = true;
  nextStartAt_ = now + kStartRetrySeconds;
}

bool Session::Poll(Frame& frame) {
  std::memset(frame.hands, 0, sizeof frame.hands);
  std::memset(&frame.volume, kUnwrittenVolumeByte, sizeof frame.volume);
  std::int32_t count = kHandCapacity;
  const std::int32_t result = api_.getData(frame.hands, &frame.volume, &count);
  // A count left as it was means no decoding ran (the lock was busy). A message
  // of exactly kHandCapacity hands whose first hand is broken looks the same and
  // is skipped with it.
  if (result == 0 && count == kHandCapacity) return false;
  frame.written = result < 0 ? 0 : (result > kHandCapacity ? kHandCapacity : result);
  frame.declared = count < 0 ? 0 : count;
  frame.hasVolume = VolumeWritten(frame.volume);
  return true;
}

void Session::CountFrameRate(double now, bool fresh) {
  if (!windowOpen_) {
    windowOpen_ = true;
    windowStart_ = now;
    windowFrames_ = 0;
  }
  const double elapsed = now - windowStart_;
  if (elapsed >= kRateWindowSeconds) {
    framesPerSecond_ = static_cast<double>(windowFrames_) / elapsed;
    windowStart_ = now;
    windowFrames_ = 0;
  }
  // A frame at the window's end opens the next one.
  if (fresh) ++windowFrames_;
}

bool Session::Tick(double now) {
  if (!startCalled_ || (startResult_ != ORVANE_STARTED && now >= nextStartAt_)) TryStart(now);
  Frame frame;
  // Only a started library is polled: after -2 a poll could join under a name
  // that the tracker does not write to.
  if (startResult_ != ORVANE_STARTED || !Poll(frame)) {
    CountFrameRate(now, false);
    return false;
  }
  // A frame is new when it holds hands and differs from the poll before it.
  const bool fresh = frame.declared > 0 && (!decodedAny_ || !SameFrame(frame, lastDecoded_));
  lastDecoded_ = frame;
  decodedAny_ = true;
  if (fresh) {
    latest_ = frame;
    ++newFrames_;
    lastNewAt_ = now;
  }
  CountFrameRate(now, fresh);
  return fresh;
}

void Session::Finish() {
  if (!startCalled_) return;
  api_.stop();
  startCalled_ = false;
}

State Session::StateAt(double now) const {
  if (!startCalled_) return State::kNotStarted;
  switch (startResult_) {
    case ORVANE_STARTED:
      break;
    case ORVANE_OUT_OF_MEMORY:
      return State::kOutOfMemory;
    case ORVANE_NOT_JOINED:
      return State::kChannelNotJoined;
    default:
      return State::kStartFailed;
  }
  const bool recent = newFrames_ > 0 && now - lastNewAt_ <= kStaleSeconds;
  return recent && lastDecoded_.declared > 0 ? State::kPublishing : State::kNoTracker;
}

std::string Session::StatusAt(double now) const {
  char text[160];
  switch (StateAt(now)) {
    case State::kNotStarted:
      return "not started";
    case State::kOutOfMemory:
      return "library failed to start: out of memory; retrying";
    case State::kChannelNotJoined:
      return "library failed to start: could not join the channel (another process holds its "
             "lock); retrying";
    case State::kStartFailed:
      std::snprintf(text, sizeof text, "library failed to start: unexpected result %d; retrying",
                    startResult_);
      return text;
    case State::kPublishing:
      return "tracker publishing";
    case State::kNoTracker:
      break;
  }
  if (newFrames_ == 0) return "started; no tracker publishing (no frame yet)";
  if (lastDecoded_.declared == 0) {
    return "started; no tracker publishing (the latest message holds no hands)";
  }
  std::snprintf(text, sizeof text, "started; no tracker publishing (no new frame for %.1f s)",
                now - lastNewAt_);
  return text;
}

}  // namespace orvane::monitor
