// The monitor's frame formats, checked on frames built by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "tools/monitor/frame_format.h"

namespace orvane::monitor {
namespace {

// Builds frames in memory, hands them to the monitor's formatters and checks the text that comes
// back: the JSON line, the character map, the text view, the redraw codes and the SVG picture.
// Small helpers make the input (hands, a fixed box, a frame around both), and two others take the
// output apart again, into lines or into circle centres. Where the layout is fixed the tests
// compare exact strings; for the picture they read the numbers back and compare positions, so its
// scale and margins may change. Each test builds its own frame, so their order does not matter.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The value-initialised record leaves every field not set here at zero. The norm defaults suit
// tests that look only at positions.
HandRecord Hand(std::int32_t id, double x, double y, double z, double nx = 0.5, double ny = 0.5,
                double nz = 0.5) {
  HandRecord hand{};
  hand.id = id;
  hand.posX = x;
  hand.posY = y;
  hand.posZ = z;
  hand.normX = nx;
  hand.normY = ny;
  hand.normZ = nz;
  return hand;
}

// A box from (-100, 0, -50) to (100, 80, 50); corner j takes bit 0 for x, bit
// 1 for y and bit 2 for z.
void SetBox(Frame& frame) {
  frame.hasVolume = true;
  for (int j = 0; j < kCornerCount; ++j) {
    // The three bits are independent, so j = 5 (binary 101) gives (100, 0, 50). The JSON test
    // lists the corners in this order, so a change here changes its expected text too.
    frame.volume.corners[j][kX] = (j & 1) ? 100.0 : -100.0;
    frame.volume.corners[j][kY] = (j & 2) ? 80.0 : 0.0;
    frame.volume.corners[j][kZ] = (j & 4) ? 50.0 : -50.0;
  }
}

// Appends the hands in order and sets declared equal to written; a test that needs the two to
// differ overwrites declared afterwards. The list must not be longer than frame.hands has room
// for, as nothing here checks it.
Frame FrameOf(const std::vector<HandRecord>& hands, bool withBox = true) {
  Frame frame;
  for (const HandRecord& hand : hands) frame.hands[frame.written++] = hand;
  frame.declared = frame.written;
  if (withBox) SetBox(frame);
  return frame;
}

// Splits at each newline and drops it. A final newline adds no empty last line, but an empty line
// in between is kept: "a\n\nb\n" gives "a", "" and "b". Text without a final newline still yields
// its last line, since end then becomes the text's size.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(JsonNumberTest, ShortestTextThatReadsBack) {
  // 17 digits would read back too but print 0.1 as 0.10000000000000001, so the table insists on
  // the shorter form. JSON has no notation for NaN or the infinities, hence null for all three.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},         {0.1, "0.1"},
      {-2.25, "-2.25"},     {100.0, "100"},
      {1e300, "1e+300"},    {-0.0, "-0"},
      {kNaN, "null"},       {kInfinity, "null"},
      {-kInfinity, "null"}, {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JsonNumber(c.value), c.text);
  }
}

TEST(JsonNumberTest, EveryFiniteValueReadsBackExactly) {
  for (double value :
       {0.1 + 0.2, 5e-324, 1.7976931348623157e308, -123456.789012345678, 2.0 / 3.0}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(std::strtod(JsonNumber(value).c_str(), nullptr), value);
  }
}

TEST(FormatJsonTest, OneLineWithTheFactsHandsAndVolume) {
  Frame frame =
      FrameOf({Hand(7, 1.5, -2.25, 3.125, 0.1, 0.2, 0.3), Hand(-3, 0, 1, 2, 0.25, kNaN, 1)});
  // Larger than 32 bits can hold, so a narrowed sequence would show; the time stamp below is the
  // largest 32-bit value and would turn negative if printed as signed.
  frame.info.sequence = 12345678901ull;
  frame.info.timestamp = 4294967295u;
  frame.info.ageUs = 2500;
  frame.info.state = ORVANE_STATE_CLEARED;
  EXPECT_EQ(FormatJson(42, frame, {"two \"posters\"?\\", std::string("tab\there\x01")}),
            "{\"frame\":42,\"sequence\":12345678901,\"timestamp\":4294967295,\"ageUs\":2500,"
            "\"state\":\"cleared\",\"stateCode\":5,\"hands\":["
            "{\"id\":7,\"pos\":[1.5,-2.25,3.125],\"norm\":[0.1,0.2,0.3]},"
            "{\"id\":-3,\"pos\":[0,1,2],\"norm\":[0.25,null,1]}],"
            "\"volume\":[[-100,0,-50],[100,0,-50],[-100,80,-50],[100,80,-50],"
            "[-100,0,50],[100,0,50],[-100,80,50],[100,80,50]],"
            "\"warnings\":[\"two \\\"posters\\\"?\\\\\",\"tab\\u0009here\\u0001\"]}");
}

