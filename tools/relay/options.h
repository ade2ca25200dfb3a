// The command line of orvane-relay, fixed so that scripts can rely on it.
// Every argument is checked before anything starts.
#ifndef ORVANE_TOOLS_RELAY_OPTIONS_H
#define ORVANE_TOOLS_RELAY_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/one_euro_filter.h"

namespace orvane::relay {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitNetwork = 3;  // the port could not be had or an OSC target not resolved

constexpr char kDefaultListenHost[] = "127.0.0.1";
constexpr std::uint16_t kDefaultPort = 6437;
constexpr std::uint32_t kDefaultMaxClients = 32;
constexpr std::uint32_t kMostClients = 1024;
// A client whose write has not completed within this loses its slot; one that
// sends nothing (not even the answer to a ping) for this long too.
constexpr std::uint32_t kDefaultWriteTimeoutMs = 5000;
constexpr std::uint32_t kDefaultIdleTimeoutMs = 20000;
constexpr std::uint32_t kMostTimeoutMs = 3600000;
constexpr double kMostRateHz = 1000.0;

// flat: keyed by hand id; flatSlots: the N-th hand of the frame (1.2.0's flat);
// tuio: 3D and 2D cursors; tuio3d, tuio2d: one of them.
enum class OscMode { kFlat, kFlatSlots, kPacked, kTuio, kTuio3d, kTuio2d };
constexpr OscMode kOscModes[] = {OscMode::kFlat, OscMode::kFlatSlots, OscMode::kPacked,
                                 OscMode::kTuio, OscMode::kTuio3d,    OscMode::kTuio2d};

struct HostPort {
  std::string host;  // as given, without the brackets of an IPv6 address
  std::uint16_t port = 0;
};

struct OscTarget {
  HostPort where;
  OscMode mode = OscMode::kFlat;
};

struct Options {
  HostPort listen = {kDefaultListenHost, kDefaultPort};
  std::vector<OscTarget> osc;
  std::vector<std::string> allowOrigins;  // "*" opens the relay to any page
  std::uint32_t maxClients = kDefaultMaxClients;
  std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
  std::uint32_t idleTimeoutMs = kDefaultIdleTimeoutMs;
  // Frames at this rate of the relay's own, interpolated (0: as they come).
  double rateHz = 0.0;
  // The 1-euro filter on the hands' positions, off unless --smooth.
  bool smooth = false;
  smoothing::Parameters smoothing;
  bool help = false;
  bool version = false;
};

// "HOST:PORT" or "[IPV6]:PORT", the port from 1 to 65535 (0 too when
// allowZero: the system picks one).
bool ParseHostPort(const std::string& text, bool allowZero, HostPort& out);

// False with error set for anything but a well-formed command line.
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);

const char* OscModeName(OscMode mode);

extern const char kUsage[];

}  // namespace orvane::relay

#endif
