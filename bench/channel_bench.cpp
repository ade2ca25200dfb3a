// Orvane_GetData on a pending message against the floor of the same work: the
// mutex taken and released around one copy of the payload, nothing else.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "api/orvane.h"
#include "api/the_bridge.h"
#include "bench/bench_messages.h"
#include "bench/channel_poster.h"
#include "bench/channel_rig.h"
#include "hand/hand_decoder.h"

namespace orvane::bench {

namespace {

Poster poster;

// Fails the benchmark unless Orvane_GetData decodes every posted hand.
bool SkipUnlessGetDataDecodes(benchmark::State& state) {
  if (GetDataDecodesPostedHands()) return true;
  state.SkipWithError("Orvane_GetData did not decode the posted message");
  return false;
}

void BM_ChannelFloor(benchmark::State& state) {
  auto copy = std::make_unique<MessageBuffer>();
  const unsigned char* payload = PendingPayload(poster);
  const auto length = static_cast<std::size_t>(poster.payloadLength);
  for (auto _ : state) {
    if (!Lock(poster)) {
      state.SkipWithError("channel mutex not acquired");
      break;
    }
    std::memcpy(copy->bytes, payload, length);
    Unlock(poster);
    benchmark::DoNotOptimize(copy->bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * poster.payloadLength);
}

void BM_ChannelGetData(benchmark::State& state) {
  if (!SkipUnlessGetDataDecodes(state)) return;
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
  if (!SkipUnlessGetDataDecodes(state)) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(theBridge->Poll());
    benchmark::ClobberMemory();
  }
}

void BM_ChannelDecodeOnly(benchmark::State& state) {
  if (!SkipUnlessGetDataDecodes(state)) return;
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
  peer::RemoveChannelObjects();
  if (Orvane_Start() != 0) {
    std::fprintf(stderr, "bench: Orvane_Start did not join a fresh channel\n");
    return false;
  }
  if (!OpenPoster(poster)) {
    std::fprintf(stderr, "bench: could not post the hand message\n");
    return false;
  }
  return true;
}

void CloseChannel() {
  Orvane_Stop();
  ClosePoster(poster);
  peer::RemoveChannelObjects();
}

BENCHMARK(BM_ChannelFloor);
BENCHMARK(BM_ChannelGetData);
BENCHMARK(BM_ChannelPollOnly);
BENCHMARK(BM_ChannelDecodeOnly);

}  // namespace orvane::bench
