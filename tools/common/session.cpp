#include "tools/common/session.h"

#include <cstdio>
#include <cstring>

namespace orvane::health {

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

bool VolumeWritten(const VolumeRecord& volume) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&volume);
  for (std::size_t i = 0; i < sizeof volume; ++i) {
    if (bytes[i] != kUnwrittenVolumeByte) return true;
  }
  return false;
}

double Seconds(std::uint64_t us) { return static_cast<double>(us) / kMicrosecondsPerSecond; }

}  // namespace

void Session::TryStart(double now) {
  // Stop first: a bridge left by -2 would answer every further start with 0
  // without joining.
  if (startCalled_) api_.stop();
  startResult_ = api_.start();
  startCalled_ = true;
  nextStartAt_ = now + kStartRetrySeconds;
}

bool Session::Take(Frame& frame) {
  std::memset(frame.hands, 0, sizeof frame.hands);
  std::memset(&frame.volume, kUnwrittenVolumeByte, sizeof frame.volume);
  std::int32_t count = kHandCapacity;
  OrvaneFrameInfo info{};
  info.size = sizeof info;
  const std::int32_t result = api_.getFrame(frame.hands, &frame.volume, &count, &info);
  info_ = info;
  // Only a frame that no call handed before is new; the library decoded it.
  if (info.isNew == 0) return false;
  frame.written = result < 0 ? 0 : (result > kHandCapacity ? kHandCapacity : result);
  frame.declared = count < 0 ? 0 : count;
  frame.hasVolume = VolumeWritten(frame.volume);
  frame.info = info;
  return true;
}

bool Session::Step(double now, std::uint32_t waitMs) {
  if (!startCalled_ || (startResult_ != ORVANE_STARTED && now >= nextStartAt_)) TryStart(now);
  // Only a started library is asked: after -2 a poll could join under a name
  // that the tracker does not write to.
  if (startResult_ != ORVANE_STARTED) {
    Observe(now, false);
    return false;
  }
  api_.waitForFrame(waitMs);
  // Taken whatever the wait gave: the state and the age stay current.
  Frame frame;
  const bool fresh = Take(frame);
  if (fresh) {
    latest_ = frame;
    ++frames_;
    // A stale message tells nothing of the poster's rate or stamps.
    if (Posted(frame)) ++posted_;
  }
  Observe(now, fresh);
  return fresh;
}

void Session::Observe(double now, bool fresh) {
  Look look;
  look.at = now;
  look.state = Started() ? info_.state : ORVANE_STATE_NOT_STARTED;
  look.isNew = fresh;
  // The library's age means something while it holds a message it took.
  look.ageKnown = Started() && info_.sequence > 0 && info_.state != ORVANE_STATE_STALE &&
                  info_.state != ORVANE_STATE_NOT_STARTED;
  look.ageSeconds = Seconds(info_.ageUs);
  look.receivedUs = info_.receivedUs;
  FrameFacts facts;
  if (frames_ > 0) {
    for (std::int32_t i = 0; i < latest_.written; ++i) look.ids.push_back(latest_.hands[i].id);
    look.declared = latest_.declared;
    look.written = latest_.written;
    if (fresh && Posted(latest_)) {
      facts.sequence = latest_.info.sequence;
      facts.timestamp = latest_.info.timestamp;
      facts.receivedUs = latest_.info.receivedUs;
      facts.handCount = latest_.declared;
      for (std::int32_t i = 0; i < latest_.written; ++i) {
        const HandRecord& hand = latest_.hands[i];
        facts.hands.push_back({hand.id, hand.posX, hand.posY, hand.posZ});
      }
      look.facts = &facts;
    }
  }
  changes_ = health_.Observe(look);
}

void Session::Finish() {
  if (!startCalled_) return;
  api_.stop();
  startCalled_ = false;
}

double Session::FramesPerSecond() const {
  return Silent() ? 0.0 : health_.Stream().FramesPerSecond();
}

std::string Session::Status() const {
  char text[200];
  if (!startCalled_) return "not started";
  switch (startResult_) {
    case ORVANE_STARTED:
      break;
    case ORVANE_OUT_OF_MEMORY:
      return "library failed to start: out of memory; retrying";
    case ORVANE_NOT_JOINED:
      return "library failed to start: could not join the channel (another process holds its "
             "lock); retrying";
    default:
      std::snprintf(text, sizeof text, "library failed to start: unexpected result %d; retrying",
                    startResult_);
      return text;
  }
  return health_.Words();
}

std::string Session::StateLine() const {
  return std::string(StateName(info_.state)) + " (" + std::to_string(info_.state) +
         "): " + Status();
}

}  // namespace orvane::health