// The age is set to a nonzero value so that null can only come from the state. In the next test
// the age is left unset under a live state and prints as 0, not null.
TEST(FormatJsonTest, AStaleFrameHasNoAge) {
  Frame frame = FrameOf({Hand(1, 1, 2, 3)}, false);
  frame.info.sequence = 1;
  frame.info.timestamp = 77;
  frame.info.ageUs = 4;  // since the library's own receipt: not the message's age
  frame.info.state = ORVANE_STATE_STALE;
  EXPECT_EQ(FormatJson(1, frame, {}),
            "{\"frame\":1,\"sequence\":1,\"timestamp\":77,\"ageUs\":null,\"state\":\"stale\","
            "\"stateCode\":6,\"hands\":[{\"id\":1,\"pos\":[1,2,3],\"norm\":[0.5,0.5,0.5]}],"
            "\"volume\":null,\"warnings\":[]}");
}

TEST(FormatJsonTest, OnlyWrittenHandsAndNoVolumeWhenNoneCame) {
  Frame frame = FrameOf({Hand(1, 1, 2, 3)}, false);
  // Declared and written differ here, so a formatter that looped to declared would print the
  // leftover hand and fail.
  frame.declared = 5;
  frame.hands[1] = Hand(99, 9, 9, 9);  // beyond written: left over, not shown
  frame.info.sequence = 3;
  frame.info.timestamp = 16;
  frame.info.state = ORVANE_STATE_FRAME;
  EXPECT_EQ(FormatJson(1, frame, {}),
            "{\"frame\":1,\"sequence\":3,\"timestamp\":16,\"ageUs\":0,\"state\":\"frame\","
            "\"stateCode\":4,\"hands\":[{\"id\":1,\"pos\":[1,2,3],\"norm\":[0.5,0.5,0.5]}],"
            "\"volume\":null,\"warnings\":[]}");
}

TEST(FormatMapTest, HandsSitWhereTheyAreSeenFromAbove) {
  // x runs over the columns, z over the rows; y plays no part.
  const struct {
    const char* name;
    HandRecord hand;
    int row;
    int column;
    const char* mark;
  } cases[] = {
      {"at the low x, low z corner", Hand(5, -100, 40, -50), 0, 0, "5"},
      {"at the high x, high z corner: the id moves left to fit", Hand(42, 100, 0, 50), kMapRows - 1,
       kMapColumns - 2, "42"},
      {"in the middle", Hand(3, 0, 80, 0), 8, 24, "3"},
      {"beyond the box: clamped to its border", Hand(8, 1000, 0, -1000), 0, kMapColumns - 1, "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = Lines(FormatMap(FrameOf({c.hand})));
    // One heading line, two borders and the rows. Row r is therefore lines[2 + r], and the bottom
    // border is lines[kMapRows + 2]. The assertion stops the test before those indexes could run
    // past the end.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMapRows + 3));
    EXPECT_NE(lines[0].find("x -100.000 .. 100.000"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("z -50.000 .. 50.000"), std::string::npos) << lines[0];
    const std::string border = "+" + std::string(kMapColumns, '-') + "+";
    EXPECT_EQ(lines[1], border);
    EXPECT_EQ(lines[kMapRows + 2], border);
    for (int row = 0; row < kMapRows; ++row) {
      // Whole rows are compared, so a stray mark anywhere else fails too. The 1 added to the
      // column below steps over the left "|".
      std::string expected = "|" + std::string(kMapColumns, ' ') + "|";
      if (row == c.row) {
        expected.replace(static_cast<std::size_t>(1 + c.column), std::strlen(c.mark), c.mark);
      }
      EXPECT_EQ(lines[static_cast<std::size_t>(2 + row)], expected) << "row " << row;
    }
  }
}

TEST(FormatMapTest, AFlatBoxPutsHandsInItsMiddleAndUnplaceableHandsAreLeftOut) {
  Frame frame = FrameOf({Hand(1, kNaN, 0, 0), Hand(2, 7, 0, 3)});
  // With x running from 7 to 7, a position cannot be had by dividing by the box's extent; the map
  // is expected to use the middle cell instead. Hand 1 has no x to place, so it gets no mark at
  // all.
  for (auto& corner : frame.volume.corners) {
    corner[kX] = 7;  // no extent in x or z
    corner[kZ] = 3;
  }
  const auto lines = Lines(FormatMap(frame));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMapRows + 3));
  // Gathers the marks from all rows, so "2" proves both that hand 1 is absent and that hand 2 is
  // drawn once.
  std::string marks;
  for (int row = 0; row < kMapRows; ++row) {
    for (char c : lines[static_cast<std::size_t>(2 + row)]) {
      if (c != ' ' && c != '|') marks += c;
    }
  }
  EXPECT_EQ(marks, "2");
  EXPECT_EQ(lines[2 + kMapRows / 2][1 + kMapColumns / 2], '2');
}

