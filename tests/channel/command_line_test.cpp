// orvane-channel's command line read in the process: every option in both
// spellings, "--flag VALUE" and "--flag=VALUE", gives the same options, and the
// spellings that give no value are refused as the other tools refuse them.
// (arguments_test.cpp runs the tool itself for its messages and exit codes.)
#include "tools/channel/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace orvane::channel {
namespace {

// Command lines go through ParseCommandLine inside the test process, with the program name put in
// front because a real argv carries it there. One table holds accepted lines and compares the
// whole CommandLine, flattened to a string by Summary, so a value stored under the wrong command
// or a changed default shows up too. The other holds refused lines and looks only for a part of
// the error text, so the words around that part may change freely.
bool Parse(std::vector<const char*> args, CommandLine& out, std::string& error) {
  args.insert(args.begin(), "orvane-channel");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), out, error);
}

// Every option that a command line sets, as one line.
std::string Summary(const CommandLine& c) {
  // An empty string prints as nothing, so the spaces round it meet: an unset record.file gives two
  // spaces after "record", and the expected texts must keep them. A new option is covered only
  // once it is printed here.
  std::ostringstream out;
  out << "simulate " << c.simulate.seconds << ' ' << c.simulate.rate << ' ' << c.simulate.hands
      << ' ' << c.simulate.blinkId << ' ' << c.simulate.blinkSeconds << "; record " << c.record.file
      << ' ' << c.record.name << ' ' << c.record.seconds << ' ' << c.record.messages << "; replay "
      << c.replay.file << ' ' << c.replay.speed << ' ' << c.replay.name << ' ' << c.replay.partial;
  return out.str();
}

TEST(ChannelCommandLine, EveryOptionInBothSpellings) {
  const struct {
    std::vector<const char*> separate;
    // The record and replay rows also move the file name among the options, so its place is
    // checked as well as the joined spelling.
    std::vector<const char*> joined;
    const char* summary;
  } cases[] = {
      {{"simulate", "--seconds", "2.5", "--rate", "30", "--hands", "3", "--blink", "2",
        "--blink-every", "0.5"},
       {"simulate", "--seconds=2.5", "--rate=30", "--hands=3", "--blink=2", "--blink-every=0.5"},
       "simulate 2.5 30 3 2 0.5; record  localhost:TrackerOutput 0 0; replay  1  0"},
      {{"record", "a.rec", "--name", "localhost:Other", "--seconds", "4", "--messages", "9"},
       {"record", "--name=localhost:Other", "a.rec", "--seconds=4", "--messages=9"},
       "simulate 0 60 2 0 1; record a.rec localhost:Other 4 9; replay  1  0"},
      {{"replay", "a.rec", "--speed", "2", "--name", "localhost:Other", "--partial"},
       {"replay", "--speed=2", "--name=localhost:Other", "--partial", "a.rec"},
       "simulate 0 60 2 0 1; record  localhost:TrackerOutput 0 0; replay a.rec 2 localhost:Other "
       "1"},
  };
  for (const auto& c : cases) {
    for (const auto* args : {&c.separate, &c.joined}) {
      SCOPED_TRACE(testing::Message() << c.summary << (args == &c.joined ? " (joined)" : ""));
      // Fresh for each spelling; otherwise the joined parse could pass on values left by the
      // separate one.
      CommandLine out;
      std::string error;
      ASSERT_TRUE(Parse(*args, out, error)) << error;
      EXPECT_EQ(Summary(out), c.summary);
    }
  }
}

TEST(ChannelCommandLine, JoinedSpellingsRefusedWithAReason) {
  const struct {
    std::vector<const char*> args;
    // "--partial=" is refused for having a value at all, though an empty one, while "--rate=" is
    // told what it takes. "--hands=1=2" splits at the first equals sign, so the value complained
    // of is "1=2".
    const char* reason;
  } cases[] = {
      {{"replay", "a.rec", "--partial=yes"}, "--partial takes no value"},
      {{"replay", "a.rec", "--partial="}, "--partial takes no value"},
      {{"simulate", "--rate="}, "--rate takes frames per second"},
      {{"simulate", "--rate=0"}, "not '0'"},
      {{"simulate", "--hands=1=2"}, "not '1=2'"},
      {{"record", "a.rec", "--name="}, "--name takes a connection name"},
      {{"record", "a.rec", "--speed=2"}, "record: unknown option '--speed=2'"},
      {{"simulate", "--frobnicate=1"}, "unknown option '--frobnicate=1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    CommandLine out;
    std::string error;
    EXPECT_FALSE(Parse(c.args, out, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace orvane::channel
