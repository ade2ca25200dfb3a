// orvane-channel: the peer side of the channel (simulate, record, replay, dump).
#include <cstdio>
#include <string>

#include "tools/channel/command_line.h"
#include "tools/channel/commands.h"
#include "tools/common/version.h"
#include "tools/console/console.h"

namespace orvane::channel {

// Prints one line to stderr and hands back kExitFailure, so that a command can report and leave in
// a single statement, as in return Fail(kCommand, reason).
int Fail(const char* command, const std::string& what) {
  std::fprintf(stderr, "orvane-channel: %s: %s\n", command, what.c_str());
  return kExitFailure;
}

namespace {

int Run(const CommandLine& commandLine) {
  switch (commandLine.command) {
    case Command::kHelp:
      std::fputs(Usage().c_str(), stdout);
      return kExitOk;
    case Command::kVersion:
      std::printf("%s\n", cli::ToolVersionLine("orvane-channel").c_str());
      return kExitOk;
    case Command::kSimulate:
      return RunSimulate(commandLine.simulate);
    case Command::kRecord:
      return RunRecord(commandLine.record);
    case Command::kReplay:
      return RunReplay(commandLine.replay);
    case Command::kDump:
      return RunDump();
  }
  // Reached only when command holds a value that no case names; it then counts as a usage error.
  return kExitUsage;
}

}  // namespace

}  // namespace orvane::channel

int main(int argc, char** argv) {
  using namespace orvane::channel;
  CommandLine commandLine;
  std::string error;
  if (!ParseCommandLine(argc, argv, commandLine, error)) {
    std::fprintf(stderr, "orvane-channel: %s (see orvane-channel --help)\n", error.c_str());
    return kExitUsage;
  }
  const int code = Run(commandLine);
  // Comes after Run has returned, so the Peer that record, replay or simulate holds as a local has
  // been destroyed by then.
  orvane::console::CleanupDone();
  return code;
}
