// orvane_reliability_peer.exe: the other process of the reliability tests on Windows.
#include <string>
#include <vector>

#include "tests/reliability/reliability_actions.h"
#include "tests/support/peer_actions.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  orvane::test::TakeReadyEventOption(args);
  return orvane::reliability::RunReliabilityAction(args);
}
