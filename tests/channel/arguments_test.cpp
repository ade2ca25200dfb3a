// orvane-channel's command line, run as a real process: every wrong argument is
// one line on standard error and exit code 2, found before anything is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/channel/tool_process.h"
#include "tools/common/version.h"

namespace orvane::test {
namespace {

// Runs orvane-channel as a real process through RunTool and checks its exit code, standard output
// and standard error. Wrong arguments come from a table that one test walks, pairing each command
// line with text its error must contain. The other two tests cover --version and --help, which
// must succeed, leave standard error empty and work after a command as well as alone.
constexpr int kUsageExit = 2;
constexpr char kPrefix[] = "orvane-channel: ";

// One command line without the program's name, and a part of the error it must cause. The text is
// searched for as a substring, so a case may give just the option's name or pin down the wording.
struct ArgumentCase {
  std::vector<std::string> args;
  const char* mentions;  // the error line names what was wrong
};

// Several values are ones a lenient number parser would let through: "0x3c" is 60 in hexadecimal,
// " 60" has a leading space, "nan" fails no simple range comparison, and "1e999" overflows a
// double to infinity. The twenty nines exceed 64 bits. "yes" is left over because --partial takes
// no value and a.rec is already the FILE. "--blink 3" is within 1 to 64 but relies on the default
// of two hands. The long --name has 10 + 250 = 260 characters.
const ArgumentCase kWrongArguments[] = {
    {{}, "no command"},
    {{"fly"}, "unknown command 'fly'"},
    {{"Simulate"}, "unknown command"},
    {{"simulate", "--rate", "0"}, "--rate"},
    {{"simulate", "--rate", "-5"}, "--rate"},
    {{"simulate", "--rate", "1001"}, "--rate"},
    {{"simulate", "--rate", "60x"}, "--rate"},
    {{"simulate", "--rate", ""}, "--rate"},
    {{"simulate", "--rate", "nan"}, "--rate"},
    {{"simulate", "--rate", "0x3c"}, "--rate"},
    {{"simulate", "--rate", " 60"}, "--rate"},
    {{"simulate", "--seconds", "0x10"}, "--seconds"},
    {{"replay", "a.rec", "--partial", "yes"}, "unexpected argument 'yes'"},
    {{"simulate", "--rate"}, "--rate needs a value"},
    {{"simulate", "--hands", "65"}, "--hands"},
    {{"simulate", "--hands", "-1"}, "--hands"},
    {{"simulate", "--hands", "1.5"}, "--hands"},
    {{"simulate", "--hands", "99999999999999999999"}, "--hands"},
    {{"simulate", "--seconds", "-1"}, "--seconds"},
    {{"simulate", "--seconds", "inf"}, "--seconds"},
    {{"simulate", "--seconds", "1e999"}, "--seconds"},
    {{"simulate", "--frobnicate"}, "unknown option '--frobnicate'"},
    {{"simulate", "extra"}, "unexpected argument 'extra'"},
    {{"simulate", "--blink", "0"}, "--blink takes a hand id from 1 to 64"},
    {{"simulate", "--blink", "65"}, "--blink"},
    {{"simulate", "--blink", "3"}, "--blink 3 names no hand of the 2 that --hands gives"},
    {{"simulate", "--hands", "0", "--blink", "1"}, "names no hand of the 0"},
    {{"simulate", "--blink", "1", "--blink-every", "0"}, "--blink-every takes seconds from 0.01"},
    {{"simulate", "--blink", "1", "--blink-every", "x"}, "--blink-every"},
    {{"simulate", "--noise", "50.5"}, "--noise takes millimetres from 0 to 50"},
    {{"simulate", "--noise", "-1"}, "--noise"},
    {{"record"}, "FILE is missing"},
    {{"record", "--seconds", "1"}, "FILE is missing"},
    {{"record", "a.rec", "b.rec"}, "unexpected argument 'b.rec'"},
    {{"record", "a.rec", "--name", ""}, "--name"},
    {{"record", "a.rec", "--name", "no-colon"}, "--name"},
    {{"record", "a.rec", "--name", "localhost:" + std::string(250, 'n')}, "--name"},
    {{"record", "a.rec", "--messages", "0"}, "--messages"},
    {{"record", "a.rec", "--speed", "2"}, "unknown option '--speed'"},
    {{"replay"}, "FILE is missing"},
    {{"replay", ""}, "FILE is empty"},
    {{"replay", "a.rec", "--speed", "0"}, "--speed"},
    {{"replay", "a.rec", "--speed", "-1"}, "--speed"},
    {{"replay", "a.rec", "--name"}, "--name needs a value"},
    {{"replay", "a.rec", "--hands", "2"}, "unknown option '--hands'"},
    {{"dump", "now"}, "unexpected argument 'now'"},
};

TEST(ToolArguments, EachWrongArgumentIsOneLineAndExitCodeTwo) {
  for (const ArgumentCase& c : kWrongArguments) {
    std::string shown;
    // The brackets keep empty arguments and leading spaces visible in a failure: an empty rate
    // shows as " [simulate] [--rate] []".
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    const ToolResult result = RunTool(c.args);
    EXPECT_EQ(result.exitCode, kUsageExit) << shown;
    EXPECT_EQ(result.out, "") << shown;
    const std::vector<std::string> lines = Lines(result.err);
    // Fatal, unlike the checks around it, because lines[0] is read next and would not exist if the
    // tool had printed nothing. A failure here also ends the loop, so later cases do not run.
    ASSERT_EQ(lines.size(), 1u) << shown << "\n" << result.err;
    // rfind with position 0 can only match at the start, so this tests for a prefix; the check
    // below accepts its text anywhere in the line.
    EXPECT_EQ(lines[0].rfind(kPrefix, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << shown << ": " << lines[0];
  }
}

TEST(ToolArguments, VersionIsTheProjectsOnStandardOutput) {
  // The first element spells out its type because a bare brace list gives the loop nothing to
  // deduce one from; the second then follows it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"dump", "--version"}}) {
    const ToolResult result = RunTool(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Lines(result.out), std::vector<std::string>{cli::ToolVersionLine("orvane-channel")});
  }
  // Checks the helper itself against the version macros; the comparison above would not notice a
  // mistake that the tool and ToolVersionLine had in common.
  EXPECT_EQ(cli::ToolVersionLine("orvane-channel"),
            "orvane-channel " + std::to_string(ORVANE_VERSION_MAJOR) + "." +
                std::to_string(ORVANE_VERSION_MINOR) + "." + std::to_string(ORVANE_VERSION_PATCH));
}

TEST(ToolArguments, HelpGoesToStandardOutputWithExitCodeZero) {
  // The replay case puts --help after a FILE, so help must win even when the rest of the line is a
  // complete command.
  const std::vector<std::vector<std::string>> helps = {
      {"--help"}, {"-h"}, {"simulate", "--help"}, {"replay", "x.rec", "--help"}};
  for (const auto& args : helps) {
    const ToolResult result = RunTool(args);
    EXPECT_EQ(result.exitCode, 0) << args[0];
    EXPECT_EQ(result.err, "") << args[0];
    // The same words are expected from all four forms, so "simulate --help" has to describe the
    // other commands too.
    for (const char* command :
         {"usage:", "simulate", "--blink ID", "record FILE", "replay FILE", "dump"}) {
      EXPECT_NE(result.out.find(command), std::string::npos) << command;
    }
  }
}

}  // namespace
}  // namespace orvane::test
