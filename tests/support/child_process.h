// Another process for the tests that cross processes. StartAction runs a peer
// action: natively in a forked child; on Windows, where a child cannot run a
// function of ours, in the peer executable beside the test, which runs the same
// action (peer_main.cpp). StartProgram runs an executable: natively at the given
// path, on Windows the one of that name beside the test.
#ifndef ORVANE_TESTS_SUPPORT_CHILD_PROCESS_H
#define ORVANE_TESTS_SUPPORT_CHILD_PROCESS_H

#include <memory>
#include <string>
#include <vector>

#include "tests/support/peer_actions.h"

namespace orvane::test {

using PeerAction = int (*)(const std::vector<std::string>& args);

// A file name, in the working folder, that no other scratch file of this run has.
std::string ScratchFileName(const char* purpose);
// Unique within this run: stem, the process id and a count of names given out.
std::string UniqueName(const std::string& stem);
// The platform's halves (child_process_posix.cpp, child_process_win32.cpp).
int ProcessId();
std::string SelfPath();

// Path of a file beside the test executable.
std::string BesideTest(const std::string& name);

std::string ReadFile(const std::string& path);

constexpr char kPeerExecutable[] = "orvane_peer.exe";

class ChildProcess {
 public:
  explicit ChildProcess(const char* peerExecutable = kPeerExecutable,
                        PeerAction action = RunPeerAction)
      : peerExecutable_(peerExecutable), action_(action), native_(NewNative()) {}
  ~ChildProcess();  // kills a child that is still running, removes the capture files
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // A program started after this writes its standard output and error to two
  // scratch files beside the test (made afresh by each start) and reads an
  // empty input.
  void CaptureOutput();
  bool StartAction(const std::vector<std::string>& args);
  bool StartProgram(const std::string& program, const std::vector<std::string>& args);
  // True once an action has reported that it reached its ready point.
  bool WaitReady(int timeoutMs);
  // Lets an action that holds something until told (WaitToLetGo) go on.
  bool LetGo();
  // The exit code (again on later calls), or -1 while the child has not ended
  // within timeoutMs.
  int Wait(int timeoutMs);
  bool Running();
  // SIGINT, SIGTERM... natively; false on Windows, where no console is shared.
  bool Signal(int signalNumber);
  void Kill();
  // What the program wrote, as it wrote it.
  std::string Output() const { return ReadFile(outPath_); }
  std::string Errors() const { return ReadFile(errPath_); }

 private:
  // The platform's handles on the running child (child_process_posix.cpp,
  // child_process_win32.cpp).
  struct Native;
  struct NativeDeleter {
    void operator()(Native* native) const;
  };
  static Native* NewNative();
  // The child has ended: its handles are closed and its exit code kept.
  void Ended(int exitCode);

  const char* peerExecutable_;
  PeerAction action_;
  std::unique_ptr<Native, NativeDeleter> native_;
  std::string outPath_;
  std::string errPath_;
  bool running_ = false;
  int exitCode_ = -1;
};

// Long enough for any peer on a loaded machine; reaching it is a hang.
constexpr int kPeerTimeoutMs = 20000;

// A peer that holds something on the channel (the mutex, a listed name, an open
// section) from its ready point until the test lets it go, so that a test's
// calls land while it holds without any window of time.
class HoldingPeer {
 public:
  explicit HoldingPeer(const std::vector<std::string>& action,
                       const char* peerExecutable = kPeerExecutable,
                       PeerAction run = RunPeerAction);
  ~HoldingPeer() { LetGo(); }  // a peer still running after kPeerTimeoutMs is killed
  HoldingPeer(const HoldingPeer&) = delete;
  HoldingPeer& operator=(const HoldingPeer&) = delete;

  // Started, and reached its ready point: it holds.
  bool Holding() const { return holding_; }
  // Lets it go and waits for its end: its exit code, -1 when it did not end.
  int LetGo();

 private:
  ChildProcess peer_;
  bool holding_ = false;
};

// Runs a peer action to its end: its exit code, or -1 when it did not start
// or did not end within kPeerTimeoutMs.
int RunPeerToEnd(const std::vector<std::string>& args);

}  // namespace orvane::test

#endif
