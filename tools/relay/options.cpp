/*
 * Turns the command line into an Options value by matching arguments against a table that pairs
 * each flag with a small handler. A handler checks its one value and stores it in the Reading that
 * all of them share, or sets error to a sentence quoting the value and returns false. ParseOptions
 * copies the options out of the Reading at the end. Order matters for the OSC flags, because a
 * mode reaches back to targets already read and forward to those still to come.
 */
#include "tools/relay/options.h"

#include "tools/common/command_line.h"
#include "tools/common/number.h"

namespace orvane::relay {

// The limits and defaults are plain text here, and the limits are typed again in the handlers'
// messages: a change to kMostClients, kMostTimeoutMs, kMostRateHz or a default in options.h has to
// be repeated by hand in both.
const char kUsage[] =
    "usage: orvane-relay [--listen ADDR:PORT] [--osc HOST:PORT [--osc-mode MODE]]...\n"
    "                    [--allow-origin ORIGIN]... [--max-clients N] [--write-timeout-ms MS]\n"
    "                    [--idle-timeout-ms MS] [--rate HZ]\n"
    "                    [--smooth [--smooth-min-cutoff HZ] [--smooth-beta B]\n"
    "                    [--smooth-dcutoff HZ]] [--version] [--help]\n"
    "Serves the hands that the Orvane library delivers to other programs: WebSocket\n"
    "(/frames, /v6.json), a live view in the browser (/), WebXR hands for pages on a\n"
    "browser without an XR device (/orvane-webxr.js) and OSC over UDP.\n"
    "  --listen ADDR:PORT      where to serve (default 127.0.0.1:6437, this machine only;\n"
    "                          port 0 lets the system choose one)\n"
    "  --osc HOST:PORT         send one OSC bundle per frame there (repeatable), and\n"
    "                          the state at least once a second while no hands move\n"
    "  --osc-mode MODE         the layout of the --osc targets given before it (since\n"
    "                          the previous --osc-mode; the last one also applies to\n"
    "                          those after it): flat (one float per address, keyed by\n"
    "                          hand id: /orvane/hand/ID/x; default), flat-slots (the\n"
    "                          N-th hand of the frame: /orvane/hand/N/x), packed (one\n"
    "                          message per hand), tuio (TUIO 1.1 /tuio/3Dcur and\n"
    "                          /tuio/2Dcur), tuio3d or tuio2d (one of the two);\n"
    "                          e.g. --osc A --osc-mode flat --osc B --osc-mode tuio\n"
    "  --allow-origin ORIGIN   also accept WebSocket clients from pages of ORIGIN\n"
    "                          (repeatable; '*' accepts every page); by default the\n"
    "                          relay's own page, pages opened from local files and,\n"
    "                          when it listens on loopback, pages of localhost\n"
    "  --max-clients N         at most N WebSocket clients at once, 1 to 1024 (default 32)\n"
    "  --write-timeout-ms MS   a client whose message is not taken within MS loses its\n"
    "                          place (default 5000)\n"
    "  --idle-timeout-ms MS    a client that sends nothing, not even the answer to the\n"
    "                          ping sent after MS/2, for MS loses its place (default 20000)\n"
    "  --rate HZ               send frames at HZ (up to 1000) rather than as they come,\n"
    "                          each the hands one tracker period before, interpolated\n"
    "  --smooth                smooth the hands' positions with the 1-euro filter, per\n"
    "                          hand; its minimum cutoff (default 1 Hz), beta (per mm/s,\n"
    "                          default 0.05) and the speed's cutoff (default 1 Hz)\n"
    "  --version               print this program's and the library's versions\n"
    "Stop it with Ctrl-C (Ctrl-Break on Windows) or SIGTERM.\n"
    "Exit: 0 stopped, 1 an unexpected failure, 2 wrong arguments, 3 the address\n"
    "could not be served or an OSC target not resolved.\n";

namespace {

// Matches against what OscModeName returns, so reading and printing share one spelling, letter
// case included. A mode left out of kOscModes cannot be chosen. Without a match out keeps its
// value.
bool ParseMode(const std::string& text, OscMode& out) {
  for (OscMode mode : kOscModes) {
    if (text == OscModeName(mode)) {
      out = mode;
      return true;
    }
  }
  return false;
}

// The options as read so far, and the targets that no --osc-mode has taken
// yet: from firstUnset on.
struct Reading {
  Options options;
  std::size_t firstUnset = 0;
  // What a new target starts with: flat until the first --osc-mode, then the mode given last.
  OscMode lastMode = OscMode::kFlat;
};

// Port 0 is accepted here, unlike for --osc: the system then picks a free port, while a datagram
// needs a real one to go to.
bool Listen(const std::string& value, Options& out, std::string& error) {
  if (ParseHostPort(value, true, out.listen)) return true;
  error = "--listen must be ADDR:PORT (e.g. 127.0.0.1:6437), not '" + value + "'";
  return false;
}

// The mode set here is provisional: the new target's index is at or past firstUnset, so the next
// --osc-mode overwrites it. If none follows, it stays.
bool Osc(const std::string& value, Reading& reading, std::string& error) {
  OscTarget target;
  if (ParseHostPort(value, false, target.where)) {
    target.mode = reading.lastMode;
    reading.options.osc.push_back(target);
    return true;
  }
  error = "--osc must be HOST:PORT with a port from 1 to 65535, not '" + value + "'";
  return false;
}

// For --osc A --osc-mode tuio --osc B --osc C --osc-mode packed --osc D: A becomes tuio and
// firstUnset 1; B and C start as tuio, then the loop from 1 makes them packed and firstUnset 3; D
// starts as packed and keeps it.
bool Mode(const std::string& value, Reading& reading, std::string& error) {
  OscMode mode = OscMode::kFlat;
  if (ParseMode(value, mode)) {
    std::vector<OscTarget>& osc = reading.options.osc;
    for (std::size_t i = reading.firstUnset; i < osc.size(); ++i) osc[i].mode = mode;
    reading.firstUnset = osc.size();
    reading.lastMode = mode;
    return true;
  }
  error =
      "--osc-mode must be flat, flat-slots, packed, tuio, tuio3d or tuio2d, not '" + value + "'";
  return false;
}

// The text is kept as given and later compared character for character with the client's origin,
// so a different letter case or a trailing slash makes it another origin. A "*" is stored like the
// rest; OriginsFor in main.cpp gives it its meaning.
bool AllowOrigin(const std::string& value, Options& out, std::string& error) {
  if (!value.empty()) {
    out.allowOrigins.push_back(value);
    return true;
  }
  error = "--allow-origin needs a non-empty value";
  return false;
}

// A 0 is read as a number first and turned away after, so out can hold it when this fails: only
// the result tells whether out may be used.
bool MaxClients(const std::string& value, Options& out, std::string& error) {
  if (cli::ParseCount(value, kMostClients, out.maxClients) && out.maxClients > 0) return true;
  error = "--max-clients must be a whole number from 1 to 1024, not '" + value + "'";
  return false;
}

// Serves both timeouts; flag is there only to name the right one in the message.
bool Timeout(const char* flag, const std::string& value, std::uint32_t& out, std::string& error) {
  if (cli::ParseCount(value, kMostTimeoutMs, out) && out > 0) return true;
  error = std::string(flag) + " must be a whole number of milliseconds from 1 to 3600000, not '" +
          value + "'";
  return false;
}

// 0 must be refused because rateHz 0 means frames as they come, so it would silently switch the
// option off. The upper bound is included: 1000 gives a tick of 1 ms.
bool Rate(const std::string& value, double& out, std::string& error) {
  if (cli::ParseDecimal(value, out) && out > 0.0 && out <= kMostRateHz) return true;
  error = "--rate must be frames per second above 0 and at most 1000, not '" + value + "'";
  return false;
}

// A filter's frequency: above 0.
bool Cutoff(const char* flag, const std::string& value, double& out, std::string& error) {
  if (cli::ParseDecimal(value, out) && out > 0.0) return true;
  error = std::string(flag) + " must be a frequency above 0, not '" + value + "'";
  return false;
}

// 0 is valid here, unlike for the cutoffs: in the 1-euro filter it keeps the cutoff at its minimum
// whatever the speed.
bool Beta(const std::string& value, double& out, std::string& error) {
  if (cli::ParseDecimal(value, out) && out >= 0.0) return true;
  error = "--smooth-beta must be a number of 0 or more, not '" + value + "'";
  return false;
}

// Returns true so that a flag without a value fits the handlers' form in one expression.
bool Set(bool& flag) {
  flag = true;
  return true;
}

// Osc and Mode stand here directly because they need the whole Reading; the lambdas pass on just
// the options or the one field concerned. The rules that end in false are those whose handlers
// ignore the value. The smoothing numbers do not set smooth: Serve uses them only when --smooth is
// given too.
constexpr cli::OptionRule<Reading> kRules[] = {
    {"--listen", [](auto& v, auto& r, auto& e) { return Listen(v, r.options, e); }},
    {"--osc", Osc},
    {"--osc-mode", Mode},
    {"--allow-origin", [](auto& v, auto& r, auto& e) { return AllowOrigin(v, r.options, e); }},
    {"--max-clients", [](auto& v, auto& r, auto& e) { return MaxClients(v, r.options, e); }},
    {"--write-timeout-ms",
     [](auto& v, auto& r, auto& e) {
       return Timeout("--write-timeout-ms", v, r.options.writeTimeoutMs, e);
     }},
    {"--idle-timeout-ms",
     [](auto& v, auto& r, auto& e) {
       return Timeout("--idle-timeout-ms", v, r.options.idleTimeoutMs, e);
     }},
    {"--rate", [](auto& v, auto& r, auto& e) { return Rate(v, r.options.rateHz, e); }},
    {"--smooth", [](auto&, auto& r, auto&) { return Set(r.options.smooth); }, false},
    {"--smooth-min-cutoff",
     [](auto& v, auto& r, auto& e) {
       return Cutoff("--smooth-min-cutoff", v, r.options.smoothing.minCutoffHz, e);
     }},
    {"--smooth-beta",
     [](auto& v, auto& r, auto& e) { return Beta(v, r.options.smoothing.beta, e); }},
    {"--smooth-dcutoff",
     [](auto& v, auto& r, auto& e) {
       return Cutoff("--smooth-dcutoff", v, r.options.smoothing.derivativeCutoffHz, e);
     }},
    {"--help", [](auto&, auto& r, auto&) { return Set(r.options.help); }, false},
    {"-h", [](auto&, auto& r, auto&) { return Set(r.options.help); }, false},
    {"--version", [](auto&, auto& r, auto&) { return Set(r.options.version); }, false},
};

}  // namespace

// A new mode needs a case here as well as its place in kOscModes. Without the case it would be
// called flat, and ParseMode, which takes the first match, would never reach it.
const char* OscModeName(OscMode mode) {
  switch (mode) {
    case OscMode::kFlatSlots:
      return "flat-slots";
    case OscMode::kPacked:
      return "packed";
    case OscMode::kTuio:
      return "tuio";
    case OscMode::kTuio3d:
      return "tuio3d";
    case OscMode::kTuio2d:
      return "tuio2d";
    default:
      return "flat";
  }
}

// out is written only once everything has passed, so a failure leaves it as it was. "[::1]:8000"
// splits at the last colon into "[::1]" and "8000", and the host is stored as "::1".
bool ParseHostPort(const std::string& text, bool allowZero, HostPort& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    // The least size refuses "[]", which would leave an empty host. "[::1]" without a port ends
    // here too: its last colon lies inside the brackets, so the host is cut to "[:".
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  std::uint32_t port = 0;
  // The bound is the largest 16-bit value, so the cast below loses nothing.
  if (!cli::ParseCount(text.substr(colon + 1), 65535, port)) return false;
  if (port == 0 && !allowZero) return false;
  out.host = host;
  out.port = static_cast<std::uint16_t>(port);
  return true;
}

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
  Reading reading;
  cli::Arguments args(argc, argv);
  const bool ok = cli::ReadOptions(args, kRules, reading, cli::RefuseUnknown, error);
  // Copied on failure too: out then holds whatever was read before the error, and the caller must
  // go by the result.
  out = reading.options;
  return ok;
}

}  // namespace orvane::relay
