// Hand found / lost, the one rule that every encoding shares (the JSON events,
// TUIO's alive list, the v6 timeVisible): an id present in this frame and
// absent from the frame before is found, the reverse is lost. A cleared
// channel, a stale message (no post seen since joining) or a silent tracker
// has no hand present, so it loses every hand.
#ifndef ORVANE_TOOLS_RELAY_HAND_PRESENCE_H
#define ORVANE_TOOLS_RELAY_HAND_PRESENCE_H

#include <cstdint>
#include <map>
#include <vector>

namespace orvane::relay {

struct HandChanges {
  std::vector<std::int32_t> found;  // in the order of now
  std::vector<std::int32_t> lost;   // in the order of before
};

// The rule itself, over two consecutive frames' ids. An id given twice counts once.
HandChanges CompareHands(const std::vector<std::int32_t>& before,
                         const std::vector<std::int32_t>& now);

// Whether a frame of this state shows its hands at all.
bool HandsPresent(std::int32_t state, bool silent);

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

}  // namespace orvane::relay

#endif