TEST(FormatMapTest, NoVolumeNoMap) {
  Frame unreadable = FrameOf({Hand(1, 0, 0, 0)});
  // One coordinate that is not finite makes the whole volume count as none, even in y, which plays
  // no part in placing hands on the map.
  unreadable.volume.corners[3][kY] = kInfinity;
  for (const Frame& frame : {FrameOf({Hand(1, 0, 0, 0)}, false), unreadable}) {
    EXPECT_EQ(FormatMap(frame), "tracking volume: none in this frame\n");
  }
}

TEST(FormatTextViewTest, StateRatesMissedWarningsHandsAndMap) {
  // Hand 9 has x = 500, beyond the box's 100, which is what earns its row the "outside the volume"
  // note checked below.
  Frame frame = FrameOf({Hand(7, 1.5, 2.25, 3.125, 0.1, 0.2, 0.3), Hand(9, 500, 40, 0)});
  frame.declared = 20;
  frame.info.sequence = 1250;
  // 3150 us is 3.15 ms; the nearest double lies just below that, so one decimal gives 3.1, not
  // 3.2.
  frame.info.ageUs = 3150;
  ViewModel view;
  view.libraryPath = "/opt/libOrvane.so";
  view.libraryVersion = "1.1.0";
  view.rate = 60;
  view.state = "frame (4): tracker publishing";
  view.frames = 1234;
  view.framesPerSecond = 59.94;
  view.rateKnown = true;
  view.periodMs = 16.5;
  view.missed = 3;
  view.warnings = {"the poster's time stamps went backwards (from 9 to 8 ms)"};
  // The view holds a pointer, not a copy: the frame must outlive it, and later changes to the
  // frame show in the next FormatTextView without setting this again.
  view.frame = &frame;
  const std::string text = FormatTextView(view);
  const auto lines = Lines(text);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[0],
            "orvane-monitor: /opt/libOrvane.so (library 1.1.0), redrawn at most 60 times a second");
  EXPECT_EQ(lines[1], "state: frame (4): tracker publishing");
  EXPECT_EQ(lines[2],
            "frames: 1234 shown; tracker rate 59.9 per second (from the sequence); frame 1250, "
            "age 3.1 ms");
  EXPECT_EQ(lines[3], "missed: 3 frames (from gaps in the poster's stamps, one every 16.5 ms)");
  // The single warning takes one line and pushes the hands down. The fixed indexes from here on
  // hold only while the view has exactly one warning.
  EXPECT_EQ(lines[4], "warning: the poster's time stamps went backwards (from 9 to 8 ms)");
  EXPECT_EQ(lines[5], "hands: 20 declared, 2 shown");
  EXPECT_EQ(lines[7],
            "       7       1.500       2.250       3.125      0.1000      0.2000      0.3000");
  EXPECT_EQ(lines[8].substr(0, 8), "       9");
  EXPECT_NE(lines[8].find("outside the volume"), std::string::npos);
  EXPECT_NE(text.find(FormatMap(frame)), std::string::npos);
  EXPECT_EQ(lines.back(), "Ctrl-C stops the monitor");
  // The view itself carries no escape codes; RedrawInPlace adds them for a terminal.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);

  // The plain view says how it is paced, not a redraw rate it does not keep.
  view.plain = true;
  EXPECT_EQ(Lines(FormatTextView(view))[0],
            "orvane-monitor: /opt/libOrvane.so (library 1.1.0), a new view each second");
  // The added empty line marks where a block ends; the process test splits piped output at it.
  EXPECT_EQ(PlainBlock("a\nb\n"), "a\nb\n\n");
  view.plain = false;

  // --once: one frame tells no rate, nor what was missed.
  view.live = false;
  const std::string once = FormatTextView(view);
  EXPECT_EQ(once.find("Ctrl-C"), std::string::npos);
  // Searches the whole output, so no path, version or warning set in this test may contain "rate"
  // or "missed".
  EXPECT_EQ(once.find("rate"), std::string::npos) << once;
  EXPECT_EQ(once.find("missed"), std::string::npos) << once;
  EXPECT_EQ(Lines(once)[2], "frames: 1234 shown; frame 1250, age 3.1 ms");

  // A stale frame's age since the library's receipt is not the message's,
  // and the health model has none of its hands present.
  frame.info.state = ORVANE_STATE_STALE;
  view.live = true;
  view.handsPresent = false;
  const auto stale = Lines(FormatTextView(view));
  EXPECT_EQ(stale[2],
            "frames: 1234 shown; tracker rate 59.9 per second (from the sequence); frame 1250, "
            "age unknown (pending when the library joined)");
  // The count is the 2 hands written, not the 20 declared, and their rows are still listed
  // beneath.
  EXPECT_EQ(stale[5], "hands: none present (see the state); the latest message held 2");
  EXPECT_EQ(stale[7].substr(0, 8), "       7");

  // Before a whole second is counted the rate is unknown, not 0; a silent
  // tracker's is 0.
  view.framesPerSecond = 0.0;
  view.rateKnown = false;
  EXPECT_EQ(Lines(FormatTextView(view))[2],
            "frames: 1234 shown; tracker rate not known yet (counted over each second); frame "
            "1250, age unknown (pending when the library joined)");
  // The rate stays 0.0 and only the flag changes, so it is rateKnown, not the value, that chooses
  // the wording.
  view.rateKnown = true;
  EXPECT_EQ(Lines(FormatTextView(view))[2],
            "frames: 1234 shown; tracker rate 0.0 per second (from the sequence); frame 1250, "
            "age unknown (pending when the library joined)");
}

