// Everything the monitor prints, as pure functions of what it has seen: the live
// text view, one JSON line per frame and the SVG snapshot. No channel, no clock.
#ifndef ORVANE_TOOLS_MONITOR_FRAME_FORMAT_H
#define ORVANE_TOOLS_MONITOR_FRAME_FORMAT_H

#include <cstdint>
#include <string>

#include "tools/monitor/frame.h"

namespace orvane::monitor {

// The interior of the top-down map, in character cells.
constexpr int kMapColumns = 48;
constexpr int kMapRows = 16;

struct ViewModel {
  std::string libraryPath;
  double rate = 0.0;            // polls per second
  std::string status;           // the status line's text
  std::uint64_t newFrames = 0;  // frames with new content so far
  double framesPerSecond = 0.0;
  const Frame* frame = nullptr;  // the latest new frame; null before the first
  bool live = true;              // redrawn until stopped: says how to stop
};

// The text view, lines separated by '\n', without terminal control codes.
std::string FormatTextView(const ViewModel& view);

// The map lines of FormatTextView: the x/z bounding box of the volume seen from
// above, x to the right and z downward, each hand written as its id where it is
// (clamped to the border when it lies outside).
std::string FormatMap(const Frame& frame);

// Replaces the previous screen with text: cursor home, each line cleared to its
// end, and whatever the previous screen had below cleared.
std::string RedrawInPlace(const std::string& text);

// {"frame":k,"hands":[{"id":..,"pos":[x,y,z],"norm":[x,y,z]}],"volume":[[x,y,z] x 8]}
// on one line, without a newline; "volume" is null when the message gave none,
// and a number that is not finite is null.
std::string FormatJson(std::uint64_t frameNumber, const Frame& frame);

// A standalone SVG picture: the volume and the hands from above (x/z) and from
// the side (x/y). frame may be null: the picture then says that none came.
std::string FormatSvg(const Frame* frame);

// The shortest decimal text that reads back as the same double; "null" for NaN
// and infinities, which JSON cannot carry.
std::string JsonNumber(double value);

}  // namespace orvane::monitor

#endif
