// orvane_peer.exe: the other process of the Windows tests.
#include <string>
#include <vector>

#include "tests/support/peer_actions.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  orvane::test::TakeReadyEventOption(args);
  return orvane::test::RunPeerAction(args);
}
