// Another process on the channel, for tests that cross processes. Natively a
// forked child; on Windows orvane_peer.exe beside the test, started as a real
// process. Either way the child runs RunPeerAction (peer_actions.h).
#ifndef ORVANE_TESTS_SUPPORT_PEER_PROCESS_H
#define ORVANE_TESTS_SUPPORT_PEER_PROCESS_H

#include <string>
#include <vector>

namespace orvane::test {

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();  // kills a peer that is still running
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Start(const std::vector<std::string>& args);
  // True once the peer has reported that it reached its ready point.
  bool WaitReady(int timeoutMs);
  // The peer's exit code, or -1 when it has not ended within timeoutMs.
  int Wait(int timeoutMs);
  void Kill();

 private:
  bool running_ = false;
#ifdef _WIN32
  void* process_ = nullptr;
  void* readyEvent_ = nullptr;
#else
  int pid_ = -1;
  int readyPipe_ = -1;
#endif
};

}  // namespace orvane::test

#endif
