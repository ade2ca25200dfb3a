// The built orvane-monitor against the real library and the real channel: the
// test plays the tracker and posts its messages itself.
#include "tests/monitor/monitor_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "channel/segment.h"
#include "orvane.h"
#include "tests/support/channel_fixture.h"
#include "wire_kit/amf0_writer.h"

namespace orvane::test {
namespace {

// A bound for when something hangs, not an expected duration: the waits below end as soon as their
// condition holds.
constexpr int kRunTimeoutMs = 30000;
constexpr int kPollMs = 10;
// One name with two uses: the tracker's messages are addressed to it, and a library that has
// joined shows it on the channel's list.
constexpr const auto& kTrackerConnection = segment::kListenerName;

// The tracker's side: the channel held open (under Wine the section lives only
// while someone holds it) and messages placed into it.
class TrackerSide {
 public:
  // The mutex comes first because the section is created under it: Locked could not take a lock
  // that does not exist yet.
  bool Open() {
    if (!channel_.CreateChannelMutex()) return false;
    return Locked([this] { return channel_.CreateChannelSection(); });
  }
  // Uses the default stamp of Place, 1, which is the timestamp that kHandsJson expects.
  bool Post(const amf0_writer::Bytes& payload) {
    return Locked([&] { return Place(payload); });
  }
  bool PostStamped(const amf0_writer::Bytes& payload, std::uint32_t timestamp) {
    return Locked([&] { return Place(payload, timestamp); });
  }
  // The caller holds the lock.
  bool Place(const amf0_writer::Bytes& payload, std::uint32_t timestamp = 1) {
    return channel_.Post(peer::BuildMessage(kTrackerConnection, "onHands", payload), timestamp);
  }
  // Open to the tests so that one of them can keep the lock over several steps. A Lock that
  // succeeded needs its Unlock, or the monitor cannot join.
  bool Lock() { return peer::IsOwned(channel_.Take()); }
  void Unlock() { channel_.Give(); }
  // The list is read under the lock. The answer starts as false, so a lock that was not obtained
  // reads as "not listed", and a polling caller such as WaitUntilJoined simply asks again.
  bool Listed(const std::string& name) {
    bool listed = false;
    Locked([&] {
      const auto names = channel_.ListedNames();
      listed = std::find(names.begin(), names.end(), name) != names.end();
      // Locked needs a result from the action; the answer itself leaves through the captured
      // variable.
      return true;
    });
    return listed;
  }

 private:
  // Runs the action between Lock and Unlock and passes on its result. When the lock is not
  // obtained the action does not run and the result is false, so false means either that or a
  // failed action.
  template <typename Action>
  bool Locked(Action action) {
    if (!Lock()) return false;
    const bool done = action();
    Unlock();
    return done;
  }

