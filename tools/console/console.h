// Ctrl-C and termination requests end a tool's loop rather than the process, so
// that the tool can leave the channel as it found it: the simulator clears its
// own message, the monitor stops the library.
// console_posix.cpp: SIGINT, SIGTERM, SIGHUP; console_win32.cpp: the console
// control handler.
#ifndef ORVANE_TOOLS_CONSOLE_CONSOLE_H
#define ORVANE_TOOLS_CONSOLE_CONSOLE_H

namespace orvane::console {

// Installs the stop handler and readies standard output: ANSI sequences on a
// Windows console, and a closed pipe reported as a write error, not a signal.
void PrepareConsole();
bool StopRequested();
// True when standard output acts on the cursor and erase sequences of a view
// redrawn in place: a POSIX terminal (unless TERM is "dumb"), a Windows
// console whose virtual-terminal processing PrepareConsole turned on. False
// for a pipe or a file (which would keep the codes as text), a console without
// that processing and Wine's console, which wraps every character written to
// it in cursor codes of its own. Valid after PrepareConsole.
bool TakesCursorControl();
// Called once the tool has cleaned up: a console that is being closed may end
// the process from then on.
void CleanupDone();

}  // namespace orvane::console

#endif
