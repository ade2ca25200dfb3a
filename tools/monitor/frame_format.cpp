/*
 * Turns a frame, or the view model built around one, into finished text: a terminal view with a
 * character map, a JSON line or an SVG picture. Each formatter appends its pieces in output order
 * to a string of its own and returns it, so nothing is kept between calls. The text view puts its
 * status lines first, then the hand rows, then the map. For the SVG, a panel must be fitted to the
 * frame before it is drawn, since every coordinate goes through its centre and scale. Hands are
 * read up to the frame's written count, not the declared one.
 */
#include "tools/monitor/frame_format.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::monitor {

namespace {

// Enough for any line of the views: the longest is a hand row of six numbers.
constexpr std::size_t kLineBytes = 512;
constexpr double kMicrosecondsPerMillisecond = 1000.0;

// Formats printf-style into a fixed buffer on the stack and appends the result. The compiler does
// not check these arguments against the format here, so callers cast 64-bit values to match %llu.
void AppendFormat(std::string& out, const char* format, ...) {
  char line[kLineBytes];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, which can exceed what it stored; the
  // minimum keeps append within the buffer and leaves out the terminating NUL. A negative return
  // is an encoding error and adds nothing.
  if (length > 0) out.append(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

// Both limits count as inside. A NaN fails both comparisons and so counts as outside.
bool Inside(double value, const Bounds& bounds, int axis) {
  return value >= bounds.low[axis] && value <= bounds.high[axis];
}

bool HandInside(const HandRecord& hand, const Bounds& bounds) {
  return Inside(hand.posX, bounds, kX) && Inside(hand.posY, bounds, kY) &&
         Inside(hand.posZ, bounds, kZ);
}

// The cell of value among cells spanning low..high, clamped to the first and
// the last; a span of nothing (or not a number) puts it in the middle.
int CellOf(double value, double low, double high, int cells) {
  const double span = high - low;
  // Written as a negation so that a NaN span also takes this way out, before the division.
  if (!(span > 0.0)) return cells / 2;
  double t = (value - low) / span;
  // Again negated to catch NaN, which goes to the first cell; lround on a NaN or an out-of-range
  // value would give no usable index.
  if (!(t >= 0.0)) t = 0.0;
  if (t > 1.0) t = 1.0;
  // Scaling by cells - 1 puts low on the first cell and high on the last. With 48 cells over
  // 0..100, the value 25 gives 0.25 * 47 = 11.75, so cell 12, and 100 gives cell 47.
  return static_cast<int>(std::lround(t * (cells - 1)));
}

// Writes the count line, then a table with one row per hand. The case of hands that are held but
// not present comes first, so it wins even when the message declared more than were written.
void AppendHandRows(std::string& out, const Frame& frame, bool present) {
  if (!present && frame.written > 0) {
    // The rows stay for a look at what the message held; the state says why.
    AppendFormat(out, "hands: none present (see the state); the latest message held %d\n",
                 frame.written);
  } else if (frame.declared > frame.written) {
    AppendFormat(out, "hands: %d declared, %d shown\n", frame.declared, frame.written);
  } else {
    AppendFormat(out, "hands: %d\n", frame.written);
  }
  // Without rows the column titles would head an empty table.
  if (frame.written == 0) return;
  out += "      id       pos x       pos y       pos z      norm x      norm y      norm z\n";
  Bounds bounds;
  // bounds holds usable values only when this returns true, which is why the row below tests
  // haveBounds before HandInside.
  const bool haveBounds = VolumeBounds(frame, bounds);
  for (std::int32_t i = 0; i < frame.written; ++i) {
    const HandRecord& hand = frame.hands[i];
    AppendFormat(out, "%8d %11.3f %11.3f %11.3f %11.4f %11.4f %11.4f%s\n", hand.id, hand.posX,
                 hand.posY, hand.posZ, hand.normX, hand.normY, hand.normZ,
                 haveBounds && !HandInside(hand, bounds) ? "  outside the volume" : "");
  }
}

// Reads back text as a double: the shortest of the candidate precisions that
// round-trips wins.
bool ReadsBackAs(const char* text, double value) { return std::strtod(text, nullptr) == value; }

// The SVG picture: two panels, each the bounding box of what it shows scaled
// uniformly into a square.
constexpr double kPanelSize = 360.0;
constexpr double kMargin = 40.0;
constexpr double kTitleHeight = 24.0;
// Two panels with a margin left, between and right: 2 * 360 + 3 * 40 = 840 wide. The height is 360
// + 2 * 40 + 24 = 464. A change to the panel positions in FormatSvg must keep to this sum.
constexpr double kCanvasWidth = 2 * kPanelSize + 3 * kMargin;
constexpr double kCanvasHeight = kPanelSize + 2 * kMargin + kTitleHeight;
// The larger span covers 0.9 * 360 = 324 pixels, which leaves 18 on either side, more than the
// radius of a hand's mark.
constexpr double kFill = 0.9;  // of the panel, leaving room for the marks at the edge
constexpr double kCornerRadius = 3.0;
constexpr double kHandRadius = 7.0;
constexpr double kCaptionY = 20.0;
// The library passes the tracker's numbers on unscaled; the simulator's are millimetres.
constexpr char kUnits[] = "positions in the tracker's units (the simulator's: mm)";

// One view of the frame and its mapping to the picture. left and top are in SVG pixels, centre is
// in the message's units and indexed by axis, and scale is pixels per unit. FitPanel sets centre
// and scale; the rest is fixed on creation.
struct Panel {
  double left;
  double top;
  int across;         // axis drawn to the right
  int up;             // axis drawn vertically
  bool upIsDownward;  // z grows toward the viewer of the top view: downward
  double centre[3];
  double scale;
};

// Grows low..high to take in value. any says whether the range holds a value yet: without it the
// initial zeros would count as data, and positions 500 and 520 would give 0..520 instead of
// 500..520.
void Widen(double value, double& low, double& high, bool& any) {
  // One infinite coordinate would otherwise make the whole panel's scale useless.
  if (!std::isfinite(value)) return;
  if (!any) {
    low = high = value;
    any = true;
    return;
  }
  low = std::fmin(low, value);
  high = std::fmax(high, value);
}

// Fits the corners and the hands of frame into the panel.
void FitPanel(const Frame& frame, Panel& panel) {
  double low[3] = {0, 0, 0};
  double high[3] = {0, 0, 0};
  bool any[3] = {false, false, false};
  for (int axis = kX; axis <= kZ; ++axis) {
    if (frame.hasVolume) {
      for (const auto& corner : frame.volume.corners)
        Widen(corner[axis], low[axis], high[axis], any[axis]);
    }
    for (std::int32_t i = 0; i < frame.written; ++i) {
      const HandRecord& hand = frame.hands[i];
      // Indexed by axis, so the order here must match kX, kY, kZ.
      const double position[3] = {hand.posX, hand.posY, hand.posZ};
      Widen(position[axis], low[axis], high[axis], any[axis]);
    }
  }
  double span = 0.0;
  // Only the two drawn axes count, and the larger span sets one scale for both, so that
  // proportions are kept.
  for (int axis : {panel.across, panel.up}) span = std::fmax(span, high[axis] - low[axis]);
  // Halving before adding keeps the sum of two huge values from overflowing.
  for (int axis = kX; axis <= kZ; ++axis) panel.centre[axis] = low[axis] / 2 + high[axis] / 2;
  // A span of 200 gives 324 / 200 = 1.62 pixels per unit. With a single point, no finite position
  // or a span that overflows, the scale is 1, which avoids a division by zero.
  panel.scale = std::isfinite(span) && span > 0.0 ? kFill * kPanelSize / span : 1.0;
}

// The centre lands in the middle of the panel. With left 40, centre 50 and scale 1.62, the value
// 150 lands at 40 + 180 + 162 = 382, inside the right edge at 400.
double PanelX(const Panel& panel, double across) {
  return panel.left + kPanelSize / 2 + (across - panel.centre[panel.across]) * panel.scale;
}

// SVG's y grows downward, so an axis that points up has its offset negated, while one drawn
// downward keeps its sign.
double PanelY(const Panel& panel, double up) {
  const double offset = (up - panel.centre[panel.up]) * panel.scale;
  return panel.top + kPanelSize / 2 + (panel.upIsDownward ? offset : -offset);
}

// For %.2f a NaN or an infinity would print as a word, which is no valid SVG coordinate.
bool Drawable(double across, double up) { return std::isfinite(across) && std::isfinite(up); }

// Indexed by a panel's across and up, so the order must match kX, kY, kZ.
constexpr const char* kAxisNames[] = {"x", "y", "z"};
constexpr double kValueGap = 14.0;  // from the panel's edge to its value labels

// The coordinates at the panel's edges, in the message's own units.
void AppendEdgeValues(std::string& out, const Panel& panel) {
  // Half the panel's width turned back into the message's units, the inverse of PanelX. At 1.62
  // pixels per unit this is 180 / 1.62 = 111.1, so around a centre of 50 the edges read -61.1 and
  // 161.1.
  const double half = kPanelSize / 2 / panel.scale;
  const double acrossLow = panel.centre[panel.across] - half;
  const double acrossHigh = panel.centre[panel.across] + half;
  // The signs mirror PanelY: where the axis runs downward, the smaller value is at the top.
  const double upAtTop = panel.centre[panel.up] + (panel.upIsDownward ? -half : half);
  const double upAtBottom = panel.centre[panel.up] + (panel.upIsDownward ? half : -half);
  const char* across = kAxisNames[panel.across];
  const char* up = kAxisNames[panel.up];
  const double bottom = panel.top + kPanelSize + kValueGap;
  const char* label =
      "<text class=\"axis-value\" x=\"%.2f\" y=\"%.2f\" font-family=\"sans-serif\" "
      "font-size=\"11\" text-anchor=\"%s\">%s = %.1f</text>\n";
  AppendFormat(out, label, panel.left, bottom, "start", across, acrossLow);
  AppendFormat(out, label, panel.left + kPanelSize, bottom, "end", across, acrossHigh);
  AppendFormat(out, label, panel.left + 4, panel.top + kValueGap, "start", up, upAtTop);
  AppendFormat(out, label, panel.left + 4, panel.top + kPanelSize - 4, "start", up, upAtBottom);
}

// Draws one fitted panel. SVG paints later elements over earlier ones, so the order matters: the
// filled volume must come before the corners and hands, or it would hide them.
void AppendPanel(std::string& out, const Frame& frame, const Panel& panel, const char* title) {
  AppendFormat(
      out, "<text x=\"%.2f\" y=\"%.2f\" font-family=\"sans-serif\" font-size=\"15\">%s</text>\n",
      panel.left, panel.top - kTitleHeight / 2, title);
  AppendFormat(out,
               "<rect class=\"panel\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
               "fill=\"none\" stroke=\"#999999\"/>\n",
               panel.left, panel.top, kPanelSize, kPanelSize);
  AppendEdgeValues(out, panel);
  Bounds bounds;
  if (VolumeBounds(frame, bounds)) {
    const double x0 = PanelX(panel, bounds.low[panel.across]);
    const double x1 = PanelX(panel, bounds.high[panel.across]);
    const double y0 = PanelY(panel, bounds.low[panel.up]);
    const double y1 = PanelY(panel, bounds.high[panel.up]);
    // An SVG rect needs its top left corner and a size that is not negative. On an upward axis the
    // low bound has the larger y, so the corner is taken with fmin and the size with fabs.
    AppendFormat(out,
                 "<rect class=\"volume\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                 "fill=\"#eef3fb\" stroke=\"#3366cc\"/>\n",
                 std::fmin(x0, x1), std::fmin(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
    // The rectangle is only the bounding box; the marks show where the corners really are when the
    // volume is tilted or tapered.
    for (const auto& corner : frame.volume.corners) {
      AppendFormat(
          out, "<circle class=\"corner\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.1f\" fill=\"#3366cc\"/>\n",
          PanelX(panel, corner[panel.across]), PanelY(panel, corner[panel.up]), kCornerRadius);
    }
  }
  for (std::int32_t i = 0; i < frame.written; ++i) {
    const HandRecord& hand = frame.hands[i];
    const double position[3] = {hand.posX, hand.posY, hand.posZ};
    // Only the two drawn coordinates matter: a hand whose y is NaN still appears in the view from
    // above.
    if (!Drawable(position[panel.across], position[panel.up])) continue;
    const double cx = PanelX(panel, position[panel.across]);
    const double cy = PanelY(panel, position[panel.up]);
    AppendFormat(out,
                 "<circle class=\"hand\" cx=\"%.2f\" cy=\"%.2f\" r=\"%.1f\" fill=\"#cc3333\"/>\n",
                 cx, cy, kHandRadius);
    AppendFormat(out,
                 "<text class=\"hand-id\" x=\"%.2f\" y=\"%.2f\" font-family=\"sans-serif\" "
                 "font-size=\"13\">%d</text>\n",
                 cx + kHandRadius + 2, cy + 4, hand.id);
  }
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // char may be signed, and the bytes of UTF-8 text above 0x7f would then be negative and pass
    // for control bytes below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      AppendFormat(out, "\\u%04x", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // 17 significant digits bring back any finite double, so the loop ends with a right text even
  // without a break. 0.1 is settled at 15 digits, whereas 0.1 + 0.2 needs all 17:
  // 0.30000000000000004.
  for (int precision : {15, 16, 17}) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (ReadsBackAs(text, value)) break;
  }
  return text;
}

std::string FormatMap(const Frame& frame) {
  std::string out;
  Bounds bounds;
  if (!VolumeBounds(frame, bounds)) {
    out += "tracking volume: none in this frame\n";
    return out;
  }
  AppendFormat(
      out, "tracking volume from above: x %.3f .. %.3f (to the right), z %.3f .. %.3f (downward)\n",
      bounds.low[kX], bounds.high[kX], bounds.low[kZ], bounds.high[kZ]);
  // Plain cells without a terminating NUL, so rows are copied out by length and never as C
  // strings.
  char grid[kMapRows][kMapColumns];
  std::memset(grid, ' ', sizeof grid);
  for (std::int32_t i = 0; i < frame.written; ++i) {
    const HandRecord& hand = frame.hands[i];
    // CellOf would put a NaN in a real cell and so show the hand at a place it never reported.
    if (!Drawable(hand.posX, hand.posZ)) continue;
    const int column = CellOf(hand.posX, bounds.low[kX], bounds.high[kX], kMapColumns);
    const int row = CellOf(hand.posZ, bounds.low[kZ], bounds.high[kZ], kMapRows);
    char id[16];
    const int length = std::snprintf(id, sizeof id, "%d", hand.id);
    // The id starts at the hand's cell, moved left as far as it must to fit.
    const int start = column < kMapColumns - length ? column : kMapColumns - length;
    // Copies the digits without the NUL. An id of 1234 at column 46 starts at 48 - 4 = 44. Where
    // ids overlap, the later hand overwrites the earlier one.
    std::memcpy(&grid[row][start], id, static_cast<std::size_t>(length));
  }
  const std::string border = "+" + std::string(kMapColumns, '-') + "+\n";
  out += border;
  for (const auto& row : grid) {
    out += '|';
    out.append(row, kMapColumns);
    out += "|\n";
  }
  out += border;
  return out;
}

std::string FormatTextView(const ViewModel& view) {
  std::string out;
  // plain counts only in a live view; a single view has no redraw rate to mention and takes the
  // last branch.
  if (view.live && view.plain) {
    AppendFormat(out, "orvane-monitor: %s (library %s), a new view each second\n",
                 view.libraryPath.c_str(), view.libraryVersion.c_str());
  } else if (view.live) {
    AppendFormat(out, "orvane-monitor: %s (library %s), redrawn at most %g times a second\n",
                 view.libraryPath.c_str(), view.libraryVersion.c_str(), view.rate);
  } else {
    AppendFormat(out, "orvane-monitor: %s (library %s)\n", view.libraryPath.c_str(),
                 view.libraryVersion.c_str());
  }
  out += "state: " + view.state + "\n";
  AppendFormat(out, "frames: %llu shown", static_cast<unsigned long long>(view.frames));
  // One frame tells no rate, nor does the first second.
  if (view.live && view.rateKnown) {
    AppendFormat(out, "; tracker rate %.1f per second (from the sequence)", view.framesPerSecond);
  } else if (view.live) {
    out += "; tracker rate not known yet (counted over each second)";
  }
  // The null test must come first, since Posted takes the frame itself. The age is printed only
  // for a posted frame.
  if (view.frame != nullptr && Posted(*view.frame)) {
    AppendFormat(out, "; frame %llu, age %.1f ms",
                 static_cast<unsigned long long>(view.frame->info.sequence),
                 static_cast<double>(view.frame->info.ageUs) / kMicrosecondsPerMillisecond);
  } else if (view.frame != nullptr) {
    AppendFormat(out, "; frame %llu, age unknown (pending when the library joined)",
                 static_cast<unsigned long long>(view.frame->info.sequence));
  }
  out += "\n";
  // A period of 0 means unknown, and without it gaps in the stamps cannot be turned into a count
  // of missed frames.
  if (view.live && view.periodMs > 0.0) {
    AppendFormat(out, "missed: %llu frames (from gaps in the poster's stamps, one every %g ms)\n",
                 static_cast<unsigned long long>(view.missed), view.periodMs);
  } else if (view.live) {
    out += "missed: not known yet (too few frames to tell the poster's period)\n";
  }
  for (const std::string& warning : view.warnings) out += "warning: " + warning + "\n";
  if (view.frame == nullptr) {
    out += "hands: no frame yet\n";
  } else {
    // The rows and the map are shown even when no hands are present; only the count line then
    // differs.
    AppendHandRows(out, *view.frame, view.handsPresent);
    out += FormatMap(*view.frame);
  }
  if (view.live) out += "Ctrl-C stops the monitor\n";
  return out;
}

std::string PlainBlock(const std::string& text) { return text + "\n"; }

// Overwrites line by line instead of blanking the screen first, which would flicker. The rest of
// each line is cleared after its text, so a shorter line leaves nothing of a longer one behind.
std::string RedrawInPlace(const std::string& text) {
  static const char kHome[] = "\x1b[H";
  static const char kClearToLineEnd[] = "\x1b[K";
  static const char kClearBelow[] = "\x1b[J";
  std::string out = kHome;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline is still written and gets one; a text that ends in a newline
    // gains no extra line.
    if (end == std::string::npos) end = text.size();
    out.append(text, at, end - at);
    out += kClearToLineEnd;
    out += '\n';
    at = end + 1;
  }
  out += kClearBelow;
  return out;
}

std::string FormatJson(std::uint64_t frameNumber, const Frame& frame,
                       const std::vector<std::string>& warnings) {
  std::string out;
  AppendFormat(out, "{\"frame\":%llu,\"sequence\":%llu,\"timestamp\":%lu,\"ageUs\":",
               static_cast<unsigned long long>(frameNumber),
               static_cast<unsigned long long>(frame.info.sequence),
               static_cast<unsigned long>(frame.info.timestamp));
  // The age stays a whole number of microseconds here, unlike the milliseconds of the text view.
  out += Posted(frame) ? std::to_string(frame.info.ageUs) : "null";
  AppendFormat(out, ",\"state\":\"%s\",\"stateCode\":%d,\"hands\":[", StateName(frame.info.state),
               frame.info.state);
  for (std::int32_t i = 0; i < frame.written; ++i) {
    const HandRecord& hand = frame.hands[i];
    if (i > 0) out += ',';
    AppendFormat(out, "{\"id\":%d,\"pos\":[", hand.id);
    // Coordinates go through JsonNumber rather than %g, which would print nan or inf and spoil the
    // JSON.
    out += JsonNumber(hand.posX) + "," + JsonNumber(hand.posY) + "," + JsonNumber(hand.posZ);
    out += "],\"norm\":[";
    out += JsonNumber(hand.normX) + "," + JsonNumber(hand.normY) + "," + JsonNumber(hand.normZ);
    out += "]}";
  }
  out += "],\"volume\":";
  if (!frame.hasVolume) {
    out += "null";
  } else {
    out += '[';
    for (int j = 0; j < kCornerCount; ++j) {
      const double* corner = frame.volume.corners[j];
      if (j > 0) out += ',';
      out += "[" + JsonNumber(corner[kX]) + "," + JsonNumber(corner[kY]) + "," +
             JsonNumber(corner[kZ]) + "]";
    }
    out += ']';
  }
  out += ",\"warnings\":[";
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    if (i > 0) out += ',';
    out += JsonString(warnings[i]);
  }
  out += "]}";
  return out;
}

std::string FormatSvg(const Frame* frame) {
  std::string out;
  AppendFormat(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
               "viewBox=\"0 0 %.0f %.0f\">\n",
               kCanvasWidth, kCanvasHeight, kCanvasWidth, kCanvasHeight);
  AppendFormat(out, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", kCanvasWidth,
               kCanvasHeight);
  if (frame == nullptr) {
    AppendFormat(out,
                 "<text x=\"%.2f\" y=\"%.2f\" font-family=\"sans-serif\" font-size=\"18\">no frame "
                 "received from the tracker</text>\n",
                 kMargin, kCanvasHeight / 2);
  } else {
    if (Posted(*frame)) {
      AppendFormat(out,
                   "<text class=\"caption\" x=\"%.2f\" y=\"%.2f\" font-family=\"sans-serif\" "
                   "font-size=\"13\">frame %llu: poster's stamp %lu ms, %.1f ms old when "
                   "shown; %s</text>\n",
                   kMargin, kCaptionY, static_cast<unsigned long long>(frame->info.sequence),
                   static_cast<unsigned long>(frame->info.timestamp),
                   static_cast<double>(frame->info.ageUs) / kMicrosecondsPerMillisecond, kUnits);
    } else {
      AppendFormat(out,
                   "<text class=\"caption\" x=\"%.2f\" y=\"%.2f\" font-family=\"sans-serif\" "
                   "font-size=\"13\">frame %llu: poster's stamp %lu ms, pending when the "
                   "library joined, age unknown (no post seen since); %s</text>\n",
                   kMargin, kCaptionY, static_cast<unsigned long long>(frame->info.sequence),
                   static_cast<unsigned long>(frame->info.timestamp), kUnits);
    }
    const double top = kMargin + kTitleHeight;
    // The scale of 1.0 and the empty centre only fill the places until FitPanel sets them. This
    // panel spans x 40..400 and the next 440..800, both from y 64 to 424.
    Panel above = {kMargin, top, kX, kZ, true, {}, 1.0};
    Panel side = {2 * kMargin + kPanelSize, top, kX, kY, false, {}, 1.0};
    FitPanel(*frame, above);
    FitPanel(*frame, side);
    AppendPanel(out, *frame, above, "from above: x to the right, z downward");
    AppendPanel(out, *frame, side, "from the side: x to the right, y upward");
  }
  out += "</svg>\n";
  return out;
}

}  // namespace orvane::monitor
