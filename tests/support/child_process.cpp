/*
 * Runs the parts of a child's life that need no platform call: scratch names, capture files and
 * holding until told. A holding peer is started and awaited at its ready point, later let go and
 * awaited to its end. The platform's half does the starting and waiting, and shares the running
 * flag and exit code.
 */
#include "tests/support/child_process.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace orvane::test {

std::string UniqueName(const std::string& stem) {
  static int given = 0;
  return stem + "-" + std::to_string(ProcessId()) + "-" + std::to_string(++given);
}

std::string ScratchFileName(const char* purpose) {
  return UniqueName(std::string("orvane-") + purpose) + ".txt";
}

std::string BesideTest(const std::string& name) {
  const std::string self = SelfPath();
  // Without a separator, npos + 1 wraps to 0 and the bare name results.
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ChildProcess::~ChildProcess() {
  if (running_) Kill();
  if (outPath_.empty()) return;
  std::remove(outPath_.c_str());
  std::remove(errPath_.c_str());
}

void ChildProcess::CaptureOutput() {
  outPath_ = BesideTest(ScratchFileName("out"));
  errPath_ = BesideTest(ScratchFileName("err"));
}

// Wait comes first because it clears running_ for an ended child; running_ then tells a live child
// from a kept exit code of -1.
bool ChildProcess::Running() { return Wait(0) == -1 && running_; }

HoldingPeer::HoldingPeer(const std::vector<std::string>& action, const char* peerExecutable,
                         PeerAction run)
    : peer_(peerExecutable, run) {
  holding_ = peer_.StartAction(action) && peer_.WaitReady(kPeerTimeoutMs);
}

int HoldingPeer::LetGo() {
  holding_ = false;
  if (!peer_.Running()) return peer_.Wait(0);
  peer_.LetGo();
  return peer_.Wait(kPeerTimeoutMs);
}

int RunPeerToEnd(const std::vector<std::string>& args) {
  ChildProcess peer;
  if (!peer.StartAction(args)) return -1;
  return peer.Wait(kPeerTimeoutMs);
}

}  // namespace orvane::test
