#include "tools/relay/options.h"

#include "tools/common/number.h"

namespace orvane::relay {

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

bool ParseMode(const std::string& text, OscMode& out) {
  for (OscMode mode : kOscModes) {
    if (text == OscModeName(mode)) {
      out = mode;
      return true;
    }
  }
  return false;
}

// The targets that no --osc-mode has taken yet: from this one on.
struct ModeScope {
  std::size_t firstUnset = 0;
  OscMode last = OscMode::kFlat;
};

bool TakeValued(const std::string& name, const std::string& value, Options& out, ModeScope& scope,
                std::string& error) {
  if (name == "--listen") {
    if (ParseHostPort(value, true, out.listen)) return true;
    error = "--listen must be ADDR:PORT (e.g. 127.0.0.1:6437), not '" + value + "'";
  } else if (name == "--osc") {
    OscTarget target;
    if (ParseHostPort(value, false, target.where)) {
      target.mode = scope.last;
      out.osc.push_back(target);
      return true;
    }
    error = "--osc must be HOST:PORT with a port from 1 to 65535, not '" + value + "'";
  } else if (name == "--osc-mode") {
    OscMode mode = OscMode::kFlat;
    if (ParseMode(value, mode)) {
      for (std::size_t i = scope.firstUnset; i < out.osc.size(); ++i) out.osc[i].mode = mode;
      scope.firstUnset = out.osc.size();
      scope.last = mode;
      return true;
    }
    error =
        "--osc-mode must be flat, flat-slots, packed, tuio, tuio3d or tuio2d, not '" + value + "'";
  } else if (name == "--allow-origin") {
    if (!value.empty()) {
      out.allowOrigins.push_back(value);
      return true;
    }
    error = "--allow-origin needs a non-empty value";
  } else if (name == "--write-timeout-ms" || name == "--idle-timeout-ms") {
    std::uint32_t& timeout = name == "--write-timeout-ms" ? out.writeTimeoutMs : out.idleTimeoutMs;
    if (cli::ParseCount(value, kMostTimeoutMs, timeout) && timeout > 0) return true;
    error = name + " must be a whole number of milliseconds from 1 to 3600000, not '" + value + "'";
  } else if (name == "--rate") {
    if (cli::ParseDecimal(value, out.rateHz) && out.rateHz > 0.0 && out.rateHz <= kMostRateHz) {
      return true;
    }
    error = "--rate must be frames per second above 0 and at most 1000, not '" + value + "'";
  } else if (name == "--smooth-min-cutoff" || name == "--smooth-dcutoff" ||
             name == "--smooth-beta") {
    const bool beta = name == "--smooth-beta";
    double number = 0.0;
    if (cli::ParseDecimal(value, number) && (beta ? number >= 0.0 : number > 0.0)) {
      double& field = beta                         ? out.smoothing.beta
                      : name == "--smooth-dcutoff" ? out.smoothing.derivativeCutoffHz
                                                   : out.smoothing.minCutoffHz;
      field = number;
      return true;
    }
    error = name + (beta ? " must be a number of 0 or more" : " must be a frequency above 0") +
            ", not '" + value + "'";
  } else {
    if (cli::ParseCount(value, kMostClients, out.maxClients) && out.maxClients > 0) return true;
    error = "--max-clients must be a whole number from 1 to 1024, not '" + value + "'";
  }
  return false;
}

}  // namespace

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

bool ParseHostPort(const std::string& text, bool allowZero, HostPort& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  std::uint32_t port = 0;
  if (!cli::ParseCount(text.substr(colon + 1), 65535, port)) return false;
  if (port == 0 && !allowZero) return false;
  out.host = host;
  out.port = static_cast<std::uint16_t>(port);
  return true;
}

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
  out = Options();
  ModeScope scope;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    const char* inlineValue = nullptr;
    const std::size_t equals = name.find('=');
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      inlineValue = argv[i] + equals + 1;
      name.resize(equals);
    }
    const bool takesValue = name == "--listen" || name == "--osc" || name == "--osc-mode" ||
                            name == "--allow-origin" || name == "--max-clients" ||
                            name == "--write-timeout-ms" || name == "--idle-timeout-ms" ||
                            name == "--smooth-min-cutoff" || name == "--smooth-beta" ||
                            name == "--smooth-dcutoff" || name == "--rate";
    if (!takesValue && inlineValue != nullptr) {
      error = name + " takes no value";
      return false;
    }
    if (name == "--help" || name == "-h") {
      out.help = true;
    } else if (name == "--version") {
      out.version = true;
    } else if (name == "--smooth") {
      out.smooth = true;
    } else if (!takesValue) {
      error = "unknown argument '" + name + "'";
      return false;
    } else {
      const char* value = nullptr;
      if (!TakeValue(argc, argv, i, inlineValue, value)) {
        error = name + " needs a value";
        return false;
      }
      if (!TakeValued(name, value, out, scope, error)) return false;
    }
  }
  return true;
}

}  // namespace orvane::relay
