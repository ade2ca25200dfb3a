// What a reliability peer does on the channel: RunReliabilityAction runs the
// action args[0] names. Its own actions, their arguments and a line on each
// are the table kReliabilityActions in reliability_actions.cpp ("listen" only
// in builds with the simulated tracker); a call that none of them matches goes
// to the common peer's table (tests/support/peer_actions.h). A REPORT is a
// file of "key value" lines that the action writes at its end.
#ifndef ORVANE_TESTS_RELIABILITY_RELIABILITY_ACTIONS_H
#define ORVANE_TESTS_RELIABILITY_RELIABILITY_ACTIONS_H

#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace orvane::reliability {

int RunReliabilityAction(const std::vector<std::string>& args);

constexpr char kReliabilityPeerExecutable[] = "orvane_reliability_peer.exe";

// A child that runs these actions: natively forked, on Windows in
// orvane_reliability_peer.exe.
class ReliabilityPeer : public test::ChildProcess {
 public:
  ReliabilityPeer() : test::ChildProcess(kReliabilityPeerExecutable, RunReliabilityAction) {}
};

using Report = std::map<std::string, long long>;
bool WriteReport(const std::string& path, const Report& report);
// Reads and removes the file; empty when there is none.
Report TakeReport(const std::string& path);
// The value under key, or fallback when the report lacks it.
long long ReportValue(const Report& report, const std::string& key, long long fallback = -1);

#ifdef ORVANE_RELIABILITY_SOAK
int Listen(double seconds, int windows, int handCount, const std::string& reportPath);

namespace listen_key {
constexpr char kCalls[] = "calls";
constexpr char kDecoded[] = "decoded";      // calls that delivered hands
constexpr char kTorn[] = "torn";            // deliveries that are no whole frame
constexpr char kBackwards[] = "backwards";  // frames older than the one before
constexpr char kDistinct[] = "distinct";
constexpr char kFirstFrame[] = "first-frame";
constexpr char kLastFrame[] = "last-frame";
}  // namespace listen_key
// The key of the new frames seen in span `window`.
std::string WindowKey(int window);
#endif

// Exit codes of the actions beside 0 for done.
constexpr int kExitUsage = 2;
constexpr int kExitNoChannel = 3;
constexpr int kExitNoReport = 4;
constexpr int kExitStartFailed = 5;

}  // namespace orvane::reliability

#endif
