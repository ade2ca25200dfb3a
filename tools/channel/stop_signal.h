// Ctrl-C and termination requests end a tool's loop instead of the process,
// so that it can clean up after itself on the channel.
// stop_signal_posix.cpp: SIGINT and SIGTERM; stop_signal_win32.cpp: the console
// control handler.
#ifndef ORVANE_TOOLS_CHANNEL_STOP_SIGNAL_H
#define ORVANE_TOOLS_CHANNEL_STOP_SIGNAL_H

namespace orvane::tool {

void InstallStopHandler();
bool StopRequested();

}  // namespace orvane::tool

#endif
