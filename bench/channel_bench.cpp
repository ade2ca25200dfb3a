// Orvane_GetData on a pending message against the floor of the same work: the
// mutex taken and released around one copy of the payload, nothing else.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include "api/orvane.h"
#include "api/the_bridge.h"
#include "bench_messages.h"
#include "channel/channel_segment.h"
#include "channel_post.h"
#include "channel_rig.h"
#include "hand/hand_decoder.h"
#include "platform/platform.h"

namespace orvane::bench {

namespace {

constexpr int kPostedHands = 2;
constexpr char kMethodName[] = "onHands";
constexpr std::uint32_t kTimestamp = 1;

struct Poster {
  platform::Handle mutex = nullptr;
  platform::Handle section = nullptr;
  platform::SectionView view = {nullptr, 0};
  std::int32_t payloadOffset = 0;
  std::int32_t payloadLength = 0;
};

Poster poster;

void RemoveChannelObjects() {
  shm_unlink((std::string("/") + segment::kSectionName).c_str());
  shm_unlink((std::string("/") + segment::kMutexName).c_str());
}

bool Lock(platform::Handle mutex) {
  return platform::WaitForMutex(mutex, kMutexWaitMs) == platform::WaitResult::kAcquired;
}

bool PostHandMessage() {
  const amf0w::Bytes payload = HandMessageOf(kPostedHands);
  const std::string addressee = std::string(segment::kDomainPrefix) + segment::kListenerOwnName;
  const std::vector<unsigned char> message = post::BuildMessage(addressee, kMethodName, payload);
  if (!Lock(poster.mutex)) return false;
  const bool placed = post::PlaceMessage(poster.view.bytes, message, kTimestamp);
  platform::ReleaseNamedMutex(poster.mutex);
  poster.payloadLength = static_cast<std::int32_t>(payload.size());
  poster.payloadOffset =
      segment::kMessageAreaOffset + static_cast<std::int32_t>(message.size() - payload.size());
  return placed;
}

// Fails the benchmark unless Orvane_GetData decodes every posted hand.
bool GetDataDecodesPostedHands(benchmark::State& state) {
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  std::int32_t count = kPostedHands;
  if (Orvane_GetData(hands, &volume, &count) == kPostedHands && count == kPostedHands) {
    return true;
  }
  state.SkipWithError("Orvane_GetData did not decode the posted message");
  return false;
}

void BM_ChannelFloor(benchmark::State& state) {
  auto copy = std::make_unique<MessageBuffer>();
  const unsigned char* payload = poster.view.bytes + poster.payloadOffset;
  const auto length = static_cast<std::size_t>(poster.payloadLength);
  for (auto _ : state) {
    if (!Lock(poster.mutex)) {
      state.SkipWithError("channel mutex not acquired");
      break;
    }
    std::memcpy(copy->bytes, payload, length);
    platform::ReleaseNamedMutex(poster.mutex);
    benchmark::DoNotOptimize(copy->bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * poster.payloadLength);
}

void BM_ChannelGetData(benchmark::State& state) {
  if (!GetDataDecodesPostedHands(state)) return;
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  for (auto _ : state) {
    std::int32_t count = kPostedHands;
    benchmark::DoNotOptimize(Orvane_GetData(hands, &volume, &count));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * poster.payloadLength);
}

// The two halves of Orvane_GetData, to account for the difference from the floor.
void BM_ChannelPollOnly(benchmark::State& state) {
  if (!GetDataDecodesPostedHands(state)) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(theBridge->Poll());
    benchmark::ClobberMemory();
  }
}

void BM_ChannelDecodeOnly(benchmark::State& state) {
  if (!GetDataDecodesPostedHands(state)) return;
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  for (auto _ : state) {
    std::int32_t count = kPostedHands;
    benchmark::DoNotOptimize(DecodeHandMessage(&volume, theBridge->inbound, hands, &count));
    benchmark::ClobberMemory();
  }
}

}  // namespace

bool OpenChannel() {
  RemoveChannelObjects();
  if (Orvane_Start() != 0) {
    std::fprintf(stderr, "bench: Orvane_Start did not join a fresh channel\n");
    return false;
  }
  poster.mutex = platform::OpenNamedMutex(segment::kMutexName);
  poster.section = platform::OpenNamedSection(segment::kSectionName);
  poster.view = platform::MapSection(poster.section);
  if (poster.mutex == nullptr || poster.view.bytes == nullptr || !PostHandMessage()) {
    std::fprintf(stderr, "bench: could not post the hand message\n");
    return false;
  }
  return true;
}

void CloseChannel() {
  Orvane_Stop();
  platform::UnmapSection(poster.view);
  platform::CloseSection(poster.section);
  platform::CloseNamedMutex(poster.mutex);
  poster = Poster();
  RemoveChannelObjects();
}

BENCHMARK(BM_ChannelFloor);
BENCHMARK(BM_ChannelGetData);
BENCHMARK(BM_ChannelPollOnly);
BENCHMARK(BM_ChannelDecodeOnly);

}  // namespace orvane::bench
