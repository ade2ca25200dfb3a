// The monitor's command line: what it accepts, and a clear reason for the rest.
#include "tools/monitor/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/number.h"

namespace orvane::monitor {
namespace {

// Puts a program name in front, so the cases list just the arguments that follow it. The vector is
// taken by value, which keeps the insert out of the caller's table, and data() is read after the
// insert because that may move the storage. No null pointer ends the array, so the parser has to
// stop at the count.
bool Parse(std::vector<const char*> args, Options& options, std::string& error) {
  args.insert(args.begin(), "orvane-monitor");
  return ParseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// A rate is in force even when none is asked for. A seconds value of 0.0 can only mean that the
// option was absent, since "--seconds 0" is refused further down.
TEST(OptionsTest, DefaultsWithoutArguments) {
  Options options;
  std::string error;
  ASSERT_TRUE(Parse({}, options, error)) << error;
  EXPECT_EQ(options.library, "");
  EXPECT_EQ(options.rate, kDefaultRate);
  EXPECT_FALSE(options.json);
  EXPECT_FALSE(options.once);
  EXPECT_FALSE(options.plain);
  EXPECT_FALSE(options.redraw);
  EXPECT_EQ(options.seconds, 0.0);
  EXPECT_EQ(options.snapshot, "");
  EXPECT_FALSE(options.help);
  EXPECT_FALSE(options.version);
}

// A value may follow as the next argument or after an equals sign; the plain flags have one form.
// Both rows must end in the same Options, so they share one set of expectations.
TEST(OptionsTest, EveryOptionInBothSpellings) {
  const struct {
    std::vector<const char*> args;
  } cases[] = {
      {{"--library", "/x/libOrvane.so", "--rate", "30", "--json", "--once", "--seconds", "2.5",
        "--snapshot", "out.svg"}},
      {{"--library=/x/libOrvane.so", "--rate=30", "--json", "--once", "--seconds=2.5",
        "--snapshot=out.svg"}},
  };
  for (const auto& c : cases) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse(c.args, options, error)) << error;
    EXPECT_EQ(options.library, "/x/libOrvane.so");
    EXPECT_EQ(options.rate, 30.0);
    EXPECT_TRUE(options.json);
    EXPECT_TRUE(options.once);
    EXPECT_EQ(options.seconds, 2.5);
    EXPECT_EQ(options.snapshot, "out.svg");
  }
  Options options;
  std::string error;
  ASSERT_TRUE(Parse({"--redraw"}, options, error)) << error;
  EXPECT_TRUE(options.redraw);
}

// The upper bounds belong to the accepted range: 1000 and 1000000 pass, 1001 and 1000001 are
// refused below. Zero is refused, while small fractions above it pass.
TEST(OptionsTest, BoundsOfTheNumbers) {
  Options options;
  std::string error;
  ASSERT_TRUE(Parse({"--rate", "1000", "--seconds", "1000000"}, options, error)) << error;
  EXPECT_EQ(options.rate, kMaxRate);
  EXPECT_EQ(options.seconds, kMaxSeconds);
  // This parses into the same Options again, so 0.5 and 0.001 must replace the values left by the
  // first call.
  ASSERT_TRUE(Parse({"--rate", "0.5", "--seconds", "0.001"}, options, error)) << error;
  EXPECT_EQ(options.rate, 0.5);
  EXPECT_EQ(options.seconds, 0.001);
}

TEST(OptionsTest, HelpAndVersionAreOptions) {
  // A new Options for each spelling, or "-h" would pass on the flag that "--help" had set.
  for (const char* help : {"--help", "-h"}) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({help}, options, error)) << error;
    EXPECT_TRUE(options.help);
  }
  Options options;
  std::string error;
  ASSERT_TRUE(Parse({"--version"}, options, error)) << error;
  EXPECT_TRUE(options.version);
}