TEST(FormatTextViewTest, BeforeTheFirstFrame) {
  ViewModel view;
  view.libraryPath = "Orvane.dll";
  view.libraryVersion = "1.1.0";
  view.rate = 30;
  view.state = "no message (3): no tracker has posted since the library joined";
  const auto lines = Lines(FormatTextView(view));
  // No frame is set, so there are no hand rows and no map, and without warnings nothing comes
  // between "missed" and "hands".
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "state: no message (3): no tracker has posted since the library joined");
  EXPECT_EQ(lines[2], "frames: 0 shown; tracker rate not known yet (counted over each second)");
  EXPECT_EQ(lines[3], "missed: not known yet (too few frames to tell the poster's period)");
  EXPECT_EQ(lines[4], "hands: no frame yet");
}

TEST(RedrawInPlaceTest, HomesClearsEachLineAndWhatIsBelow) {
  // ESC[H moves to the top left without blanking the screen. ESC[K stands before each newline to
  // erase what a longer old line left behind, and ESC[J removes old lines below a shorter picture.
  // The second case shows a missing final newline being added.
  EXPECT_EQ(RedrawInPlace("ab\ncd\n"), "\x1b[Hab\x1b[K\ncd\x1b[K\n\x1b[J");
  EXPECT_EQ(RedrawInPlace("last"), "\x1b[Hlast\x1b[K\n\x1b[J");
}

// A centre in the picture's own coordinates, where cy grows downward.
struct Circle {
  double cx;
  double cy;
};

