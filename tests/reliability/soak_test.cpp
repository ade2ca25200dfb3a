// The simulated tracker posts at 1000 frames per second while two processes
// listen through the library: every frame they are handed is whole, frames keep
// coming for the whole run, and the channel is left as it was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/reliability/reliability_actions.h"
#include "tests/reliability/settings.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/child_process.h"

namespace orvane::reliability {
namespace {

constexpr const auto& kOurs = segment::kListenerName;
using test::kPeerTimeoutMs;
constexpr int kRate = 1000;
constexpr int kHands = 4;
// Spans of the run that must each bring new frames.
constexpr int kWindows = 5;
// The simulator outlasts the listeners, so that frames arrive until they stop.
constexpr double kSimulatorExtraSeconds = 3;
constexpr std::size_t kListeners = 2;

#ifdef _WIN32
const std::string kTool = "orvane-channel.exe";
#else
const std::string kTool = ORVANE_CHANNEL_TOOL;
#endif

long OccurrencesOf(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<long>(std::count(names.begin(), names.end(), name));
}

class SoakTest : public test::ChannelTest {};

TEST_F(SoakTest, TwoListenersGetOnlyWholeFramesThroughoutAndLeaveTheChannelClean) {
  // The test's own handles keep the channel in being (on Windows it would vanish
  // with its last handle), so that it can be looked at after everyone has left.
  peer::Peer observer;
  ASSERT_TRUE(observer.OpenOrCreate());

  const double seconds = SoakSeconds();
  test::ChildProcess simulator;
  ASSERT_TRUE(simulator.StartProgram(
      kTool, {"simulate", "--rate", std::to_string(kRate), "--hands", std::to_string(kHands),
              "--seconds", std::to_string(seconds + kSimulatorExtraSeconds)}));
  std::array<ReliabilityPeer, kListeners> listeners;
  std::array<std::string, kListeners> reports;
  for (std::size_t i = 0; i < kListeners; ++i) {
    reports[i] = test::ScratchFileName("listener");
    ASSERT_TRUE(
        listeners[i].StartAction({"listen", std::to_string(seconds), std::to_string(kWindows),
                                  std::to_string(kHands), reports[i]}));
  }
  for (ReliabilityPeer& listener : listeners) ASSERT_TRUE(listener.WaitReady(kPeerTimeoutMs));

  ASSERT_TRUE(peer::IsOwned(observer.Take()));
  const auto whileListening = observer.ListedNames();
  observer.Give();
  EXPECT_EQ(OccurrencesOf(whileListening, kOurs), 1) << "both listeners share one entry";

  const int runMs = static_cast<int>((seconds + kSimulatorExtraSeconds) * 1000) + kPeerTimeoutMs;
  for (ReliabilityPeer& listener : listeners) EXPECT_EQ(listener.Wait(runMs), 0);
  EXPECT_EQ(simulator.Wait(runMs), 0) << "the simulator ends by itself and clears its last frame";

  for (std::size_t i = 0; i < kListeners; ++i) {
    SCOPED_TRACE("listener " + std::to_string(i));
    const Report report = TakeReport(reports[i]);
    std::printf(
        "listener %d: %lld calls, %lld deliveries, "
        "%lld distinct frames (%lld to %lld), %lld torn\n",
        static_cast<int>(i), ReportValue(report, listen_key::kCalls),
        ReportValue(report, listen_key::kDecoded), ReportValue(report, listen_key::kDistinct),
        ReportValue(report, listen_key::kFirstFrame), ReportValue(report, listen_key::kLastFrame),
        ReportValue(report, listen_key::kTorn));
    ASSERT_FALSE(report.empty()) << "the listener wrote its report";
    EXPECT_EQ(ReportValue(report, listen_key::kTorn), 0);
    EXPECT_EQ(ReportValue(report, listen_key::kBackwards), 0) << "no older frame after a newer one";
    for (int w = 0; w < kWindows; ++w) {
      EXPECT_GT(ReportValue(report, WindowKey(w)), 0)
          << "new frames in span " << w << " of " << kWindows;
    }
  }

  ASSERT_TRUE(peer::IsOwned(observer.Take()));
  const auto afterwards = observer.ListedNames();
  const std::uint32_t pending = observer.PendingLength();
  observer.Give();
  EXPECT_EQ(OccurrencesOf(afterwards, kOurs), 0);
  EXPECT_EQ(pending, 0u);
}

}  // namespace
}  // namespace orvane::reliability