// A reason is matched as a part of the message, so one row per numeric option spells out the whole
// range and the rest give a fragment. "--rate -5" takes "-5" as the value and fails on its range,
// not as an unknown argument. "--verbose=2" is reported by its name without the value.
TEST(OptionsTest, RefusedWithAReason) {
  const struct {
    std::vector<const char*> args;
    const char* reason;
  } cases[] = {
      {{"--verbose"}, "unknown argument '--verbose'"},
      {{"monitor.cfg"}, "unknown argument 'monitor.cfg'"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--verbose=2"}, "unknown argument '--verbose'"},
      {{"--rate"}, "--rate needs a value"},
      {{"--seconds"}, "--seconds needs a value"},
      {{"--library"}, "--library needs a value"},
      {{"--snapshot"}, "--snapshot needs a value"},
      {{"--rate", "0"}, "--rate must be a number above 0 and at most 1000, not '0'"},
      {{"--rate", "-5"}, "--rate must be"},
      {{"--rate", "1001"}, "--rate must be"},
      {{"--rate", "60Hz"}, "not '60Hz'"},
      {{"--rate", ""}, "--rate must be"},
      {{"--rate", "nan"}, "--rate must be"},
      {{"--rate", "inf"}, "--rate must be"},
      {{"--rate", "1e999"}, "--rate must be"},
      {{"--rate", "0x3c"}, "not '0x3c'"},
      {{"--rate", " 60"}, "not ' 60'"},
      {{"--rate", "60 "}, "--rate must be"},
      {{"--seconds", "0"}, "--seconds must be a number above 0 and at most 1000000, not '0'"},
      {{"--seconds", "1000001"}, "--seconds must be"},
      {{"--seconds", "soon"}, "not 'soon'"},
      {{"--library="}, "--library needs a non-empty value"},
      {{"--snapshot", ""}, "--snapshot needs a non-empty value"},
      {{"--once", "--rate"}, "--rate needs a value"},
      {{"--redraw=1"}, "--redraw takes no value"},
      {{"--plain", "--redraw"}, "--plain and --redraw ask for opposite views"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    Options options;
    std::string error;
    EXPECT_FALSE(Parse(c.args, options, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  }
}

// The one number reader of the tools' command lines.
TEST(NumberTextTest, OnlyPlainDecimalTextIsANumber) {
  // Text that a looser reader would take in part or by another notation is refused: "60Hz", "1,5",
  // "0x3c", blanks at either end. "1e999" is beyond the range of a double and is refused too, not
  // turned into infinity. The value column is not used for refused rows.
  const struct {
    const char* text;
    bool accepted;
    double value;
  } decimals[] = {
      {"60", true, 60},  {"2.5", true, 2.5},  {"0.001", true, 0.001}, {"1e3", true, 1000},
      {"-5", true, -5},  {"+7", true, 7},     {".5", true, 0.5},      {"", false, 0},
      {" 60", false, 0}, {"60 ", false, 0},   {"0x3c", false, 0},     {"inf", false, 0},
      {"nan", false, 0}, {"1e999", false, 0}, {"60Hz", false, 0},     {"1,5", false, 0},
      {"--", false, 0},  {"\t60", false, 0},
  };
  for (const auto& c : decimals) {
    SCOPED_TRACE(c.text);
    // No row expects -1, so a reader that wrote nothing on success, or something on failure, shows
    // up here.
    double value = -1;
    EXPECT_EQ(cli::ParseDecimal(c.text, value), c.accepted);
    EXPECT_EQ(value, c.accepted ? c.value : -1) << "a refused text leaves the value alone";
  }
  // The limit itself is accepted: 64 passes with limit 64, 65 does not. "065" is decimal 65, not
  // octal. The two oversized texts guard against wrapping: in 32 bits 4294967296 would become 0
  // and 99999999999 would become 1215752191, both within the limit.
  const struct {
    const char* text;
    std::uint32_t limit;
    bool accepted;
    std::uint32_t value;
  } counts[] = {
      {"0", 64, true, 0},
      {"64", 64, true, 64},
      {"065", 100, true, 65},
      {"4294967295", 4294967295u, true, 4294967295u},
      {"65", 64, false, 0},
      {"4294967296", 4294967295u, false, 0},
      {"99999999999", 4294967295u, false, 0},
      {"1.5", 64, false, 0},
      {"-1", 64, false, 0},
      {"+1", 64, false, 0},
      {" 1", 64, false, 0},
      {"0x10", 64, false, 0},
      {"", 64, false, 0},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.text);
    std::uint32_t value = 12345;
    EXPECT_EQ(cli::ParseCount(c.text, c.limit, value), c.accepted);
    EXPECT_EQ(value, c.accepted ? c.value : 12345u);
  }
}

}  // namespace
}  // namespace orvane::monitor
