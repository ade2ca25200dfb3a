#include "tools/relay/frame_loop.h"

#include <algorithm>
#include <cstring>

namespace orvane::relay {

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

bool Contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The time the hands stand for: the requested time of a frame from
// Orvane_GetFrameAt (interpolated hands move between two takes), else when
// the library took the frame.
std::uint64_t HandsTimeUs(const OrvaneFrameInfo& info) {
  return info.atUs != 0 ? info.atUs : info.receivedUs;
}

}  // namespace

std::string WithoutDigits(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }),
             text.end());
  return text;
}

StepOutcome FrameLoop::Step(double now, RelayFrame& out) {
  // A message pending when the library joined is no frame: its state is told.
  const bool fresh = session_.Step(now, kWaitSliceMs) && health::Posted(*session_.Latest());
  const StepOutcome outcome = Decide(now, fresh);
  if (outcome.frame || outcome.status) Fill(fresh, session_.Latest(), session_.Info(), out);
  return outcome;
}

StepOutcome FrameLoop::StepAt(double now, RelayFrame& out) {
  session_.Step(now, 0);
  // Ticks are frames only while the tracker publishes: a silent, cleared or
  // stale tracker is told by a state message, as without a rate.
  const bool publishing = session_.LibraryState() == ORVANE_STATE_FRAME && !session_.Silent();
  const health::Frame* timed = publishing ? Timed() : nullptr;
  if (timed != nullptr && timed->info.state != ORVANE_STATE_FRAME) timed = nullptr;
  const StepOutcome outcome = Decide(now, timed != nullptr);
  if (timed != nullptr) {
    Fill(true, timed, timed->info, out);
  } else if (outcome.frame || outcome.status) {
    Fill(false, session_.Latest(), session_.Info(), out);
  }
  return outcome;
}

const health::Frame* FrameLoop::Timed() {
  const OrvaneFrameInfo& looked = session_.Info();
  if (!session_.Started() || api_.getFrameAt == nullptr || looked.sequence == 0) return nullptr;
  // The library's clock at the look, less one tracker period; until the rate
  // is known, the newest frame's own time (the look's clock would carry the
  // hands past it).
  const std::uint64_t clockUs = looked.receivedUs + looked.ageUs;
  const double rate = session_.FramesPerSecond();
  std::uint64_t atUs = looked.atUs != 0 ? looked.atUs : clockUs;
  if (rate > 0.0) {
    const auto behindUs = static_cast<std::uint64_t>(kMicrosecondsPerSecond / rate);
    atUs = clockUs > behindUs ? clockUs - behindUs : clockUs;
  }
  timed_.info = OrvaneFrameInfo{};
  timed_.info.size = sizeof timed_.info;
  std::int32_t count = health::kHandCapacity;
  timed_.written = api_.getFrameAt(atUs, timed_.hands, &timed_.volume, &count, &timed_.info);
  timed_.declared = count;
  timed_.hasVolume = session_.Latest() != nullptr && session_.Latest()->hasVolume;
  return &timed_;
}

StepOutcome FrameLoop::Decide(double now, bool fresh) {
  const health::HandChanges& changes = session_.Changes();
  // A change of state is told once, not each time a silence grows longer.
  const std::string stateKey = std::to_string(session_.StartResult()) + "/" +
                               std::to_string(session_.LibraryState()) +
                               (session_.Silent() ? "/silent" : "");
  std::string statusKey = stateKey + "/" + WithoutDigits(session_.Status());
  for (const std::string& warning : session_.Health().Warnings()) statusKey += "/" + warning;

  StepOutcome outcome;
  outcome.frame =
      fresh || !changes.found.empty() || !changes.lost.empty() || stateKey != shownStateKey_;
  outcome.status =
      !statusShown_ || statusKey != shownStatusKey_ || now - statusAt_ >= kStatusEverySeconds;
  if (!outcome.frame && !outcome.status) return outcome;
  shownStateKey_ = stateKey;
  if (outcome.status) {
    shownStatusKey_ = statusKey;
    statusAt_ = now;
    statusShown_ = true;
  }
  return outcome;
}

void FrameLoop::Move(RelayHand& hand, std::uint64_t atUs,
                     std::map<std::int32_t, Motion>& now) const {
  const auto before = motion_.find(hand.id);
  if (before != motion_.end() && atUs > before->second.atUs) {
    const double seconds = static_cast<double>(atUs - before->second.atUs) / kMicrosecondsPerSecond;
    for (int axis = 0; axis < kAxes; ++axis)
      hand.velocity[axis] = (hand.position[axis] - before->second.position[axis]) / seconds;
  } else if (before != motion_.end()) {
    // The same frame told again: its velocity as before.
    std::memcpy(hand.velocity, before->second.velocity, sizeof hand.velocity);
  }
  Motion motion{};
  std::memcpy(motion.position, hand.position, sizeof motion.position);
  std::memcpy(motion.velocity, hand.velocity, sizeof motion.velocity);
  motion.atUs = atUs;
  now[hand.id] = motion;
}

void FrameLoop::Fill(bool fresh, const health::Frame* latest, const OrvaneFrameInfo& info,
                     RelayFrame& out) {
  const health::TrackerHealth& health = session_.Health();
  out = RelayFrame();
  out.isFrame = fresh;
  out.sequence = info.sequence;
  out.timestamp = info.timestamp;
  out.receivedUs = info.receivedUs;
  out.ageUs = info.ageUs;
  out.state = session_.Started() ? info.state : ORVANE_STATE_NOT_STARTED;
  out.stateName = health::StateName(out.state);
  out.status = session_.Status();
  out.silent = session_.Silent();
  out.silenceSeconds = health.SilenceSeconds();
  out.warnings = health.Warnings();
  out.framesPerSecond = session_.FramesPerSecond();
  out.found = session_.Changes().found;
  out.lost = session_.Changes().lost;

  const std::vector<std::int32_t>& present = health.Present();
  out.streaming = !present.empty() || (out.state == ORVANE_STATE_FRAME && !out.silent);
  std::vector<std::int32_t> shown;
  std::map<std::int32_t, Motion> motion;
  std::vector<HandRecord> records;
  if (latest != nullptr) records.assign(latest->hands, latest->hands + latest->written);
  // Filtered at the time the hands stand for: a repeat of the same frame
  // moves nothing.
  const std::uint64_t handsUs = HandsTimeUs(info);
  if (smooth_) {
    smoother_.Smooth(records.data(), static_cast<std::int32_t>(records.size()),
                     static_cast<double>(handsUs) / kMicrosecondsPerSecond, smoothing_);
  }
  for (const HandRecord& record : records) {
    if (!Contains(present, record.id) || Contains(shown, record.id)) continue;
    shown.push_back(record.id);
    RelayHand hand;
    hand.id = record.id;
    const double position[kAxes] = {record.posX, record.posY, record.posZ};
    const double normalised[kAxes] = {record.normX, record.normY, record.normZ};
    std::memcpy(hand.position, position, sizeof position);
    std::memcpy(hand.normalised, normalised, sizeof normalised);
    hand.visibleSeconds =
        static_cast<double>(health.VisibleUs(record.id, info.receivedUs)) / kMicrosecondsPerSecond;
    Move(hand, handsUs, motion);
    out.hands.push_back(hand);
  }
  motion_ = motion;
  if (latest != nullptr && latest->hasVolume) {
    out.hasVolume = true;
    std::memcpy(out.corners, latest->volume.corners, sizeof out.corners);
  }
}

}  // namespace orvane::relay
