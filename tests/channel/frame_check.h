// Decoding a payload with the library's decoder, for the tool's tests.
#ifndef ORVANE_TESTS_CHANNEL_TOOL_FRAME_CHECK_H
#define ORVANE_TESTS_CHANNEL_TOOL_FRAME_CHECK_H

#include <memory>
#include <vector>

#include "channel/message_buffer.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "tools/channel/simulated_tracker.h"

namespace orvane::test {

struct Decoded {
  bool loaded = false;
  std::int32_t written = 0;
  std::int32_t count = 0;
  std::vector<HandRecord> hands;
  VolumeRecord volume{};
};

inline Decoded Decode(const std::vector<unsigned char>& payload) {
  auto buffer = std::make_unique<MessageBuffer>();
  Decoded out;
  out.hands.resize(channel::simulated::kMaxHands);
  out.loaded = amf0_writer::Load(payload, *buffer);
  out.count = channel::simulated::kMaxHands;
  out.written = DecodeHandMessage(&out.volume, buffer.get(), out.hands.data(), &out.count);
  out.hands.resize(out.written > 0 ? static_cast<std::size_t>(out.written) : 0);
  return out;
}

// The frame number of a whole frame of the simulator with handCount hands and
// its volume; false for anything else.
inline bool WholeFrame(const std::vector<unsigned char>& payload, std::int32_t handCount,
                       std::uint32_t* frame) {
  const Decoded decoded = Decode(payload);
  return decoded.loaded && decoded.written == handCount && decoded.count == handCount &&
         channel::simulated::IsVolume(decoded.volume) &&
         channel::simulated::RecoverFrame(decoded.hands.data(), decoded.written, frame);
}

}  // namespace orvane::test

#endif
