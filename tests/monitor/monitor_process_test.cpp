// The built orvane-monitor against the real library and the real channel: the
// test plays the tracker and posts its messages itself.
#include "tests/monitor/monitor_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_segment.h"
#include "tests/support/channel_fixture.h"
#include "tools/amf0_writer.h"

namespace orvane::test {
namespace {

constexpr int kRunTimeoutMs = 30000;
constexpr int kPollMs = 10;
constexpr const auto& kTrackerConnection = segment::kListenerName;

// The tracker's side: the channel held open (under Wine the section lives only
// while someone holds it) and messages placed into it.
class TrackerSide {
 public:
  bool Open() {
    if (!channel_.CreateChannelMutex()) return false;
    return Locked([this] { return channel_.CreateChannelSection(); });
  }
  bool Post(const amf0_writer::Bytes& payload) {
    return Locked([&] { return Place(payload); });
  }
  // The caller holds the lock.
  bool Place(const amf0_writer::Bytes& payload) {
    return channel_.Post(peer::BuildMessage(kTrackerConnection, "onHands", payload), 1);
  }
  bool Lock() { return peer::IsOwned(channel_.Take()); }
  void Unlock() { channel_.Give(); }
  bool Listed(const std::string& name) {
    bool listed = false;
    Locked([&] {
      const auto names = channel_.ListedNames();
      listed = std::find(names.begin(), names.end(), name) != names.end();
      return true;
    });
    return listed;
  }

 private:
  template <typename Action>
  bool Locked(Action action) {
    if (!Lock()) return false;
    const bool done = action();
    Unlock();
    return done;
  }

  peer::Peer channel_;
};

amf0_writer::Corners Box() {
  amf0_writer::Corners corners{};
  for (std::size_t j = 0; j < corners.size(); ++j) {
    corners[j] = {(j & 1) ? 100.0 : -100.0, (j & 2) ? 80.0 : 0.0, (j & 4) ? 50.0 : -50.0};
  }
  return corners;
}

const std::vector<amf0_writer::Hand> kHands = {
    {7, {1.5, 2.25, 3.125}, {0.1, 0.2, 0.3}},
    {12, {-40, 5.5, 30}, {0.25, 0.75, 1}},
};

const char kHandsJson[] =
    "{\"frame\":1,\"hands\":["
    "{\"id\":7,\"pos\":[1.5,2.25,3.125],\"norm\":[0.1,0.2,0.3]},"
    "{\"id\":12,\"pos\":[-40,5.5,30],\"norm\":[0.25,0.75,1]}],"
    "\"volume\":[[-100,0,-50],[100,0,-50],[-100,80,-50],[100,80,-50],"
    "[-100,0,50],[100,0,50],[-100,80,50],[100,80,50]]}\n";

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome RunMonitor(const std::vector<std::string>& args) {
  MonitorProcess monitor;
  if (!monitor.Start(args)) return {-2, "", "could not start the monitor"};
  const int code = monitor.Wait(kRunTimeoutMs);
  return {code, monitor.Output(), monitor.Errors()};
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

class MonitorProcessTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    ASSERT_TRUE(tracker.Open());
  }
  void PostHands() { ASSERT_TRUE(tracker.Post(amf0_writer::HandMessage(kHands, Box()))); }
  // Every way out stops the library, which takes its name off the list.
  void ExpectLeft() { EXPECT_FALSE(tracker.Listed(kTrackerConnection)); }

