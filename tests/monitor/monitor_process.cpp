/*
 * Runs the monitor as a child process for the tests and gives back its exit code and its output,
 * with the line ends made alike on both platforms.
 */
#include "tests/monitor/monitor_process.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace orvane::test {

namespace {

// Standard output and error are text streams: on Windows a line ends in CR LF.
std::string Text(std::string written) {
#ifdef _WIN32
  std::string lines;
  for (std::size_t i = 0; i < written.size(); ++i) {
    // A CR is dropped only before an LF; a lone one, or one at the very end, stays.
    if (written[i] != '\r' || i + 1 >= written.size() || written[i + 1] != '\n')
      lines += written[i];
  }
  written = lines;
#endif
  return written;
}

}  // namespace

bool MonitorProcess::Start(const std::vector<std::string>& args) {
#ifdef _WIN32
  return process_.StartProgram("orvane-monitor.exe", args);
#else
  return process_.StartProgram(BesideTest("orvane-monitor"), args);
#endif
}

int MonitorProcess::Wait(int timeoutMs) {
  const int code = process_.Wait(timeoutMs);
  // Otherwise a hanging monitor would run on into the caller's next checks.
  if (code == -1) process_.Kill();
  return code;
}

#ifndef _WIN32
void MonitorProcess::Interrupt() { process_.Signal(SIGINT); }
#endif

std::string MonitorProcess::Output() const { return Text(process_.Output()); }
std::string MonitorProcess::Errors() const { return Text(process_.Errors()); }

}  // namespace orvane::test
