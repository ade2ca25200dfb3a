// Hand found / lost, the one rule that every encoding shares (the JSON events,
// TUIO's alive list, the v6 timeVisible): an id present in this look and
// absent from the look before is found, the reverse is lost. Which ids are
// present at a look is the health model's to say (tracker_health.h).
#ifndef ORVANE_TOOLS_COMMON_HAND_PRESENCE_H
#define ORVANE_TOOLS_COMMON_HAND_PRESENCE_H

#include <cstdint>
#include <map>
#include <vector>

namespace orvane::health {

struct HandChanges {
  std::vector<std::int32_t> found;  // in the order of now
  std::vector<std::int32_t> lost;   // in the order of before
};

// The rule itself, over two consecutive frames' ids. An id given twice counts once.
HandChanges CompareHands(const std::vector<std::int32_t>& before,
                         const std::vector<std::int32_t>& now);

// The ids present and since when (the library's clock, µs), from frame to frame.
class HandPresence {
 public:
  // now: the ids present in this step; atUs: the time of its frame.
  HandChanges Update(const std::vector<std::int32_t>& now, std::uint64_t atUs);
  // Microseconds since id was found; 0 for an id not present.
  std::uint64_t VisibleUs(std::int32_t id, std::uint64_t atUs) const;

 private:
  std::vector<std::int32_t> present_;
  std::map<std::int32_t, std::uint64_t> foundAtUs_;
};

}  // namespace orvane::health

#endif
