// The peer side of the benchmarks' channel: its own hold on the channel's
// mutex and section, and the 2-hand message it leaves pending for the library.
#ifndef ORVANE_BENCH_CHANNEL_POSTER_H
#define ORVANE_BENCH_CHANNEL_POSTER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "amf/amf0.h"
#include "bench/bench_messages.h"
#include "channel/segment.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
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

// The 2-hand message with a stamp that a poster rewrites in place before each
// post: its clock at the post, in microseconds, as the first hand's x.
struct StampedMessage {
  std::vector<unsigned char> bytes;  // envelope and payload
  std::size_t stampOffset = 0;       // of the x's eight big-endian bytes
};

inline std::uint64_t BitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Finds the first hand's x in the message by its value; false when it is not
// there exactly once.
inline bool MakeStampedMessage(StampedMessage& out) {
  const amf0_writer::Bytes payload = HandMessageOf(kPostedHands);
  auto buffer = std::make_unique<MessageBuffer>();
  HandRecord hands[kPostedHands];
  std::int32_t count = kPostedHands;
  if (!amf0_writer::Load(payload, *buffer) ||
      DecodeHandMessage(nullptr, buffer.get(), hands, &count) != kPostedHands) {
    return false;
  }
  unsigned char x[amf0::kDoubleBytes];
  amf0::StoreBigEndian(x, BitsOf(hands[0].posX));
  out.bytes = peer::BuildMessage(segment::kListenerName, "onHands", payload);
  const auto first = std::search(out.bytes.begin(), out.bytes.end(), x, x + sizeof x);
  if (first == out.bytes.end() ||
      std::search(first + 1, out.bytes.end(), x, x + sizeof x) != out.bytes.end()) {
    return false;
  }
  out.stampOffset = static_cast<std::size_t>(first - out.bytes.begin());
  return true;
}

inline void Stamp(StampedMessage& message, std::uint64_t microseconds) {
  amf0::StoreBigEndian(message.bytes.data() + message.stampOffset,
                       BitsOf(static_cast<double>(microseconds)));
}

inline std::uint64_t StampOf(const HandRecord& first) {
  return static_cast<std::uint64_t>(first.posX);
}

// Orvane_GetData decodes every posted hand.
inline bool GetDataDecodesPostedHands() {
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  std::int32_t count = kPostedHands;
  return Orvane_GetData(hands, &volume, &count) == kPostedHands && count == kPostedHands;
}

}  // namespace orvane::bench

#endif