  peer::Peer channel_;
};

// Corner j takes x from bit 0, y from bit 1 and z from bit 2, so corner 5 is (100, 0, 50). The
// order matches the volume in kHandsJson.
amf0_writer::Corners Box() {
  amf0_writer::Corners corners{};
  for (std::size_t j = 0; j < corners.size(); ++j) {
    corners[j] = {(j & 1) ? 100.0 : -100.0, (j & 2) ? 80.0 : 0.0, (j & 4) ? 50.0 : -50.0};
  }
  return corners;
}

// These values appear again as text in kHandsJson and in the live view's test, so they have to be
// changed together. Both hands lie inside Box().
const std::vector<amf0_writer::Hand> kHands = {
    {7, {1.5, 2.25, 3.125}, {0.1, 0.2, 0.3}},
    {12, {-40, 5.5, 30}, {0.25, 0.75, 1}},
};

// The first frame, its age written as A (AgeAsA).
const char kHandsJson[] =
    "{\"frame\":1,\"sequence\":1,\"timestamp\":1,\"ageUs\":A,\"state\":\"frame\","
    "\"stateCode\":4,\"hands\":["
    "{\"id\":7,\"pos\":[1.5,2.25,3.125],\"norm\":[0.1,0.2,0.3]},"
    "{\"id\":12,\"pos\":[-40,5.5,30],\"norm\":[0.25,0.75,1]}],"
    "\"volume\":[[-100,0,-50],[100,0,-50],[-100,80,-50],[100,80,-50],"
    "[-100,0,50],[100,0,50],[-100,80,50],[100,80,50]],\"warnings\":[]}\n";

// The age of a frame is the machine's to choose: each becomes A, once it is
// a whole number.
std::string AgeAsA(const std::string& json) {
  // An age of null or below zero does not match the pattern and stays in the text, so the
  // comparison with kHandsJson then fails.
  return std::regex_replace(json, std::regex("\"ageUs\":[0-9]+"), "\"ageUs\":A");
}

// The code is the monitor's own exit code, or a negative value from the helpers: -1 when it did
// not end in time, -2 when it could not be started, -3 when it did not join.
struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// For runs that need no message from the tracker. The output is read after Wait, when the monitor
// has ended or has been killed, so it is complete.
Outcome RunMonitor(const std::vector<std::string>& args) {
  MonitorProcess monitor;
  if (!monitor.Start(args)) return {-2, "", "could not start the monitor"};
  const int code = monitor.Wait(kRunTimeoutMs);
  return {code, monitor.Output(), monitor.Errors()};
}

// The search goes on one character after each find, so overlapping finds count too: "aa" is in
// "aaa" twice.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

class MonitorProcessTest : public ChannelTest {
 protected:
  // The channel exists before any monitor starts, and the fixture keeps it open throughout the
  // test. The base class is set up first.
  void SetUp() override {
    ChannelTest::SetUp();
    ASSERT_TRUE(tracker.Open());
  }
  // A failed ASSERT in here leaves this helper, not the test that called it; the test goes on and
  // fails again at its own checks.
  void PostHands() { ASSERT_TRUE(tracker.Post(amf0_writer::HandMessage(kHands, Box()))); }
  // A run in which the hands are posted once the monitor's library has joined:
  // a message already pending at the join is stale, no frame of a live tracker.
  Outcome RunPostingAfterJoin(const std::vector<std::string>& args) {
    MonitorProcess monitor;
    if (!monitor.Start(args)) return {-2, "", "could not start the monitor"};
    const bool joined = WaitUntilJoined();
    // Without a join nothing is posted, but the monitor is still waited for, so that its output
    // can be reported.
    if (joined) PostHands();
    const int code = monitor.Wait(kRunTimeoutMs);
    // The -3 takes the place of the exit code, so a monitor that never joined cannot pass as a run
    // that ended with 0.
    return {joined ? code : -3, monitor.Output(), monitor.Errors()};
  }
  // Until the monitor's library has put its name on the list; false after the bound.
  bool WaitUntilJoined() {
    // Adds up the sleeps and not the time that passed: at most 3000 rounds of 10 ms, plus what the
    // calls in between take.
    for (int waited = 0; waited < kRunTimeoutMs; waited += kPollMs) {
      if (tracker.Listed(kTrackerConnection)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return false;
  }
  // Every way out stops the library, which takes its name off the list.
  void ExpectLeft() { EXPECT_FALSE(tracker.Listed(kTrackerConnection)); }

  TrackerSide tracker;
};

// The whole of standard output is compared, so a second line or any other text would fail. With
// --once no status lines go to standard error either.
TEST_F(MonitorProcessTest, OncePrintsTheFirstPostedFrameAsJson) {
  const Outcome run = RunPostingAfterJoin({"--once", "--json"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(AgeAsA(run.out), kHandsJson);
  EXPECT_EQ(run.err, "");
  ExpectLeft();
}

// A message pending when the library joined, and nothing since (a dead
// poster's last): the library that reports it stale is a stand-in here. It is
// shown for what it is, with no age, and ends a bounded run as no frame.
TEST_F(MonitorProcessTest, AStaleMessageIsNoFrameOfALiveTracker) {
#ifdef _WIN32
  const std::string stale = BesideTest("OrvaneStale.dll");
#else
  const std::string stale = BesideTest("OrvaneStale.so");
#endif
  const std::string says =
      "stale (6): no post seen since joining (a message was pending when the library joined; its "
      "age is unknown, its poster may be gone)";
  const Outcome once = RunMonitor({"--library", stale, "--once", "--seconds", "0.5"});
  EXPECT_EQ(once.code, 1) << once.err;
  EXPECT_EQ(once.out, "");
  EXPECT_EQ(once.err,
            "orvane-monitor: no frame from the tracker within the time bound; " + says + "\n");

  const Outcome json = RunMonitor({"--library", stale, "--json", "--seconds", "0.5"});
  EXPECT_EQ(json.code, 1) << json.err;
  EXPECT_EQ(json.out,
            "{\"frame\":1,\"sequence\":1,\"timestamp\":4242,\"ageUs\":null,\"state\":\"stale\","
            "\"stateCode\":6,\"hands\":[{\"id\":3,\"pos\":[10,20,30],\"norm\":[0,0,0]}],"
            "\"volume\":null,\"warnings\":[]}\n");
  EXPECT_NE(json.err.find("status: " + says + "\n"), std::string::npos) << json.err;

  const Outcome live = RunMonitor({"--library", stale, "--plain", "--seconds", "0.5"});
  EXPECT_EQ(live.code, 1) << live.err;
  EXPECT_NE(live.out.find("state: " + says + "\n"), std::string::npos) << live.out;
  EXPECT_NE(live.out.find("; frame 1, age unknown (pending when the library joined)\n"),
            std::string::npos)
      << live.out;
  EXPECT_EQ(live.out.find("publishing"), std::string::npos) << live.out;
  // Its hand is shown as what the message held, none of it present.
  EXPECT_NE(live.out.find("hands: none present (see the state); the latest message held 1\n"),
            std::string::npos)
      << live.out;
  EXPECT_EQ(live.out.find("hands: 1\n"), std::string::npos) << live.out;
}

// A bounded run that saw no frame says so and exits 1, whatever it shows.
TEST_F(MonitorProcessTest, ABoundedRunWithoutAFrameGivesUpWithExitOne) {
  // The same ending for one frame, the live view and the JSON stream. The message is searched for
  // and not compared whole, since a run may write other lines to standard error too.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--once", "--seconds", "0.5"},
        {"--seconds", "0.5"},
        {"--json", "--seconds", "0.5"}}) {
    SCOPED_TRACE(args.size());
    const Outcome run = RunMonitor(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("orvane-monitor: no frame from the tracker within the time bound; no "
                           "message (3): no tracker has posted since the library joined\n"),
              std::string::npos)
        << run.err;
    ExpectLeft();
  }
}

TEST_F(MonitorProcessTest, JsonGivesOneLinePerNewFrameOnly) {
  // At 100 looks a second the same message is met again and again within the 0.6 seconds; the
  // sequence has not moved, so there must still be just one line.
  const Outcome run = RunPostingAfterJoin({"--json", "--seconds", "0.6", "--rate", "100"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(AgeAsA(run.out), kHandsJson) << "the same message taken again is no new frame";
  EXPECT_NE(run.err.find("status: frame (4): tracker publishing"), std::string::npos) << run.err;
  ExpectLeft();
}

// Standard output is a pipe here: whole blocks, one a second, no cursor codes
// that a file or a reader would keep as text.
TEST_F(MonitorProcessTest, LiveViewIntoAPipeIsPlainBlocksUntilItsBound) {
  const Outcome run = RunPostingAfterJoin({"--seconds", "1.3"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  // One post: by the block at one second it may be over a second old, and silent.
  EXPECT_NE(run.out.find("state: frame (4): tracker "), std::string::npos) << run.out;
  // One post tells no rate: not known within its first second, 0 once silent.
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("frames: 1 shown; tracker rate (not known yet \\(counted over each "
                          "second\\)|0\\.0 per second \\(from the sequence\\)); frame 1, age ")))
      << run.out;
  // Each block: a rate of 0 only beside a silence, never for the first second.
  std::size_t at = 0;
  while (at < run.out.size()) {
    const std::size_t end = std::min(run.out.find("\n\n", at), run.out.size());
    const std::string block = run.out.substr(at, end - at);
    if (block.find("tracker rate 0.0") != std::string::npos) {
      EXPECT_NE(block.find("state: frame (4): tracker silent for "), std::string::npos) << block;
    }
    at = end + 2;
  }
  EXPECT_NE(run.out.find("hands: 2\n"), std::string::npos);
  EXPECT_NE(run.out.find("       7       1.500       2.250       3.125"), std::string::npos);
  EXPECT_NE(run.out.find("+" + std::string(48, '-') + "+"), std::string::npos);
  EXPECT_EQ(run.err, "");
  ExpectLeft();
}

TEST_F(MonitorProcessTest, SnapshotAfterOnce) {
  const std::string svgPath = BesideTest("monitor-snapshot.svg");
  // The snapshot is written by the same run that prints the frame, so the file is there once the
  // monitor has ended with 0.
  const Outcome run = RunPostingAfterJoin({"--once", "--snapshot", svgPath});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("hands: 2\n"), std::string::npos) << run.out;
  // With --once the text view goes out without cursor movement, so it can be sent to a file.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "one plain frame";
  const std::string svg = ReadFile(svgPath);
  std::remove(svgPath.c_str());
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_EQ(Count(svg, "<circle class=\"hand\""), 4u) << "two hands in each of two views";
  // The label of hand 12, once in the top view and once in the side view.
  EXPECT_EQ(Count(svg, ">12</text>"), 2u);
  ExpectLeft();
}

// Waits for text in the monitor's standard error; false after the bound.
bool SaysOnStandardError(const MonitorProcess& monitor, const std::string& text) {
  // Reads all that has been caught so far in each round, which works while the monitor is still
  // running.
  for (int waited = 0; waited < kRunTimeoutMs; waited += kPollMs) {
    if (monitor.Errors().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return false;
}

TEST_F(MonitorProcessTest, AStartRefusedWhileTheLockIsHeldIsRetriedUntilItJoins) {
  // Taken before the monitor starts, so that its first attempt to join is sure to meet a held
  // lock.
  ASSERT_TRUE(tracker.Lock());
  MonitorProcess monitor;
  // The six seconds have to cover the refused start, the retry and the frame. If they ran out
  // before the frame came, the exit code would be 1.
  ASSERT_TRUE(monitor.Start({"--json", "--seconds", "6"}));
  const bool refused = SaysOnStandardError(
      monitor,
      "status: not started (0): library failed to start: could not join the channel (another "
      "process holds its lock); retrying\n");
  // Released before the result is asserted: a failed ASSERT leaves the test at once, and the lock
  // would still be held then. WaitUntilJoined also needs it to read the list.
  tracker.Unlock();
  ASSERT_TRUE(refused) << monitor.Errors();
  ASSERT_TRUE(WaitUntilJoined()) << monitor.Errors();
  // Posted after the join, as otherwise the message would be pending when the library joined and
  // would count as stale.
  PostHands();
  EXPECT_EQ(monitor.Wait(kRunTimeoutMs), 0) << monitor.Errors();
  EXPECT_EQ(AgeAsA(monitor.Output()), kHandsJson)
      << "joined under the tracker's name, after a stop";
  EXPECT_NE(monitor.Errors().find("status: frame (4): tracker publishing\n"), std::string::npos)
      << monitor.Errors();
  ExpectLeft();
}

#ifndef _WIN32
TEST_F(MonitorProcessTest, CtrlCStopsTheLibrary) {
  MonitorProcess monitor;
  // Started without --seconds, so nothing but the signal ends this run.
  ASSERT_TRUE(monitor.Start({"--json"}));
  bool joined = false;
  for (int waited = 0; waited < kRunTimeoutMs && !joined; waited += kPollMs) {
    joined = tracker.Listed(kTrackerConnection);
    if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  // Interrupting before the join would not show that the library takes its name off the list.
  ASSERT_TRUE(joined) << monitor.Errors();
  monitor.Interrupt();
  // An interrupt is a normal end: the exit code is 0 although no frame came, where a bounded run
  // would give 1.
  EXPECT_EQ(monitor.Wait(kRunTimeoutMs), 0) << monitor.Errors();
  ExpectLeft();
}
#endif

TEST_F(MonitorProcessTest, HelpGoesToStandardOutput) {
  const Outcome run = RunMonitor({"--help"});
  EXPECT_EQ(run.code, 0);
  // Help that was asked for is a result, not an error: it goes to standard output with exit code
  // 0, and standard error stays empty.
  EXPECT_EQ(run.out.rfind("usage: orvane-monitor", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
}

// Each with the reason: what was tried, what the system said, what is lacking.
TEST_F(MonitorProcessTest, EachMistakeIsOneLineWithItsReasonAndANonZeroExit) {
  // A file that exists but holds plain text, for the case in which the path is right and the
  // loading fails. The missing path after it must give a different message.
  const std::string notALibrary = BesideTest("monitor-not-a-library.txt");
  std::ofstream(notALibrary) << "not a library\n";
  const std::string missing = BesideTest("no-such-library");
#ifdef _WIN32
  const std::string lacksExports = "kernel32.dll";
  const std::string oldLibrary = BesideTest("OrvaneOld.dll");
  const std::string wrongFormat = "wrong bitness or not a DLL (this is a ";
  const std::string notFound = "error 126)";
#else
  // A real system library that loads but has none of the monitor's functions, so all six names
  // must be listed. The old library has some of them, so its message names just the three it
  // lacks.
  const std::string lacksExports = "libm.so.6";
  const std::string oldLibrary = BesideTest("OrvaneOld.so");
  const std::string wrongFormat = "wrong bitness or not a shared library: ";
  const std::string notFound = "No such file or directory)";
#endif
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
    std::string alsoSays = "";  // the system's reason, when it follows further on
  };
  // The exit code tells the kinds of mistake apart: 2 for the arguments, 3 for the library, 4 for
  // the snapshot file. The text 0x3c is refused although strtod would read it as 60. The snapshot
  // case has no time bound and gets no frame, so the path has to be tried before the monitor waits
  // for one.
  std::vector<Case> cases = {
      {{"--bogus"}, 2, "unknown argument '--bogus' (see --help)"},
      {{"--rate", "0"}, 2, "--rate must be"},
      {{"--rate", "0x3c"}, 2, "--rate must be a number above 0 and at most 1000, not '0x3c'"},
      {{"--once", "--seconds"}, 2, "--seconds needs a value"},
      {{"--library", missing},
       3,
       "cannot load the library: not found; tried " + missing + " (",
       notFound},
      {{"--library", notALibrary},
       3,
       "cannot load the library: '" + notALibrary + "' does not load: " + wrongFormat},
      {{"--library", lacksExports},
       3,
       "lacks Orvane_Start, Orvane_Stop, Orvane_GetData, Orvane_GetFrame, Orvane_WaitForFrame, "
       "Orvane_GetVersion"},
      {{"--library", oldLibrary},
       3,
       "cannot load the library: '" + oldLibrary +
           "' lacks Orvane_GetFrame, Orvane_WaitForFrame, Orvane_GetVersion\n"},
      {{"--snapshot", BesideTest("no-such-folder/x.svg")},
       4,
       "cannot write the snapshot file '" + BesideTest("no-such-folder/x.svg") +
           "': No such file or directory\n"},
  };
#ifndef _WIN32
  // A library of the other bitness, where the machine has one (Wine's i386 runtime).
  const std::string otherClass = "/usr/lib/i386-linux-gnu/libc.so.6";
  // The case is added only where the file can be opened; elsewhere the test runs without it.
  if (std::ifstream(otherClass).good())
    cases.push_back({{"--library", otherClass}, 3, "wrong ELF class: ELFCLASS32"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const Outcome run = RunMonitor(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("orvane-monitor: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.alsoSays), std::string::npos) << run.err;
    // One line feed in the whole text means one line, even where the system's own message had to
    // be fitted into it.
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    // Windows puts %1 in some of its messages where a file name belongs; left in the output it
    // would tell the user nothing.
    EXPECT_EQ(run.err.find("%1"), std::string::npos)
        << "the system's insert is filled: " << run.err;
    ExpectLeft();
  }
  std::remove(notALibrary.c_str());
}

TEST_F(MonitorProcessTest, VersionIsTheToolsAndTheLoadedLibrarys) {
  // Built from the header's numbers, so a new version needs no change here. The tool and the
  // library beside it must both report it.
  const std::string version = std::to_string(ORVANE_VERSION_MAJOR) + "." +
                              std::to_string(ORVANE_VERSION_MINOR) + "." +
                              std::to_string(ORVANE_VERSION_PATCH);
  const Outcome run = RunMonitor({"--version"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("orvane-monitor " + version + "\nlibrary: ", 0), 0u) << run.out;
#ifdef _WIN32
  EXPECT_NE(run.out.find("Orvane.dll " + version + "\n"), std::string::npos) << run.out;
#else
  EXPECT_NE(run.out.find("/libOrvane.so " + version + "\n"), std::string::npos) << run.out;
#endif
  // The library cannot be loaded, which gives exit code 3, but the tool's own line has already
  // been printed by then and no library line follows.
  const Outcome old = RunMonitor({"--version", "--library", BesideTest("no-such-library")});
  EXPECT_EQ(old.code, 3);
  EXPECT_EQ(old.out, "orvane-monitor " + version + "\n") << "the tool's own version all the same";
}

#ifndef _WIN32
// An installed tree: bin/orvane-monitor finds lib/libOrvane.so.
TEST_F(MonitorProcessTest, InAnInstalledTreeTheLibraryIsFoundInLib) {
  // A name of its own for the folder keeps runs side by side from sharing one tree.
  const std::string root = BesideTest(UniqueName("installed-tree"));
  // The paths stand in single quotes so that the shell takes a folder with spaces in it as one
  // word.
  ASSERT_EQ(std::system(("mkdir -p '" + root + "/bin' '" + root + "/lib' && cp '" +
                         BesideTest("orvane-monitor") + "' '" + root + "/bin/' && cp '" +
                         ORVANE_LIBRARY_PATH + "' '" + root + "/lib/libOrvane.so'")
                            .c_str()),
            0);
  // A plain ChildProcess, because MonitorProcess starts the program beside the test, where another
  // library would be found.
  ChildProcess monitor;
  monitor.CaptureOutput();
  ASSERT_TRUE(monitor.StartProgram(root + "/bin/orvane-monitor", {"--version"}));
  EXPECT_EQ(monitor.Wait(kRunTimeoutMs), 0) << monitor.Errors();
  // The path is shown as it was put together from the program's own folder, with the ".." still in
  // it, which proves that the library came from this tree.
  EXPECT_NE(monitor.Output().find("\nlibrary: " + root + "/bin/../lib/libOrvane.so "),
            std::string::npos)
      << monitor.Output();
  std::system(("rm -rf '" + root + "'").c_str());
}
#endif

// A poster that stops: the library's age of its last frame grows, and the
// monitor says the tracker is silent, once.
TEST_F(MonitorProcessTest, APosterThatStopsIsSilentByTheLibrarysAge) {
  // The bound is long enough for the tracker to be reported silent after the one frame. The exit
  // code is still 0, since a frame was seen.
  const Outcome run = RunPostingAfterJoin({"--json", "--seconds", "1.8"});
  EXPECT_EQ(run.code, 0) << run.err;
  // Silence is told on standard error only; it adds no line to the JSON.
  EXPECT_EQ(AgeAsA(run.out), kHandsJson);
  EXPECT_EQ(Count(run.err, "status: frame (4): tracker publishing\n"), 1u) << run.err;
  // The age in the message goes on growing, but the change to silent is reported one time and not
  // at every look.
  EXPECT_EQ(Count(run.err, "status: frame (4): tracker silent for "), 1u) << run.err;
  ExpectLeft();
}

// Two posters taking turns on one channel: stamps from two clocks and hand
// counts that alternate, which one tracker does not send.
TEST_F(MonitorProcessTest, TwoPostersOnOneChannelAreWarnedOf) {
  MonitorProcess monitor;
  ASSERT_TRUE(monitor.Start({"--json", "--seconds", "10"}));
  const auto oneHand = std::vector<amf0_writer::Hand>(kHands.begin(), kHands.begin() + 1);
  constexpr std::uint32_t kFrames = 12;
  for (std::uint32_t i = 1; i <= kFrames; ++i) {
    const bool second = i % 2 == 0;
    // The second poster's clock is 900000 ms ahead. The stamps run 17, 900034, 51, 900068 and so
    // on, so every odd frame after the first goes backwards; the first such step, from 900034 to
    // 51, is the one named in the warning expected below.
    const std::uint32_t stamp = 17 * i + (second ? 900000 : 0);
    ASSERT_TRUE(
        tracker.PostStamped(amf0_writer::HandMessage(second ? oneHand : kHands, Box()), stamp));
    // Each frame is taken before the next one replaces it.
    bool shown = false;
    for (int waited = 0; waited < kRunTimeoutMs && !shown; waited += kPollMs) {
      // The monitor writes one line for a new frame, so i lines mean that frame i was taken and
      // the next may be posted.
      shown = Count(monitor.Output(), "\n") >= i;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    ASSERT_TRUE(shown) << i << "\n" << monitor.Errors();
  }
  // Waits for the text, as the output and the error stream are caught separately and need not show
  // up together.
  const bool warned = SaysOnStandardError(monitor, "two posters on one channel?");
  EXPECT_TRUE(warned) << monitor.Errors();
  EXPECT_NE(monitor.Errors().find(
                "warning: the poster's time stamps went backwards (from 900034 to 51 ms)"),
            std::string::npos)
      << monitor.Errors();
  EXPECT_NE(monitor.Errors().find("warning: hand counts alternate between"), std::string::npos)
      << monitor.Errors();
  EXPECT_NE(monitor.Errors().find("warning: the time stamps alternate between two series"),
            std::string::npos)
      << monitor.Errors();
  // Each JSON line carries the warnings raised so far: the last one, all three.
  const std::string out = monitor.Output();
  // The text ends in a line feed, so the search starts one character before it and finds the end
  // of the line before the last. With a single line there is none, and the last line then starts
  // at 0.
  const std::size_t lastLine = out.rfind('\n', out.size() - 2);
  const std::string last = out.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
  EXPECT_NE(last.find("\"warnings\":[\"the poster's time stamps went backwards"), std::string::npos)
      << last;
  // Two of the three warnings end in this question, and each stands once in the line although the
  // alternation went on.
  EXPECT_EQ(Count(last, "two posters on one channel?"), 2u) << last;
#ifndef _WIN32
  // Ends the run at once instead of waiting for the rest of its ten seconds; on Windows it runs to
  // its bound. The exit code is 0 either way, as frames were seen.
  monitor.Interrupt();
#endif
  EXPECT_EQ(monitor.Wait(kRunTimeoutMs), 0) << monitor.Errors();
  ExpectLeft();
}

}  // namespace
}  // namespace orvane::test
