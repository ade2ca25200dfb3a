// orvane-channel run as a real process, its standard output and error caught in
// files beside the test. Natively started by its build path; on Windows found
// beside the test executable.
#ifndef ORVANE_TESTS_CHANNEL_TOOL_TOOL_PROCESS_H
#define ORVANE_TESTS_CHANNEL_TOOL_TOOL_PROCESS_H

#include <string>
#include <vector>

namespace orvane::test {

// Long enough for any run of the tests on a loaded machine; reaching it is a
// hang, not a slow run.
constexpr int kToolTimeoutMs = 60000;

struct ToolResult {
  int exitCode = -1;  // -1: did not end in time (killed) or did not start
  std::string out;
  std::string err;
};

class ToolProcess {
 public:
  ToolProcess();
  ~ToolProcess();  // kills a tool that still runs, removes the files
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool Start(const std::vector<std::string>& args);
  // The exit code, or -1 while it has not ended within timeoutMs.
  int Wait(int timeoutMs);
  bool Running();
  // SIGINT or SIGTERM natively; false on Windows, where no console is shared.
  bool Signal(int signalNumber);
  void Kill();
  std::string Out() const;
  std::string Err() const;

 private:
  std::string outPath_;
  std::string errPath_;
  bool running_ = false;
  int exitCode_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
};

// Runs the tool to its end (killing it at kToolTimeoutMs).
ToolResult RunTool(const std::vector<std::string>& args);

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace orvane::test

#endif
