#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tools/console/console.h"

namespace orvane::console {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int) { stopRequested = 1; }

}  // namespace

void PrepareConsole() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE and the tool lives on to clean
  // up.
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return stopRequested != 0; }

bool TakesCursorControl() {
  // A pipe or a file would keep the codes as text: only a terminal acts on them.
  if (isatty(STDOUT_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

void CleanupDone() {}

}  // namespace orvane::console
