// The four commands of orvane-channel. Each returns the process's exit status
// and reports a failure in one line on standard error.
#ifndef ORVANE_TOOLS_CHANNEL_COMMANDS_H
#define ORVANE_TOOLS_CHANNEL_COMMANDS_H

#include <string>

#include "hand/hand_message.h"
#include "tools/channel/command_line.h"
#include "tools/peer/peer.h"

namespace orvane::channel {

// The method that the tracker's messages name (the hand message's schema).
constexpr const char* kTrackerMethod = hand::kMethodName;

using peer::IsOwned;
using peer::Lock;
using peer::Peer;
using peer::Pending;
using peer::PostTally;

int RunSimulate(const SimulateOptions& options);
int RunRecord(const RecordOptions& options);
int RunReplay(const ReplayOptions& options);
int RunDump();

// "orvane-channel: COMMAND: WHAT" on standard error; returns kExitFailure.
int Fail(const char* command, const std::string& what);

}  // namespace orvane::channel

#endif
