// orvane_peer.exe: the other process of the Windows tests.
#include <string>
#include <vector>

#include "peer_actions.h"

int main(int argc, char** argv) {
  return orvane::test::RunPeerAction(std::vector<std::string>(argv + 1, argv + argc));
}
