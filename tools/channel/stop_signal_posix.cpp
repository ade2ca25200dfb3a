/*
 * The handler does no more than set a flag, and StopRequested reads it, so a stop takes effect
 * when the tool's loop next asks.
 */
#include "stop_signal.h"

#include <signal.h>

#include <csignal>

namespace orvane::tool {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int) { stopRequested = 1; }

}  // namespace

void InstallStopHandler() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

}  // namespace orvane::tool
