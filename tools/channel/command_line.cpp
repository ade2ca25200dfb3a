/*
 * Turns the program's arguments into a CommandLine, or into one sentence saying why they are
 * refused, and builds the help text. ParseCommandLine picks the command and hands the remaining
 * arguments to ParseOptions with that command's rule table; each rule calls a small check that
 * parses one value, tests its range and writes the option's field. Rules that span several options
 * or need FILE run after the last argument has been read. The checks return false with error set,
 * and that result is passed straight up, so the options count only when the whole parse returned
 * true.
 */
#include "tools/channel/command_line.h"

#include <iomanip>
#include <sstream>

#include "tools/channel/recording.h"
#include "tools/channel/simulated_tracker.h"
#include "tools/common/command_line.h"
#include "tools/common/number.h"

namespace orvane::channel {

namespace {

using cli::Arguments;
using cli::OptionRule;
using cli::ParseCount;
using cli::ParseDecimal;

// Every bound shows in full: 1000000, not 1e+06.
constexpr int kTextDigits = 12;

// Whole-number bounds come through here as doubles too. A 32-bit integer has at most 10 digits, so
// 12 digits show it exactly and without an exponent.
std::string Text(double value) {
  std::ostringstream out;
  out << std::setprecision(kTextDigits) << value;
  return out.str();
}

// Both ends are meant as accepted values, which is why Rate, whose lower end is excluded, words
// its own message.
std::string Range(double low, double high) { return Text(low) + " to " + Text(high); }

// The range is tested on the field itself after parsing, so a refused number can stay in seconds.
// The test is written as what must hold, so a NaN would fail it as well. 0 is accepted, and
// simulate takes it as no time limit.
bool Seconds(const std::string& text, double& seconds, std::string& error) {
  if (ParseDecimal(text, seconds) && seconds >= 0.0 && seconds <= kMaxSeconds) return true;
  error = "--seconds takes seconds from " + Range(0, kMaxSeconds) + ", not '" + text + "'";
  return false;
}

// 0 is refused here, unlike in Seconds, because no frames per second would leave no finite spacing
// between frames.
bool Rate(const std::string& text, double& rate, std::string& error) {
  if (ParseDecimal(text, rate) && rate > 0.0 && rate <= kMaxRate) return true;
  error = "--rate takes frames per second above 0 and at most " + Text(kMaxRate) + ", not '" +
          text + "'";
  return false;
}

// Parsed into an unsigned local first, so hands changes only once the text is accepted.
bool Hands(const std::string& text, std::int32_t& hands, std::string& error) {
  std::uint32_t count = 0;
  if (ParseCount(text, simulated::kMaxHands, count)) {
    hands = static_cast<std::int32_t>(count);
    return true;
  }
  error = "--hands takes a whole number from " + Range(0, simulated::kMaxHands) + ", not '" + text +
          "'";
  return false;
}

// Hand ids run from 1, so 0 parses as a count but is refused here. Whether the id exists among the
// simulated hands is left to CheckSimulate.
bool BlinkId(const std::string& text, std::int32_t& id, std::string& error) {
  std::uint32_t value = 0;
  if (ParseCount(text, simulated::kMaxHands, value) && value > 0) {
    id = static_cast<std::int32_t>(value);
    return true;
  }
  error = "--blink takes a hand id from " + Range(1, simulated::kMaxHands) + ", not '" + text + "'";
  return false;
}

bool BlinkSeconds(const std::string& text, double& seconds, std::string& error) {
  if (ParseDecimal(text, seconds) && seconds >= kMinBlinkSeconds && seconds <= kMaxSeconds)
    return true;
  error = "--blink-every takes seconds from " + Range(kMinBlinkSeconds, kMaxSeconds) + ", not '" +
          text + "'";
  return false;
}

bool Noise(const std::string& text, double& noiseMm, std::string& error) {
  if (ParseDecimal(text, noiseMm) && noiseMm >= 0.0 && noiseMm <= simulated::kMaxNoiseMm)
    return true;
  error =
      "--noise takes millimetres from " + Range(0, simulated::kMaxNoiseMm) + ", not '" + text + "'";
  return false;
}

// Replay divides the recorded spacing by this factor, so kMinSpeed has to stay above 0.
bool Speed(const std::string& text, double& speed, std::string& error) {
  if (ParseDecimal(text, speed) && speed >= kMinSpeed && speed <= kMaxSpeed) return true;
  error = "--speed takes a factor from " + Range(kMinSpeed, kMaxSpeed) + ", not '" + text + "'";
  return false;
}

// 0 is refused instead of meaning no limit; to record without a message limit the option is left
// out.
bool Messages(const std::string& text, std::uint32_t& messages, std::string& error) {
  if (ParseCount(text, kMaxMessages, messages) && messages > 0) return true;
  error = "--messages takes a whole number from " + Range(1, kMaxMessages) + ", not '" + text + "'";
  return false;
}

bool Name(const std::string& text, std::string& name, std::string& error) {
  if (recording::IsConnectionName(text)) {
    name = text;
    return true;
  }
  error = "--name takes a connection name, domain:name, of at most " +
          Text(recording::kMaxNameBytes) + " bytes, not '" + text + "'";
  return false;
}

// Returns false in every case, so that a caller can refuse and return in one statement. A leading
// dash chooses the wording: for dump, -x is an unknown option and x an unexpected argument. An
// empty arg is allowed and counts as an argument.
bool Unexpected(const std::string& command, const std::string& arg, std::string& error) {
  error = arg.compare(0, 1, "-") == 0 ? command + ": unknown option '" + arg + "'"
                                      : command + ": unexpected argument '" + arg + "'";
  return false;
}

// The one positional argument FILE, wherever it stands among the options.
bool TakeFile(const std::string& command, const std::string& arg, std::string& file,
              std::string& error) {
  // An empty file string stands for no FILE yet, so an empty argument must not be stored as one.
  // This also makes sure that arg[0] below is a real character.
  if (arg.empty()) {
    error = command + ": FILE is empty";
    return false;
  }
  // A file whose name starts with a dash has to be given with a path in front, such as ./-x; a
  // lone dash is refused too.
  if (arg[0] == '-') return Unexpected(command, arg, error);
  // A second FILE is refused, not taken in place of the first. This needs file to be empty when
  // parsing starts, so out must come in fresh.
  if (!file.empty()) return Unexpected(command, arg, error);
  file = arg;
  return true;
}

// Can only be asked once all arguments are read, because FILE may come after the options.
bool NeedFile(const std::string& command, const std::string& file, std::string& error) {
  if (!file.empty()) return true;
  error = command + ": FILE is missing";
  return false;
}

// The arguments after the command, each one of its rules' flags with its value,
// or, when file is given, FILE; a command with a file needs it.
template <typename Options, std::size_t kRules>
bool ParseOptions(Arguments& args, const std::string& command,
                  const OptionRule<Options> (&rules)[kRules], Options& out, std::string* file,
                  std::string& error) {
  // Takes the arguments that match no rule. With a null file, as for simulate, each of them is an
  // error; otherwise the first becomes FILE.
  const auto other = [&](const std::string& arg, std::string& otherError) {
    return file != nullptr ? TakeFile(command, arg, *file, otherError)
                           : Unexpected(command, arg, otherError);
  };
  return cli::ReadOptions(args, rules, out, other, error) &&
         (file == nullptr || NeedFile(command, *file, error));
}

// Each command's options; each check is its rule's apply (value, options, error)
// and stores the value it accepts.
constexpr OptionRule<SimulateOptions> kSimulateRules[] = {
    {"--seconds", [](auto& v, auto& o, auto& e) { return Seconds(v, o.seconds, e); }},
    {"--rate", [](auto& v, auto& o, auto& e) { return Rate(v, o.rate, e); }},
    {"--hands", [](auto& v, auto& o, auto& e) { return Hands(v, o.hands, e); }},
    {"--blink", [](auto& v, auto& o, auto& e) { return BlinkId(v, o.blinkId, e); }},
    {"--blink-every", [](auto& v, auto& o, auto& e) { return BlinkSeconds(v, o.blinkSeconds, e); }},
    {"--noise", [](auto& v, auto& o, auto& e) { return Noise(v, o.noiseMm, e); }},
};

// What the options say together.
bool CheckSimulate(const SimulateOptions& options, std::string& error) {
  // Compared after all options are read, since --blink may stand before --hands. With --hands 2,
  // --blink 2 passes and --blink 3 is refused; with --hands 0 there is no id left to blink.
  if (options.blinkId <= options.hands) return true;
  error = "simulate: --blink " + Text(options.blinkId) + " names no hand of the " +
          Text(options.hands) + " that --hands gives";
  return false;
}
constexpr OptionRule<RecordOptions> kRecordRules[] = {
    {"--name", [](auto& v, auto& o, auto& e) { return Name(v, o.name, e); }},
    {"--seconds", [](auto& v, auto& o, auto& e) { return Seconds(v, o.seconds, e); }},
    {"--messages", [](auto& v, auto& o, auto& e) { return Messages(v, o.messages, e); }},
};
constexpr OptionRule<ReplayOptions> kReplayRules[] = {
    {"--name", [](auto& v, auto& o, auto& e) { return Name(v, o.name, e); }},
    {"--speed", [](auto& v, auto& o, auto& e) { return Speed(v, o.speed, e); }},
    {"--partial",
     [](auto&, auto& o, auto&) {
       // The value parameter is ignored: the false after this lambda marks --partial as a flag
       // without a value, unlike the other rules.
       o.partial = true;
       return true;
     },
     false},
};

}  // namespace

// Most bounds and defaults are printed from the constants that the checks use, so a changed limit
// shows up here by itself. Those written out in words, such as above 0 or default 0, have to be
// changed by hand.
std::string Usage() {
  return "usage: orvane-channel COMMAND [OPTIONS]\n"
         "\n"
         "  simulate [--seconds S] [--rate R] [--hands N] [--blink ID [--blink-every T]]\n"
         "           [--noise MM]\n"
         "      Acts as the tracker: posts hand frames to " +
         std::string(segment::kListenerName) +
         ".\n"
         "      S seconds (0, the default: until Ctrl-C), R frames per second\n"
         "      (above 0, at most " +
         Text(kMaxRate) + "; default " + Text(kDefaultRate) + "), N hands (" +
         Range(0, simulated::kMaxHands) + "; default " + Text(kDefaultHands) +
         "), ids 1 to N.\n"
         "      --blink ID: hand ID comes and goes, in for T seconds, then out for T\n"
         "      (" +
         Range(kMinBlinkSeconds, kMaxSeconds) + "; default " + Text(kDefaultBlinkSeconds) +
         "), from the first frame on.\n"
         "      --noise MM: each coordinate moved by up to MM millimetres (" +
         Range(0, simulated::kMaxNoiseMm) +
         "; default 0), the same noise each run.\n"
         "      A status line each second (posted, rate, dropped); a warning on\n"
         "      standard error when another poster replaced its message.\n"
         "  record FILE [--name NAME] [--seconds S] [--messages N]\n"
         "      Joins the channel as the listener NAME (default " +
         std::string(segment::kListenerName) +
         ")\n"
         "      and writes every new message addressed to it into FILE; stops after S\n"
         "      seconds or N messages when given, else at Ctrl-C.\n"
         "  replay FILE [--speed X] [--name NAME] [--partial]\n"
         "      Posts the recorded payloads with their recorded spacing divided by X\n"
         "      (" +
         Range(kMinSpeed, kMaxSpeed) + "; default " + Text(kDefaultSpeed) +
         "), addressed to the recorded name or NAME.\n"
         "      --partial plays the whole records of a recording that was cut off\n"
         "      (its recorder killed before the end marker) and says where it ends.\n"
         "  dump\n"
         "      Shows the channel as it stands; never creates it.\n"
         "\n"
         "--version prints the version; --help this text.\n"
         "Exit status: " +
         Text(kExitOk) + " done, " + Text(kExitFailure) + " failed, " + Text(kExitUsage) +
         " wrong arguments.\n";
}

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
  Arguments args(argc, argv);
  // Help and version are answered before a command is taken, so neither needs one.
  if (args.Has("--help", "-h")) {
    out.command = Command::kHelp;
    return true;
  }
  if (args.Has("--version")) {
    out.command = Command::kVersion;
    return true;
  }
  // Has to come before Take, which needs an argument to be left.
  if (args.Done()) {
    error = "no command given";
    return false;
  }
  const std::string command = args.Take();
  if (command == "simulate") {
    out.command = Command::kSimulate;
    // The null file makes simulate refuse positional arguments. CheckSimulate runs only when every
    // option was accepted, so the first error is the one reported.
    return ParseOptions(args, command, kSimulateRules, out.simulate, nullptr, error) &&
           CheckSimulate(out.simulate, error);
  }
  if (command == "record") {
    out.command = Command::kRecord;
    // FILE lands in the same RecordOptions that the rules fill, but through its own pointer,
    // because it has no flag.
    return ParseOptions(args, command, kRecordRules, out.record, &out.record.file, error);
  }
  if (command == "replay") {
    out.command = Command::kReplay;
    return ParseOptions(args, command, kReplayRules, out.replay, &out.replay.file, error);
  }
  if (command == "dump") {
    out.command = Command::kDump;
    // dump has no rule table: the first argument after it is refused, whether it looks like an
    // option or not.
    if (args.Done()) return true;
    return Unexpected("dump", args.Take(), error);
  }
  error = "unknown command '" + command + "'";
  return false;
}

}  // namespace orvane::channel
