// Another process for the reliability tests. StartAction runs one of the
// actions of reliability_actions.h: natively in a forked child, on Windows in
// orvane_reliability_peer.exe beside the test. StartProgram runs any executable
// that sits beside the test (on Windows) or at the given path (natively).
#ifndef ORVANE_TESTS_RELIABILITY_CHILD_PROCESS_H
#define ORVANE_TESTS_RELIABILITY_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace orvane::reliability {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool StartAction(const std::vector<std::string>& args);
  bool StartProgram(const std::string& program, const std::vector<std::string>& args);
  // True once an action has reported that it reached its ready point.
  bool WaitReady(int timeoutMs);
  // The exit code, or -1 when the child has not ended within timeoutMs.
  int Wait(int timeoutMs);
  bool Running() const { return running_; }
  void Kill();

 private:
  bool running_ = false;
#ifdef _WIN32
  bool Launch(const std::string& commandLine, void* readyEvent);
  void Close();
  void* process_ = nullptr;
  void* readyEvent_ = nullptr;
#else
  int pid_ = -1;
  int readyPipe_ = -1;
#endif
};

// A scratch file name that no other child of this run uses.
std::string ScratchFileName(const char* purpose);

}  // namespace orvane::reliability

#endif
