// orvane-channel run as a real process, its standard output and error caught in
// files beside the test. Natively started by its build path; on Windows found
// beside the test executable.
#ifndef ORVANE_TESTS_CHANNEL_TOOL_TOOL_PROCESS_H
#define ORVANE_TESTS_CHANNEL_TOOL_TOOL_PROCESS_H

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace orvane::test {

// Long enough for any run of the tests on a loaded machine; reaching it is a
// hang, not a slow run.
constexpr int kToolTimeoutMs = 60000;

struct ToolResult {
  int exitCode = -1;  // -1: did not end in time (killed) or did not start
  std::string out;
  std::string err;
};

// Kills a tool that still runs when it goes, and removes the files.
class ToolProcess {
 public:
  ToolProcess() { process_.CaptureOutput(); }

  bool Start(const std::vector<std::string>& args);
  // The exit code, or -1 while it has not ended within timeoutMs.
  int Wait(int timeoutMs) { return process_.Wait(timeoutMs); }
  bool Running() { return process_.Running(); }
  // SIGINT or SIGTERM natively; false on Windows, where no console is shared.
  bool Signal(int signalNumber) { return process_.Signal(signalNumber); }
  void Kill() { process_.Kill(); }
  std::string Out() const { return process_.Output(); }
  std::string Err() const { return process_.Errors(); }

 private:
  ChildProcess process_;
};

// Runs the tool to its end (killing it at kToolTimeoutMs).
ToolResult RunTool(const std::vector<std::string>& args);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace orvane::test

#endif
