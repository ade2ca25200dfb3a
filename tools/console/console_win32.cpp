#include <windows.h>

#include <atomic>

#include "tools/console/console.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace orvane::console {

namespace {

// The handler runs on a thread of its own.
std::atomic<bool> stopRequested{false};
std::atomic<bool> cleanupDone{false};
bool cursorControl = true;

// Returning from a close event ends the process: the handler waits for the
// loop to stop the library first, within the few seconds that Windows grants.
constexpr int kCloseGraceSteps = 40;
constexpr DWORD kCloseGraceStepMs = 100;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stopRequested = true;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stopRequested = true;
      for (int step = 0; step < kCloseGraceSteps && !cleanupDone; ++step) Sleep(kCloseGraceStepMs);
      return TRUE;
    default:
      return FALSE;
  }
}

// Wine's ntdll exports this; Windows' never does.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

void PrepareConsole() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // Not a console (a pipe, a file): the codes would be kept as text.
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) {
    cursorControl = false;
    return;
  }
  // Consoles before Windows 10 refuse the mode and would print the sequences.
  const bool processing = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                          SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  cursorControl = processing && !UnderWine();
}

bool StopRequested() { return stopRequested; }

bool TakesCursorControl() { return cursorControl; }

void CleanupDone() { cleanupDone = true; }

}  // namespace orvane::console
