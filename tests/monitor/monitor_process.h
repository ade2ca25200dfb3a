// The built orvane-monitor as a child process, beside the test executable,
// with its standard output and error caught in files.
#ifndef ORVANE_TESTS_MONITOR_MONITOR_PROCESS_H
#define ORVANE_TESTS_MONITOR_MONITOR_PROCESS_H

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace orvane::test {

// Kills a monitor that still runs when it goes, and removes the files.
class MonitorProcess {
 public:
  MonitorProcess() { process_.CaptureOutput(); }

  bool Start(const std::vector<std::string>& args);
  // The exit code, or -1 when the monitor has not ended within timeoutMs (it
  // is killed then).
  int Wait(int timeoutMs);
#ifndef _WIN32
  // Ctrl-C.
  void Interrupt();
#endif
  std::string Output() const;
  std::string Errors() const;

 private:
  ChildProcess process_;
};

}  // namespace orvane::test

#endif
