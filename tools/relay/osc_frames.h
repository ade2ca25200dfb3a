// One OSC bundle per step of the frame loop, in the chosen mode (every address
// is listed in docs/relay.md):
//   flat    one value per address, for receivers that map an address to one
//           channel (/orvane/hands, /orvane/hand/N/x, ...)
//   packed  one message per hand: /orvane/hand id x y z nx ny nz
//   tuio    TUIO 1.1's 3D cursor profile: /tuio/3Dcur source, alive, set, fseq
// flat and packed also carry /orvane/found and /orvane/lost.
#ifndef ORVANE_TOOLS_RELAY_OSC_FRAMES_H
#define ORVANE_TOOLS_RELAY_OSC_FRAMES_H

#include <cstdint>
#include <map>

#include "tools/relay/options.h"
#include "tools/relay/osc_packet.h"
#include "tools/relay/relay_frame.h"

namespace orvane::relay {

// TUIO's "source" name of this sender.
constexpr char kTuioSource[] = "orvane-relay";

class OscFrames {
 public:
  explicit OscFrames(OscMode mode) : mode_(mode) {}
  // The bundle for this step, time-tagged timeTag.
  OscBytes Encode(const RelayFrame& frame, std::uint64_t timeTag);

 private:
  struct Motion {
    float normalised[kAxes];
    float velocity[kAxes];
    std::uint64_t atUs;
  };
  void AddFlat(const RelayFrame& frame, OscBundle& bundle) const;
  void AddPacked(const RelayFrame& frame, OscBundle& bundle) const;
  void AddTuio(const RelayFrame& frame, OscBundle& bundle);

  OscMode mode_;
  std::uint32_t tuioFrame_ = 0;  // fseq, counting from 1, within int32's range
  // Each present hand's last normalised position and velocity, for TUIO's set.
  std::map<std::int32_t, Motion> motion_;
};

}  // namespace orvane::relay

#endif