  TrackerSide tracker;
};

TEST_F(MonitorProcessTest, OncePrintsThePendingFrameAsJson) {
  PostHands();
  const Outcome run = RunMonitor({"--once", "--json"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, kHandsJson);
  EXPECT_EQ(run.err, "");
  ExpectLeft();
}

TEST_F(MonitorProcessTest, OnceWithoutATrackerGivesUpAtItsBound) {
  const Outcome run = RunMonitor({"--once", "--seconds", "0.5"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
  EXPECT_NE(run.err.find(
                "no frame from the tracker within the time bound; started; no tracker publishing"),
            std::string::npos)
      << run.err;
  ExpectLeft();
}

TEST_F(MonitorProcessTest, JsonGivesOneLinePerNewFrameOnly) {
  PostHands();
  const Outcome run = RunMonitor({"--json", "--seconds", "0.6", "--rate", "100"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, kHandsJson) << "the same message polled again is no new frame";
  EXPECT_NE(run.err.find("status: tracker publishing"), std::string::npos) << run.err;
  ExpectLeft();
}

TEST_F(MonitorProcessTest, LiveViewRedrawsInPlaceUntilItsBound) {
  PostHands();
  const Outcome run = RunMonitor({"--seconds", "0.6"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\x1b[H"), std::string::npos);
  EXPECT_NE(run.out.find("status: tracker publishing\x1b[K\n"), std::string::npos);
  EXPECT_NE(run.out.find("hands: 2\x1b[K\n"), std::string::npos);
  EXPECT_NE(run.out.find("       7       1.500       2.250       3.125"), std::string::npos);
  EXPECT_NE(run.out.find("+" + std::string(48, '-') + "+"), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.size() - 6), "\x1b[?25h") << "the cursor is shown again";
  EXPECT_EQ(run.err, "");
  ExpectLeft();
}

TEST_F(MonitorProcessTest, SnapshotAfterOnce) {
  PostHands();
  const std::string svgPath = BesideTest("monitor-snapshot.svg");
  const Outcome run = RunMonitor({"--once", "--snapshot", svgPath});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("hands: 2\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "one plain frame";
  const std::string svg = ReadFile(svgPath);
  std::remove(svgPath.c_str());
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_EQ(Count(svg, "<circle class=\"hand\""), 4u) << "two hands in each of two views";
  EXPECT_EQ(Count(svg, ">12</text>"), 2u);
  ExpectLeft();
}

// Waits for text in the monitor's standard error; false after the bound.
bool SaysOnStandardError(const MonitorProcess& monitor, const std::string& text) {
  for (int waited = 0; waited < kRunTimeoutMs; waited += kPollMs) {
    if (monitor.Errors().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return false;
}

TEST_F(MonitorProcessTest, AStartRefusedWhileTheLockIsHeldIsRetriedUntilItJoins) {
  ASSERT_TRUE(tracker.Lock());
  MonitorProcess monitor;
  ASSERT_TRUE(monitor.Start({"--json", "--seconds", "6"}));
  const bool refused = SaysOnStandardError(
      monitor,
      "status: library failed to start: could not join the channel (another process holds "
      "its lock); retrying\n");
  EXPECT_TRUE(tracker.Place(amf0_writer::HandMessage(kHands, Box())));
  tracker.Unlock();
  ASSERT_TRUE(refused) << monitor.Errors();
  EXPECT_EQ(monitor.Wait(kRunTimeoutMs), 0) << monitor.Errors();
  EXPECT_EQ(monitor.Output(), kHandsJson) << "joined under the tracker's name, after a stop";
  EXPECT_NE(monitor.Errors().find("status: tracker publishing\n"), std::string::npos)
      << monitor.Errors();
  ExpectLeft();
}

#ifndef _WIN32
TEST_F(MonitorProcessTest, CtrlCStopsTheLibrary) {
  MonitorProcess monitor;
  ASSERT_TRUE(monitor.Start({"--json"}));
  bool joined = false;
  for (int waited = 0; waited < kRunTimeoutMs && !joined; waited += kPollMs) {
    joined = tracker.Listed(kTrackerConnection);
    if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  ASSERT_TRUE(joined) << monitor.Errors();
  monitor.Interrupt();
  EXPECT_EQ(monitor.Wait(kRunTimeoutMs), 0) << monitor.Errors();
  ExpectLeft();
}
#endif

TEST_F(MonitorProcessTest, HelpGoesToStandardOutput) {
  const Outcome run = RunMonitor({"--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.rfind("usage: orvane-monitor", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_F(MonitorProcessTest, EachMistakeIsOneLineAndANonZeroExit) {
  const std::string notALibrary = BesideTest("monitor-not-a-library.txt");
  std::ofstream(notALibrary) << "not a library\n";
#ifdef _WIN32
  const std::string lacksExports = "kernel32.dll";
#else
  const std::string lacksExports = "libm.so.6";
#endif
  const struct {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"--bogus"}, 2, "unknown argument '--bogus' (see --help)"},
      {{"--rate", "0"}, 2, "--rate must be"},
      {{"--once", "--seconds"}, 2, "--seconds needs a value"},
      {{"--library", BesideTest("no-such-library")}, 3, "cannot load the library"},
      {{"--library", notALibrary}, 3, "cannot load the library"},
      {{"--library", lacksExports}, 3, "lacks Orvane_Start, Orvane_GetData or Orvane_Stop"},
      {{"--snapshot", BesideTest("no-such-folder/x.svg")}, 4, "cannot write the snapshot file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const Outcome run = RunMonitor(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("orvane-monitor: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
    ExpectLeft();
  }
  std::remove(notALibrary.c_str());
}

}  // namespace
}  // namespace orvane::test
