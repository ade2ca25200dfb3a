// The peer side of the benchmarks' channel: its own hold on the channel's
// mutex and section, and the 2-hand message it leaves pending for the library.
#ifndef ORVANE_BENCH_CHANNEL_POSTER_H
#define ORVANE_BENCH_CHANNEL_POSTER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "api/orvane.h"
#include "bench/bench_messages.h"
#include "channel/channel_segment.h"
#include "tools/peer/peer.h"

namespace orvane::bench {

constexpr int kPostedHands = 2;

struct Poster {
  std::unique_ptr<peer::Peer> channel;
  std::int32_t payloadOffset = 0;  // of the pending payload in the section
  std::int32_t payloadLength = 0;
};

// Taken, not taken over: nobody dies holding the benchmarks' mutex.
inline bool Lock(Poster& poster) { return poster.channel->Take() == peer::Lock::kTaken; }
inline void Unlock(Poster& poster) { poster.channel->Give(); }
inline const unsigned char* PendingPayload(const Poster& poster) {
  return poster.channel->View() + poster.payloadOffset;
}

// Opens the channel that Orvane_Start joined and posts the message to the library.
inline bool OpenPoster(Poster& poster) {
  poster.channel = std::make_unique<peer::Peer>();
  if (!poster.channel->Open()) return false;
  const amf0_writer::Bytes payload = HandMessageOf(kPostedHands);
  const std::vector<unsigned char> message =
      peer::BuildMessage(segment::kListenerName, "onHands", payload);
  if (!Lock(poster)) return false;
  const bool placed = poster.channel->Post(message, 1);
  Unlock(poster);
  poster.payloadLength = static_cast<std::int32_t>(payload.size());
  poster.payloadOffset =
      segment::kMessageAreaOffset + static_cast<std::int32_t>(message.size() - payload.size());
  return placed;
}

inline void ClosePoster(Poster& poster) { poster = Poster(); }

// Orvane_GetData decodes every posted hand.
inline bool GetDataDecodesPostedHands() {
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  std::int32_t count = kPostedHands;
  return Orvane_GetData(hands, &volume, &count) == kPostedHands && count == kPostedHands;
}

}  // namespace orvane::bench

#endif
