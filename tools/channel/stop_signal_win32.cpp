#include "stop_signal.h"

#include <windows.h>

#include <atomic>

namespace orvane::tool {

namespace {

// The handler runs on a thread of its own.
std::atomic<bool> stopRequested{false};

// The process ends as soon as the handler returns from a close event: the
// handler waits meanwhile for the main loop to clean up and return from main,
// within the time the system grants.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stopRequested = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
      stopRequested = true;
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallStopHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool StopRequested() { return stopRequested; }

}  // namespace orvane::tool
