#include "tools/monitor/options.h"

#include "tools/common/number.h"

namespace orvane::monitor {

const char kUsage[] =
    "usage: orvane-monitor [--library PATH] [--rate HZ] [--json] [--once] [--seconds S]\n"
    "                      [--plain] [--snapshot FILE.svg] [--version]\n"
    "Shows the hands that the Orvane library delivers, frame by frame as they come.\n"
    "  --library PATH       the library to load (default: beside this program; natively\n"
    "                       then ../lib beside its folder, then the loader's search path)\n"
    "  --rate HZ            redraw the live view at most HZ times a second, above 0\n"
    "                       and at most 1000 (default 60)\n"
    "  --json               one line of JSON per new frame instead of the live view\n"
    "  --once               print the first frame posted since the library joined, exit\n"
    "  --seconds S          end after S seconds (with --once: wait at most S, default 5)\n"
    "  --plain              the live view as one whole block a second, without cursor\n"
    "                       codes (the default into a pipe or a file and on a console\n"
    "                       that cannot redraw in place: Wine's, Windows before 10,\n"
    "                       TERM=dumb)\n"
    "  --snapshot FILE.svg  at the end, draw the last frame from above and from the side\n"
    "  --version            print this program's and the library's versions\n"
    "Exit: 0 done, 1 no frame came in a run bounded by --once or --seconds (a message\n"
    "left pending from before the library joined, state \"stale\", is no frame),\n"
    "2 wrong arguments, 3 library not loaded, 4 snapshot not written,\n"
    "5 output not written.\n";

namespace {

// A number in (0, max], in plain decimal text as every tool reads it.
bool ParsePositive(const char* text, double max, double& out) {
  double value = 0.0;
  if (!cli::ParseDecimal(text, value) || !(value > 0.0) || value > max) return false;
  out = value;
  return true;
}

// The option's value: after '=' in the same argument, or the next argument.
bool TakeValue(int argc, const char* const* argv, int& i, const char* inlineValue,
               const char*& value) {
  if (inlineValue != nullptr) {
    value = inlineValue;
    return true;
  }
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
  out = Options();
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    const char* inlineValue = nullptr;
    const std::size_t equals = name.find('=');
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = argv[i] + equals + 1;
      name.resize(equals);
    }
    const bool takesValue =
        name == "--library" || name == "--rate" || name == "--seconds" || name == "--snapshot";
    if (!takesValue && inlineValue != nullptr) {
      error = name + " takes no value";
      return false;
    }
    if (name == "--json") {
      out.json = true;
    } else if (name == "--once") {
      out.once = true;
    } else if (name == "--plain") {
      out.plain = true;
    } else if (name == "--help" || name == "-h") {
      out.help = true;
    } else if (name == "--version") {
      out.version = true;
    } else if (!takesValue) {
      error = "unknown argument '" + name + "'";
      return false;
    } else {
      const char* value = nullptr;
      if (!TakeValue(argc, argv, i, inlineValue, value)) {
        error = name + " needs a value";
        return false;
      }
      if (name == "--rate" && !ParsePositive(value, kMaxRate, out.rate)) {
        error =
            "--rate must be a number above 0 and at most 1000, not '" + std::string(value) + "'";
        return false;
      }
      if (name == "--seconds" && !ParsePositive(value, kMaxSeconds, out.seconds)) {
        error = "--seconds must be a number above 0 and at most 1000000, not '" +
                std::string(value) + "'";
        return false;
      }
      if ((name == "--library" || name == "--snapshot") && *value == '\0') {
        error = name + " needs a non-empty value";
        return false;
      }
      if (name == "--library") out.library = value;
      if (name == "--snapshot") out.snapshot = value;
    }
  }
  return true;
}

}  // namespace orvane::monitor
