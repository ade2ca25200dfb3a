// The command line of orvane-channel. Every argument is checked before a
// command touches the channel or a file.
#ifndef ORVANE_TOOLS_CHANNEL_COMMAND_LINE_H
#define ORVANE_TOOLS_CHANNEL_COMMAND_LINE_H

#include <cstdint>
#include <string>

#include "channel/segment.h"

namespace orvane::channel {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr double kMaxSeconds = 1000000.0;
constexpr double kMaxRate = 1000.0;
constexpr std::int32_t kDefaultHands = 2;
constexpr double kDefaultRate = 60.0;
constexpr double kDefaultSpeed = 1.0;
constexpr double kMinSpeed = 0.01;
constexpr double kMaxSpeed = 1000.0;
constexpr std::uint32_t kMaxMessages = 1000000000;

constexpr double kDefaultBlinkSeconds = 1.0;
constexpr double kMinBlinkSeconds = 0.01;
// The simulator's status line comes this often.
constexpr double kStatusSeconds = 1.0;

struct SimulateOptions {
  double seconds = 0.0;  // 0: until stopped
  double rate = kDefaultRate;
  std::int32_t hands = kDefaultHands;
  std::int32_t blinkId = 0;                    // the hand that comes and goes; 0: none
  double blinkSeconds = kDefaultBlinkSeconds;  // in this long, then out this long
  double noiseMm = 0.0;                        // each coordinate moved by up to this
};

struct RecordOptions {
  std::string file;
  std::string name = segment::kListenerName;
  double seconds = 0.0;        // 0: until stopped
  std::uint32_t messages = 0;  // 0: no limit
};

struct ReplayOptions {
  std::string file;
  double speed = kDefaultSpeed;
  std::string name;  // empty: the recorded name
  bool partial =
      false;  // a recording cut off before its end marker is played as far as it is whole
};

enum class Command { kHelp, kVersion, kSimulate, kRecord, kReplay, kDump };

struct CommandLine {
  Command command = Command::kHelp;
  SimulateOptions simulate;
  RecordOptions record;
  ReplayOptions replay;
};

// False with error set for anything but a well-formed command line.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);

std::string Usage();

}  // namespace orvane::channel

#endif
