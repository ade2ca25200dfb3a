#include "tools/common/hand_presence.h"

#include <algorithm>

namespace orvane::health {

namespace {

bool Contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Those of from that are not in other, each once, in from's order.
std::vector<std::int32_t> Missing(const std::vector<std::int32_t>& from,
                                  const std::vector<std::int32_t>& other) {
  std::vector<std::int32_t> missing;
  for (std::int32_t id : from) {
    if (!Contains(other, id) && !Contains(missing, id)) missing.push_back(id);
  }
  return missing;
}

}  // namespace

HandChanges CompareHands(const std::vector<std::int32_t>& before,
                         const std::vector<std::int32_t>& now) {
  return HandChanges{Missing(now, before), Missing(before, now)};
}

HandChanges HandPresence::Update(const std::vector<std::int32_t>& now, std::uint64_t atUs) {
  HandChanges changes = CompareHands(present_, now);
  for (std::int32_t id : changes.lost) foundAtUs_.erase(id);
  for (std::int32_t id : changes.found) foundAtUs_[id] = atUs;
  present_ = now;
  return changes;
}

std::uint64_t HandPresence::VisibleUs(std::int32_t id, std::uint64_t atUs) const {
  const auto found = foundAtUs_.find(id);
  if (found == foundAtUs_.end() || atUs < found->second) return 0;
  return atUs - found->second;
}

}  // namespace orvane::health
