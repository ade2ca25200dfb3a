// One step of the relay's frame loop as every encoding reads it: a new frame,
// or a change of the tracker's state (silent, cleared, stale) without one,
// with the tracker's health at that step (tools/common/tracker_health.h).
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
  // mm per second since this hand's previous frame; 0 in its first frame.
  double velocity[kAxes] = {};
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
  double silenceSeconds = 0.0;        // since the latest post; 0 before one
  std::vector<std::string> warnings;  // those that hold now (a second poster, ...)
  bool streaming = false;             // a tracker posts: frames come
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
