/*
 * Turns successive looks at the library into hands found and lost, a measure of silence and a list
 * of current warnings. TrackerHealth::Observe stores the look's time, state, post time and age
 * before it picks the ids present, because Silent is worked out from those fields. Words and
 * Warnings read the same stored fields, so their answers are as of the latest look, not of the
 * moment of the call.
 */
#include "tools/common/tracker_health.h"

#include <algorithm>
#include <cstdio>

namespace orvane::health {

namespace {

bool Contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Keeps the order of first appearance: 7, 3, 7 becomes 7, 3.
std::vector<std::int32_t> EachOnce(const std::vector<std::int32_t>& ids) {
  std::vector<std::int32_t> once;
  for (std::int32_t id : ids) {
    if (!Contains(once, id)) once.push_back(id);
  }
  return once;
}

}  // namespace

const char* StateName(std::int32_t state) {
  switch (state) {
    case ORVANE_STATE_NOT_STARTED:
      return "not started";
    case ORVANE_STATE_NOT_JOINED:
      return "not joined";
    case ORVANE_STATE_LOCK_BUSY:
      return "lock busy";
    case ORVANE_STATE_NO_MESSAGE:
      return "no message";
    case ORVANE_STATE_FRAME:
      return "frame";
    case ORVANE_STATE_CLEARED:
      return "cleared";
    case ORVANE_STATE_STALE:
      return "stale";
    default:
      return "unknown";
  }
}

std::string SilenceWords(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "tracker silent for %.1f s", seconds);
  return text;
}

std::string StateWords(std::int32_t state) {
  switch (state) {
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
      // Either clears the channel's message: the library cannot tell which.
      return "the channel holds no message now: the tracker left, or another listener leaving "
             "the channel cleared it";
    case ORVANE_STATE_STALE:
      return "no post seen since joining (a message was pending when the library joined; its "
             "age is unknown, its poster may be gone)";
    default:
      return "the library gave a state this tool does not know";
  }
}

std::string TooManyHandsWords(std::int32_t declared, std::int32_t carried) {
  return "the tracker sent " + std::to_string(declared) + " hands in one frame; only the first " +
         std::to_string(carried) + " are carried";
}

HandChanges TrackerHealth::Observe(const Look& look) {
  at_ = look.at;
  state_ = look.state;
  // A stale message is no post: it may be a dead poster's last.
  if (look.isNew && look.state != ORVANE_STATE_STALE) {
    posted_ = true;
    // Dated back by the age: a frame seen at 10.0 with age 0.2 was posted at 9.8. With no known
    // age the look itself counts as the time of the post.
    postedAt_ = look.at - (look.ageKnown ? look.ageSeconds : 0.0);
    if (look.facts != nullptr) {
      stream_.Add(*look.facts);
      for (const std::string& text : stream_.RaisedNow()) Raise(text, look.at);
    }
  }
  // Set at every look, new frame or not, so that an old floor does not outlast the age it came
  // from.
  ageFloor_ = look.ageKnown ? look.ageSeconds : 0.0;
  if (look.isNew && look.state == ORVANE_STATE_FRAME && look.written < look.declared)
    Raise(TooManyHandsWords(look.declared, look.written), look.at);

  // A busy lock tells nothing of the hands: they stay until silence decides.
  std::vector<std::int32_t> now;
  // When silent, or in a state other than these two, the list stays empty, so the hands present
  // until then are reported lost.
  if (!Silent()) {
    if (look.state == ORVANE_STATE_FRAME) now = EachOnce(look.ids);
    if (look.state == ORVANE_STATE_LOCK_BUSY) now = present_;
  }
  present_ = now;
  return presence_.Update(now, look.receivedUs);
}

double TrackerHealth::SilenceSeconds() const {
  if (!posted_) return 0.0;
  // The larger wins: a look at 12.0 after a post at 11.5 gives 0.5, but a library age of 1.4
  // raises it to 1.4, which is silent.
  return std::max(at_ - postedAt_, ageFloor_);
}

std::string TrackerHealth::Words() const {
  if (!Silent()) return StateWords(state_);
  const std::string silence = SilenceWords(SilenceSeconds());
  // Who may have cleared the channel matters more than how long ago.
  if (state_ == ORVANE_STATE_CLEARED) return StateWords(state_) + "; " + silence;
  return silence;
}

void TrackerHealth::Raise(const std::string& text, double at) {
  // Warnings are matched by their whole text, so 17 and 18 declared hands make two entries. A
  // repeat only renews the time and keeps its place, which preserves the order first raised.
  for (Raised& raised : raised_) {
    if (raised.text == text) {
      raised.lastAt = at;
      return;
    }
  }
  // A bounded list: the warning shown longest ago makes room.
  if (raised_.size() >= kMostHeldWarnings) {
    raised_.erase(
        std::min_element(raised_.begin(), raised_.end(),
                         [](const Raised& a, const Raised& b) { return a.lastAt < b.lastAt; }));
  }
  raised_.push_back({text, at});
}

std::vector<std::string> TrackerHealth::Warnings() const {
  std::vector<std::string> holding;
  for (const Raised& raised : raised_) {
    // An expired entry is skipped here but stays stored until Raise needs its room; at exactly the
    // hold time it is still listed.
    if (at_ - raised.lastAt <= kWarningHoldSeconds) holding.push_back(raised.text);
  }
  return holding;
}

}  // namespace orvane::health
