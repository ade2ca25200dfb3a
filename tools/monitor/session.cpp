/*
 * Drives the library one step at a time: start it if a try is due, wait, then take what it holds.
 * Each take refreshes info_, from which silence and the status text are worked out; a new frame
 * also becomes latest_ and, unless stale, is reduced to facts for stream_. No destructor stops the
 * library, so the caller must end with Finish.
 */
#include "tools/monitor/session.h"

#include <cstdio>
#include <cstring>

namespace orvane::monitor {

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

// Take fills the record with kUnwrittenVolumeByte before the call, so a single differing byte
// shows that the library wrote a volume.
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
  // A try at 12.0 makes the next one due at 13.0; Step ignores this time once a start has
  // succeeded.
  nextStartAt_ = now + kStartRetrySeconds;
}

bool Session::Take(Frame& frame) {
  std::memset(frame.hands, 0, sizeof frame.hands);
  std::memset(&frame.volume, kUnwrittenVolumeByte, sizeof frame.volume);
  // Goes in as the room in frame.hands; its value after the call is kept as the declared count,
  // apart from the number written.
  std::int32_t count = kHandCapacity;
  OrvaneFrameInfo info{};
  info.size = sizeof info;
  const std::int32_t result = api_.getFrame(frame.hands, &frame.volume, &count, &info);
  // Stored before the test for a new frame, so that state and age move on even when the same frame
  // is seen again.
  info_ = info;
  // Only a frame that no call handed before is new; the library decoded it.
  if (info.isNew == 0) return false;
  // Kept within 0 to kHandCapacity, because Step uses it as the bound when it reads frame.hands.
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
  if (startResult_ != ORVANE_STARTED) return false;
  api_.waitForFrame(waitMs);
  // Taken whatever the wait gave: the state and the age stay current.
  Frame frame;
  if (!Take(frame)) return false;
  latest_ = frame;
  ++frames_;
  // A stale message tells nothing of the poster's rate or stamps.
  if (!Posted(frame)) return true;
  ++posted_;
  FrameFacts facts;
  facts.sequence = frame.info.sequence;
  facts.timestamp = frame.info.timestamp;
  facts.receivedUs = frame.info.receivedUs;
  // The declared count is not cut to kHandCapacity, so it can be larger than the number of hands
  // copied below.
  facts.handCount = frame.declared;
  for (std::int32_t i = 0; i < frame.written; ++i) {
    const HandRecord& hand = frame.hands[i];
    facts.hands.push_back({hand.id, hand.posX, hand.posY, hand.posZ});
  }
  stream_.Add(facts);
  return true;
}

void Session::Finish() {
  if (!startCalled_) return;
  api_.stop();
  // Makes a second Finish do nothing, while a later Step would start the library again.
  startCalled_ = false;
}

bool Session::Silent() const {
  // A busy lock counts only when a sequence above 0 shows that a frame was seen before. A stale
  // message is left out, as its age is unknown.
  const bool haveFrame = info_.state == ORVANE_STATE_FRAME || info_.state == ORVANE_STATE_CLEARED ||
                         (info_.state == ORVANE_STATE_LOCK_BUSY && info_.sequence > 0);
  return haveFrame && info_.ageUs > kSilentAfterUs;
}

// The stream works out its rate only when a frame is added, so without this test the last rate
// would stand after the tracker stopped.
double Session::FramesPerSecond() const { return Silent() ? 0.0 : stream_.FramesPerSecond(); }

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
  // Tested before the state, which can still be ORVANE_STATE_FRAME for an old frame: an age of
  // 2500000 us reads "tracker silent for 2.5 s", not "tracker publishing".
  if (Silent()) {
    std::snprintf(text, sizeof text, "tracker silent for %.1f s", Seconds(info_.ageUs));
    return text;
  }
  switch (info_.state) {
    case ORVANE_STATE_NOT_STARTED:
      return "waiting for the first look at the channel";
    case ORVANE_STATE_NOT_JOINED:
      return "the library is not on the channel (yet)";
    case ORVANE_STATE_LOCK_BUSY:
      return "another process held the channel's lock for the whole wait";
    case ORVANE_STATE_NO_MESSAGE:
      return "no tracker has posted since the library joined";
    case ORVANE_STATE_FRAME:
      return "tracker publishing";
    case ORVANE_STATE_CLEARED:
      return "the channel holds no message now (its poster or a leaving listener cleared it)";
    case ORVANE_STATE_STALE:
      return "no post seen since joining (a message was pending when the library joined; its "
             "age is unknown, its poster may be gone)";
    default:
      return "the library gave a state this monitor does not know";
  }
}

std::string Session::StateLine() const {
  return std::string(StateName(info_.state)) + " (" + std::to_string(info_.state) +
         "): " + Status();
}

}  // namespace orvane::monitor
