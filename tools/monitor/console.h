// Ctrl-C and termination requests end the monitor's loop rather than the
// process, so that the library is always stopped and leaves the channel.
// console_posix.cpp: SIGINT, SIGTERM, SIGHUP; console_win32.cpp: the console
// control handler.
#ifndef ORVANE_TOOLS_MONITOR_CONSOLE_H
#define ORVANE_TOOLS_MONITOR_CONSOLE_H

namespace orvane::monitor {

// Installs the stop handler and readies standard output: ANSI sequences on a
// Windows console, and a closed pipe reported as a write error, not a signal.
void PrepareConsole();
bool StopRequested();
// Called once the library is stopped: a console that is being closed may end
// the process from then on.
void CleanupDone();

}  // namespace orvane::monitor

#endif