// Returns the circles in the order they are drawn, which callers use to tell the top view from the
// side view. The pattern expects class, cx and cy in that order and plain decimals; a circle
// written otherwise is skipped, not reported. The class name goes into the pattern unescaped, so
// it must hold no regex characters.
std::vector<Circle> CirclesOf(const std::string& svg, const std::string& cls) {
  std::vector<Circle> circles;
  const std::regex pattern("<circle class=\"" + cls + "\" cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    circles.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return circles;
}

TEST(FormatSvgTest, TopAndSideViewsOfVolumeAndHands) {
  // Hand 1 lies at low x, high y, low z; hand 2 at high x, low y, high z.
  const Frame frame = FrameOf({Hand(1, -50, 60, -40), Hand(2, 50, 10, 40)});
  const std::string svg = FormatSvg(&frame);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // Eight corners in each of two views.
  EXPECT_EQ(CirclesOf(svg, "corner").size(), 16u);
  const auto hands = CirclesOf(svg, "hand");
  ASSERT_EQ(hands.size(), 4u);  // top view: hands 1, 2; side view: hands 1, 2
  EXPECT_LT(hands[0].cx, hands[1].cx) << "x to the right, from above";
  EXPECT_LT(hands[0].cy, hands[1].cy) << "z downward, from above";
  EXPECT_LT(hands[2].cx, hands[3].cx) << "x to the right, from the side";
  // Hand 1 has the greater y (60 against 10) and must be drawn higher, which in SVG means the
  // smaller cy.
  EXPECT_LT(hands[2].cy, hands[3].cy) << "y upward, from the side";
  EXPECT_GT(hands[2].cx, hands[0].cx) << "the side view is right of the top view";
  EXPECT_NE(svg.find(">1</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2</text>"), std::string::npos);
}

// Each panel's edges carry the coordinates there: the two values across and
// the two up span the panel's width at one scale, and the hands lie where
// those values put them.
TEST(FormatSvgTest, EdgesCarryTheirValues) {
  Frame frame = FrameOf({Hand(1, -50, 60, -40), Hand(2, 50, 10, 40)});
  frame.info.sequence = 321;
  frame.info.timestamp = 98765;
  frame.info.ageUs = 1500;
  frame.info.state = ORVANE_STATE_FRAME;
  const std::string svg = FormatSvg(&frame);
  EXPECT_NE(svg.find("frame 321: poster's stamp 98765 ms, 1.5 ms old when shown; positions in "
                     "the tracker's units (the simulator's: mm)"),
            std::string::npos)
      << svg;
  // Groups 1 and 2 are the label's place in the picture, unused here; group 3 is the axis and
  // group 4 the value.
  const std::regex label(
      "<text class=\"axis-value\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]*>"
      "([xyz]) = ([-0-9.]+)</text>");
  std::vector<std::string> axes;
  std::vector<double> values;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it) {
    axes.push_back((*it)[3]);
    values.push_back(std::stod((*it)[4]));
  }
  // Above: x low, x high, z at the top, z at the bottom; the side: x, x, y, y.
  ASSERT_EQ(axes, (std::vector<std::string>{"x", "x", "z", "z", "x", "x", "y", "y"}));
  // The volume spans x -100..100, the larger span: it fills 0.9 of each panel.
  EXPECT_NEAR(values[1] - values[0], 200 / 0.9, 0.1);
  EXPECT_NEAR(values[0] + values[1], 0.0, 0.1);
  EXPECT_LT(values[2], values[3]) << "z grows downward from above";
  // The box is only 100 deep in z, yet the edges span the same 222.2, because both axes share one
  // scale.
  EXPECT_NEAR(values[3] - values[2], 200 / 0.9, 0.1);
  EXPECT_GT(values[6], values[7]) << "y grows upward from the side";
  EXPECT_NEAR((values[6] + values[7]) / 2, 40.0, 0.1) << "the side view centres y 0..80";

  frame.info.state = ORVANE_STATE_STALE;
  EXPECT_NE(FormatSvg(&frame).find("pending when the library joined, age unknown"),
            std::string::npos);
}

TEST(FormatSvgTest, EverythingLiesInsideItsPanel) {
  // Hand 1 lies outside the box in x and y but must still be drawn within the panels; hand 2 has
  // no x, which both views need.
  const Frame frame = FrameOf({Hand(1, 900, -300, 20), Hand(2, kNaN, 0, 0)});
  const std::string svg = FormatSvg(&frame);
  // Needed besides the circle checks, because CirclesOf passes over a circle whose centre is not a
  // plain number.
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  const auto hands = CirclesOf(svg, "hand");
  ASSERT_EQ(hands.size(), 2u) << "the hand that is not a number is left out";
  std::vector<Circle> all = CirclesOf(svg, "corner");
  all.insert(all.end(), hands.begin(), hands.end());
  const std::regex panel(
      "<rect class=\"panel\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([0-9.]+)\"");
  std::vector<double> lefts;
  double top = 0;
  double size = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), panel); it != std::sregex_iterator();
       ++it) {
    lefts.push_back(std::stod((*it)[1]));
    // The last panel's top and width are kept and used for both. That relies on the panels being
    // square, equal in size and level with each other.
    top = std::stod((*it)[2]);
    size = std::stod((*it)[3]);
  }
  ASSERT_EQ(lefts.size(), 2u);
  for (const Circle& c : all) {
    const bool inFirst = c.cx >= lefts[0] && c.cx <= lefts[0] + size;
    const bool inSecond = c.cx >= lefts[1] && c.cx <= lefts[1] + size;
    // Being in either panel is enough; which view a circle belongs to is not checked here.
    EXPECT_TRUE(inFirst || inSecond) << c.cx;
    EXPECT_GE(c.cy, top);
    EXPECT_LE(c.cy, top + size);
  }
}

TEST(FormatSvgTest, WithoutAFrameThePictureSaysSo) {
  // A null frame is valid input and must still give a complete SVG document, with a message in
  // place of the hands.
  const std::string svg = FormatSvg(nullptr);
  EXPECT_NE(svg.find("no frame received"), std::string::npos);
  EXPECT_TRUE(CirclesOf(svg, "hand").empty());
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
}  // namespace orvane::monitor
