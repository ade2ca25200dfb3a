// One OSC bundle per step of the frame loop, in the chosen mode (every address
// is listed in docs/relay.md):
//   flat        one value per address, keyed by hand id, for receivers that
//               map an address to one channel (/orvane/hands, /orvane/hand/ID/x)
//   flat-slots  the same by the hand's place in the frame (/orvane/hand/N/x)
//   packed      one message per hand: /orvane/hand id x y z nx ny nz
//   tuio        TUIO 1.1's cursor profiles: /tuio/3Dcur and /tuio/2Dcur, each
//               source, alive, set, fseq (tuio3d, tuio2d: one of them)
// flat and packed also carry /orvane/found and /orvane/lost, one message per
// id; every mode carries /orvane/warning with each warning that holds, on the
// steps that tell the status. A step without a new frame (the keep-alive, at
// least once a second) repeats the current state, so a lost datagram heals.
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
  // The bundle for this step, time-tagged timeTag; withWarnings: the step
  // tells the status, so the warnings that hold go along.
  OscBytes Encode(const RelayFrame& frame, std::uint64_t timeTag, bool withWarnings);
  OscMode Mode() const { return mode_; }

 private:
  struct Motion {
    float normalised[kAxes];
    float velocity[kAxes];
    std::uint64_t atUs;
  };
  void AddFlat(const RelayFrame& frame, OscBundle& bundle, bool byId) const;
  void AddPacked(const RelayFrame& frame, OscBundle& bundle) const;
  void AddTuio(const RelayFrame& frame, OscBundle& bundle);
  void AddCursors(const RelayFrame& frame, OscBundle& bundle, bool threeD,
                  const std::map<std::int32_t, Motion>& motion,
                  const std::map<std::int32_t, float>& acceleration) const;

  OscMode mode_;
  std::uint32_t tuioFrame_ = 0;  // fseq, counting from 1, within int32's range
  // Each present hand's last normalised position and velocity, for TUIO's set.
  std::map<std::int32_t, Motion> motion_;
  // Each present hand's TUIO session id: a new one each time a hand appears.
  std::map<std::int32_t, std::int32_t> sessions_;
  std::uint32_t lastSession_ = 0;
};

}  // namespace orvane::relay

#endif
