// The peer side of the benchmarks' channel: its own handles on the channel's
// mutex and section, and the 2-hand message it leaves pending for the library.
#ifndef ORVANE_BENCH_CHANNEL_POSTER_H
#define ORVANE_BENCH_CHANNEL_POSTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "bench_messages.h"
#include "channel/channel_segment.h"
#include "channel/connection_bridge.h"
#include "channel_post.h"
#include "platform/platform.h"

namespace orvane::bench {

constexpr int kPostedHands = 2;

struct Poster {
  platform::Handle mutex = nullptr;
  platform::Handle section = nullptr;
  platform::SectionView view = {nullptr, 0};
  std::int32_t payloadOffset = 0;  // of the pending payload in the section
  std::int32_t payloadLength = 0;
};

inline bool Lock(platform::Handle mutex) {
  return platform::WaitForMutex(mutex, kMutexWaitMs) == platform::WaitResult::kAcquired;
}

// Opens the channel that Orvane_Start joined and posts the message to the library.
inline bool OpenPoster(Poster& poster) {
  poster.mutex = platform::OpenNamedMutex(segment::kMutexName);
  poster.section = platform::OpenNamedSection(segment::kSectionName);
  poster.view = platform::MapSection(poster.section);
  if (poster.mutex == nullptr || poster.view.bytes == nullptr) return false;
  const amf0w::Bytes payload = HandMessageOf(kPostedHands);
  const std::string addressee = std::string(segment::kDomainPrefix) + segment::kListenerOwnName;
  const std::vector<unsigned char> message = post::BuildMessage(addressee, "onHands", payload);
  if (!Lock(poster.mutex)) return false;
  const bool placed = post::PlaceMessage(poster.view.bytes, message, 1);
  platform::ReleaseNamedMutex(poster.mutex);
  poster.payloadLength = static_cast<std::int32_t>(payload.size());
  poster.payloadOffset =
      segment::kMessageAreaOffset + static_cast<std::int32_t>(message.size() - payload.size());
  return placed;
}

inline void ClosePoster(Poster& poster) {
  platform::UnmapSection(poster.view);
  platform::CloseSection(poster.section);
  platform::CloseNamedMutex(poster.mutex);
  poster = Poster();
}

}  // namespace orvane::bench

#endif
