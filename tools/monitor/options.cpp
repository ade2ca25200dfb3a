/*
 * Turns the command line into an Options value and holds the usage text. ParseOptions resets the
 * result, passes the arguments and a table of rules to the shared option reader, then checks the
 * two flags that exclude each other. A rule's function either stores into the Options and returns
 * true, or sets the error text and returns false.
 */
#include "tools/monitor/options.h"

#include "tools/common/command_line.h"
#include "tools/common/number.h"

namespace orvane::monitor {

// The rates, the 5 seconds and the exit codes are typed out here, so a change to the constants in
// options.h must be made in this text too.
const char kUsage[] =
    "usage: orvane-monitor [--library PATH] [--rate HZ] [--json] [--once] [--seconds S]\n"
    "                      [--plain | --redraw] [--snapshot FILE.svg] [--version]\n"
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
    "  --redraw             redraw the live view in place even into a pipe, for a pipe\n"
    "                       that ends at a terminal (as the demo's does under Wine)\n"
    "  --snapshot FILE.svg  at the end, draw the last frame from above and from the side\n"
    "  --version            print this program's and the library's versions\n"
    "Exit: 0 done, 1 no frame came in a run bounded by --once or --seconds (a message\n"
    "left pending from before the library joined, state \"stale\", is no frame),\n"
    "2 wrong arguments, 3 library not loaded, 4 snapshot not written,\n"
    "5 output not written.\n";

namespace {

// A number in (0, max], in plain decimal text as every tool reads it.
bool ParsePositive(const std::string& text, double max, double& out) {
  double value = 0.0;
  // The negated comparison also turns away a NaN, which value <= 0.0 would let through. With max
  // 1000, "1000" passes while "0" and "1000.5" fail, and a failure leaves out as it was.
  if (!cli::ParseDecimal(text, value) || !(value > 0.0) || value > max) return false;
  out = value;
  return true;
}

bool Set(bool& flag) {
  flag = true;
  return true;
}

// An empty value is refused because an empty library or snapshot in Options already means that
// none was given.
bool NonEmpty(const char* flag, const std::string& value, std::string& out, std::string& error) {
  if (!value.empty()) {
    out = value;
    return true;
  }
  error = std::string(flag) + " needs a non-empty value";
  return false;
}

// Rows ending in false are the flags whose function ignores the value.
constexpr cli::OptionRule<Options> kRules[] = {
    {"--library", [](auto& v, auto& o, auto& e) { return NonEmpty("--library", v, o.library, e); }},
    {"--rate",
     [](auto& v, auto& o, auto& e) {
       if (ParsePositive(v, kMaxRate, o.rate)) return true;
       // The limit is spelled out in the message and must follow kMaxRate.
       e = "--rate must be a number above 0 and at most 1000, not '" + v + "'";
       return false;
     }},
    {"--seconds",
     [](auto& v, auto& o, auto& e) {
       // Zero cannot be asked for: 0 in Options stands for no bound given.
       if (ParsePositive(v, kMaxSeconds, o.seconds)) return true;
       e = "--seconds must be a number above 0 and at most 1000000, not '" + v + "'";
       return false;
     }},
    {"--snapshot",
     [](auto& v, auto& o, auto& e) { return NonEmpty("--snapshot", v, o.snapshot, e); }},
    {"--json", [](auto&, auto& o, auto&) { return Set(o.json); }, false},
    {"--once", [](auto&, auto& o, auto&) { return Set(o.once); }, false},
    {"--plain", [](auto&, auto& o, auto&) { return Set(o.plain); }, false},
    {"--redraw", [](auto&, auto& o, auto&) { return Set(o.redraw); }, false},
    {"--help", [](auto&, auto& o, auto&) { return Set(o.help); }, false},
    {"-h", [](auto&, auto& o, auto&) { return Set(o.help); }, false},
    {"--version", [](auto&, auto& o, auto&) { return Set(o.version); }, false},
};

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
  // Flags that are not given keep their defaults, whatever out held before.
  out = Options();
  cli::Arguments args(argc, argv);
  if (!cli::ReadOptions(args, kRules, out, cli::RefuseUnknown, error)) return false;
  // Checked once everything is read, so the order of the two flags does not matter; out then still
  // has both set, so it is not to be used after false.
  if (out.plain && out.redraw) {
    error = "--plain and --redraw ask for opposite views: give one";
    return false;
  }
  return true;
}

}  // namespace orvane::monitor
