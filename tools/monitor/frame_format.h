// Everything the monitor prints, as pure functions of what it has seen: the live
// text view, one JSON line per frame and the SVG snapshot. No channel, no clock.
#ifndef ORVANE_TOOLS_MONITOR_FRAME_FORMAT_H
#define ORVANE_TOOLS_MONITOR_FRAME_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/frame.h"
#include "tools/common/tracker_health.h"

namespace orvane::monitor {

// The frame and its states as every tool keeps them.
using health::Bounds;
using health::Frame;
using health::kCornerCount;
using health::kHandCapacity;
using health::kX;
using health::kY;
using health::kZ;
using health::Posted;
using health::StateName;
using health::VolumeBounds;

// The interior of the top-down map, in character cells.
constexpr int kMapColumns = 48;
constexpr int kMapRows = 16;

struct ViewModel {
  std::string libraryPath;
  std::string libraryVersion;    // "1.1.0"
  double rate = 0.0;             // the most redraws per second
  std::string state;             // the state line's text: "frame (4): tracker publishing"
  std::uint64_t frames = 0;      // frames handed to the monitor so far
  double framesPerSecond = 0.0;  // the tracker's, from the sequence
  bool rateKnown = false;        // a whole second counted, or 0 for a silent tracker
  double periodMs = 0.0;         // the poster's stamp step; 0 while unknown
  std::uint64_t missed = 0;      // estimated from the stamps
  std::vector<std::string> warnings;
  const Frame* frame = nullptr;  // the latest frame; null before the first
  // The health model has the frame's hands present: not while it is stale,
  // silent or cleared.
  bool handsPresent = true;
  bool live = true;    // redrawn until stopped: says how to stop, shows the rate
  bool plain = false;  // a whole block each second, not redrawn in place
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

// {"frame":k,"sequence":s,"timestamp":t,"ageUs":a,"state":"frame","stateCode":4,
//  "hands":[{"id":..,"pos":[x,y,z],"norm":[x,y,z]}],"volume":[[x,y,z] x 8],
//  "warnings":["..."]}
// on one line, without a newline: k counts the frames shown, the facts are
// frame.info's; "ageUs" is null for a stale frame (its age is unknown),
// "volume" is null when the message gave none, and a number that is not
// finite is null. warnings: every oddity of the stream seen so far.
// docs/monitor-json.schema.json is the contract.
std::string FormatJson(std::uint64_t frameNumber, const Frame& frame,
                       const std::vector<std::string>& warnings);

// A standalone SVG picture: the volume and the hands from above (x/z) and from
// the side (x/y), with the frame's sequence, stamp and age and the values at
// each panel's edges. frame may be null: the picture then says that none came.
std::string FormatSvg(const Frame* frame);

// The view of a console that cannot redraw in place: the text, then a blank
// line, so that each complete block stands apart from the one before.
std::string PlainBlock(const std::string& text);

// The shortest decimal text that reads back as the same double; "null" for NaN
// and infinities, which JSON cannot carry.
std::string JsonNumber(double value);

// text as a JSON string: quotes, backslashes and control bytes escaped; other
// bytes (UTF-8 included) as they are.
std::string JsonString(const std::string& text);

}  // namespace orvane::monitor

#endif
