// Orvane_GetData on a pending message against the floor of the same work: the
// mutex taken and released around one copy of the payload, nothing else; the
// same two on a message that another core has just written; Orvane_GetFrame
// beside Orvane_GetData.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_messages.h"
#include "bench/bench_os.h"
#include "bench/channel_poster.h"
#include "bench/channel_rig.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "tests/support/library_probe.h"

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

void BM_ChannelGetFrame(benchmark::State& state) {
  if (!SkipUnlessGetDataDecodes(state)) return;
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  OrvaneFrameInfo info{};
  for (auto _ : state) {
    std::int32_t count = kPostedHands;
    info.size = sizeof info;
    benchmark::DoNotOptimize(Orvane_GetFrame(hands, &volume, &count, &info));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * poster.payloadLength);
}

// The two halves of Orvane_GetData, to account for the difference from the floor.
void BM_ChannelPollOnly(benchmark::State& state) {
  if (!SkipUnlessGetDataDecodes(state)) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LibraryProbe::Bridge()->Poll());
    benchmark::ClobberMemory();
  }
}

void BM_ChannelDecodeOnly(benchmark::State& state) {
  if (!SkipUnlessGetDataDecodes(state)) return;
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  for (auto _ : state) {
    std::int32_t count = kPostedHands;
    benchmark::DoNotOptimize(
        DecodeHandMessage(&volume, LibraryProbe::Bridge()->Payload(), hands, &count));
    benchmark::ClobberMemory();
  }
}

using Clock = std::chrono::steady_clock;

// A thread on another CPU that posts the message again, with a new stamp,
// whenever asked, so the next read finds every line of it written by that core.
class CrossCoreWriter {
 public:
  // Keeps the caller and the writer on two CPUs, the same two for every
  // benchmark of the process, so that the floor and Orvane_GetData cross the
  // same distance; false when they could not be kept apart.
  bool Start() {
    static const int here = CurrentCpu();
    static const int there = CpuCount() > 1 ? (here + CpuCount() / 2) % CpuCount() : here;
    if (here < 0 || there == here || !KeepThreadOnCpu(here)) return false;
    if (!channel_.Open() || !MakeStampedMessage(message_)) return false;
    std::atomic<int> placed{0};
    thread_ = std::thread([this, &placed] {
      placed.store(KeepThreadOnCpu(there) ? 1 : -1);
      Serve();
    });
    while (placed.load() == 0) {
    }
    return placed.load() == 1;
  }

  void Stop() {
    if (thread_.joinable()) {
      stop_.store(true);
      thread_.join();
    }
    LetThreadRunAnywhere();
  }

  // Returns once the message has been posted again.
  void Rewrite() {
    const std::uint64_t ask = asked_.load(std::memory_order_relaxed) + 1;
    asked_.store(ask, std::memory_order_release);
    while (done_.load(std::memory_order_acquire) != ask) {
    }
  }

 private:
  void Serve() {
    std::uint64_t served = 0;
    while (!stop_.load(std::memory_order_relaxed)) {
      const std::uint64_t ask = asked_.load(std::memory_order_acquire);
      if (ask == served) continue;
      if (peer::IsOwned(channel_.Take())) {
        Stamp(message_, ask);
        channel_.Post(message_.bytes, static_cast<std::uint32_t>(ask));
        channel_.Give();
      }
      served = ask;
      done_.store(ask, std::memory_order_release);
    }
  }

  peer::Peer channel_;
  StampedMessage message_;
  std::atomic<std::uint64_t> asked_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What reading the clock twice costs, taken off each timed call.
double ClockPairSeconds() {
  std::vector<double> spans(1001);
  for (double& span : spans) {
    const auto start = Clock::now();
    const auto end = Clock::now();
    span = std::chrono::duration<double>(end - start).count();
  }
  std::nth_element(spans.begin(), spans.begin() + 500, spans.end());
  return spans[500];
}

// Times body alone, each call after the writer has posted the message again.
template <typename Body>
void TimeFreshMessages(benchmark::State& state, Body body) {
  CrossCoreWriter writer;
  if (!writer.Start()) {
    writer.Stop();
    state.SkipWithError("the writer could not be kept on another CPU");
    return;
  }
  const double clockPair = ClockPairSeconds();
  for (auto _ : state) {
    writer.Rewrite();
    const auto start = Clock::now();
    body();
    const auto end = Clock::now();
    const double spent = std::chrono::duration<double>(end - start).count() - clockPair;
    state.SetIterationTime(spent > 0.0 ? spent : 0.0);
  }
  writer.Stop();
}

void BM_ChannelFloorFresh(benchmark::State& state) {
  if (!SkipUnlessGetDataDecodes(state)) return;
  auto copy = std::make_unique<MessageBuffer>();
  const unsigned char* payload = PendingPayload(poster);
  const auto length = static_cast<std::size_t>(poster.payloadLength);
  TimeFreshMessages(state, [&] {
    if (!Lock(poster)) std::abort();
    std::memcpy(copy->bytes, payload, length);
    Unlock(poster);
    benchmark::DoNotOptimize(copy->bytes);
    benchmark::ClobberMemory();
  });
}

void BM_ChannelGetDataFresh(benchmark::State& state) {
  if (!SkipUnlessGetDataDecodes(state)) return;
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  TimeFreshMessages(state, [&] {
    std::int32_t count = kPostedHands;
    benchmark::DoNotOptimize(Orvane_GetData(hands, &volume, &count));
    benchmark::ClobberMemory();
  });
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
BENCHMARK(BM_ChannelGetFrame);
BENCHMARK(BM_ChannelFloorFresh)->UseManualTime();
BENCHMARK(BM_ChannelGetDataFresh)->UseManualTime();
BENCHMARK(BM_ChannelPollOnly);
BENCHMARK(BM_ChannelDecodeOnly);

}  // namespace orvane::bench
