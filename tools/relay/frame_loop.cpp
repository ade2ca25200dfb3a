#include "tools/relay/frame_loop.h"

#include <cstring>
#include <vector>

namespace orvane::relay {

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;
constexpr char kStaleStatus[] =
    "no post seen since joining (the message was there before the relay)";

}  // namespace

const char* StateName(std::int32_t state) {
  return state == ORVANE_STATE_STALE ? "stale" : monitor::StateName(state);
}

std::string FrameLoop::Status() const {
  if (session_.Started() && session_.LibraryState() == ORVANE_STATE_STALE) return kStaleStatus;
  return session_.Status();
}

bool FrameLoop::Step(double now, RelayFrame& out) {
  const bool fresh = session_.Step(now, kWaitSliceMs);
  // A change of state is told once, not each time a silence grows longer.
  const std::string key = std::to_string(session_.StartResult()) + "/" +
                          std::to_string(session_.LibraryState()) +
                          (session_.Silent() ? "/silent" : "");
  if (!fresh && key == shownStatusKey_) return false;
  shownStatusKey_ = key;
  Fill(fresh, session_.Latest(), session_.Info(), out);
  return true;
}

bool FrameLoop::StepAt(double now, RelayFrame& out) {
  session_.Step(now, 0);
  const OrvaneFrameInfo& looked = session_.Info();
  if (!session_.Started() || api_.getFrameAt == nullptr || looked.sequence == 0) {
    return Step(now, out);
  }
  // The library's clock at the look, less one tracker period.
  const std::uint64_t clockUs = looked.receivedUs + looked.ageUs;
  const double rate = session_.FramesPerSecond();
  const auto behindUs = rate > 0.0 ? static_cast<std::uint64_t>(kMicrosecondsPerSecond / rate) : 0;
  timed_.info = OrvaneFrameInfo{};
  timed_.info.size = sizeof timed_.info;
  std::int32_t count = monitor::kHandCapacity;
  timed_.written = api_.getFrameAt(clockUs > behindUs ? clockUs - behindUs : clockUs, timed_.hands,
                                   &timed_.volume, &count, &timed_.info);
  timed_.declared = count;
  timed_.hasVolume = session_.Latest() != nullptr && session_.Latest()->hasVolume;
  shownStatusKey_.clear();
  Fill(true, &timed_, timed_.info, out);
  return true;
}

void FrameLoop::Fill(bool fresh, const monitor::Frame* latest, const OrvaneFrameInfo& info,
                     RelayFrame& out) {
  out = RelayFrame();
  out.isFrame = fresh;
  out.sequence = info.sequence;
  out.timestamp = info.timestamp;
  out.receivedUs = info.receivedUs;
  out.ageUs = info.ageUs;
  out.state = session_.Started() ? info.state : ORVANE_STATE_NOT_STARTED;
  out.stateName = StateName(out.state);
  out.status = Status();
  out.silent = session_.Silent();
  out.framesPerSecond = session_.FramesPerSecond();

  std::vector<std::int32_t> ids;
  if (latest != nullptr && HandsPresent(out.state, out.silent)) {
    for (std::int32_t i = 0; i < latest->written; ++i) ids.push_back(latest->hands[i].id);
  }
  const HandChanges changes = presence_.Update(ids, info.receivedUs);
  out.found = changes.found;
  out.lost = changes.lost;
  std::vector<HandRecord> records;
  if (!ids.empty()) records.assign(latest->hands, latest->hands + ids.size());
  // Filtered at the time the library took the frame: a repeat of the same
  // frame moves nothing.
  if (smooth_) {
    smoother_.Smooth(records.data(), static_cast<std::int32_t>(records.size()),
                     static_cast<double>(info.receivedUs) / kMicrosecondsPerSecond, smoothing_);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const HandRecord& record = records[i];
    RelayHand hand;
    hand.id = record.id;
    const double position[kAxes] = {record.posX, record.posY, record.posZ};
    const double normalised[kAxes] = {record.normX, record.normY, record.normZ};
    std::memcpy(hand.position, position, sizeof position);
    std::memcpy(hand.normalised, normalised, sizeof normalised);
    hand.visibleSeconds = static_cast<double>(presence_.VisibleUs(record.id, info.receivedUs)) /
                          kMicrosecondsPerSecond;
    out.hands.push_back(hand);
  }
  if (latest != nullptr && latest->hasVolume) {
    out.hasVolume = true;
    std::memcpy(out.corners, latest->volume.corners, sizeof out.corners);
  }
}

}  // namespace orvane::relay
