// One step of the relay's frame loop as every encoding reads it: a new frame,
// or a change of the tracker's state (silent, cleared, stale) without one.
// Built once on the frame loop's thread, then only read.
#ifndef ORVANE_TOOLS_RELAY_RELAY_FRAME_H
#define ORVANE_TOOLS_RELAY_RELAY_FRAME_H

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::relay {

constexpr int kAxes = 3;
constexpr int kCorners = 8;

struct RelayHand {
  std::int32_t id = 0;
  double position[kAxes] = {};    // millimetres, as the tracker sent them
  double normalised[kAxes] = {};  // as the tracker computed them
  double visibleSeconds = 0.0;    // since this id was found, by the library's clock
};

struct RelayFrame {
  bool isFrame = false;  // false: a change of state without a new frame
  std::uint64_t sequence = 0;
  std::uint32_t timestamp = 0;  // the poster's stamp, milliseconds of its clock
  std::uint64_t receivedUs = 0;
  std::uint64_t ageUs = 0;
  std::int32_t state = 0;  // ORVANE_STATE_*
  std::string stateName;   // "frame", "cleared", "stale", ...
  std::string status;      // what the state means for the tracker, in words
  bool silent = false;
  double framesPerSecond = 0.0;
  // The hands present (none while cleared, stale or silent), in the frame's order.
  std::vector<RelayHand> hands;
  bool hasVolume = false;
  double corners[kCorners][kAxes] = {};
  std::vector<std::int32_t> found;
  std::vector<std::int32_t> lost;
};

}  // namespace orvane::relay

#endif
