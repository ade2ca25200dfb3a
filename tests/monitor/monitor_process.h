// The built orvane-monitor as a child process, beside the test executable,
// with its standard output and error caught in files.
#ifndef ORVANE_TESTS_MONITOR_MONITOR_PROCESS_H
#define ORVANE_TESTS_MONITOR_MONITOR_PROCESS_H

#include <string>
#include <vector>

namespace orvane::test {

class MonitorProcess {
 public:
  MonitorProcess();
  ~MonitorProcess();  // kills a monitor that still runs, removes the files
  MonitorProcess(const MonitorProcess&) = delete;
  MonitorProcess& operator=(const MonitorProcess&) = delete;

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
  std::string outPath_;
  std::string errPath_;
  bool running_ = false;
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
};

// Path of a file beside the test executable.
std::string BesideTest(const std::string& name);

std::string ReadFile(const std::string& path);

}  // namespace orvane::test

#endif
