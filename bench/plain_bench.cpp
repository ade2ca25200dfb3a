// The benchmarks that can run where no benchmark library is built (the 32-bit
// DLL's objects under Wine): the same loops as orvane_bench, timed with the
// standard clock, every repetition of every benchmark in a fresh random order.
// Prints one line per benchmark: its name and the median nanoseconds per call.
//
//   orvane_plain_bench [REPETITIONS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_messages.h"
#include "bench/channel_poster.h"
#include "bench/double_floor.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "tests/support/library_probe.h"

namespace orvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

// What a loop wrote counts as read: the compiler keeps every iteration.
inline void Escape(const void* written) { asm volatile("" : : "g"(written) : "memory"); }

// One benchmark: Calibrate settles iterations, then each repetition adds one value to nsPerCall.
struct Bench {
  Bench(std::string benchName, std::function<void(std::int64_t)> body)
      : name(std::move(benchName)), run(std::move(body)) {}

  std::string name;
  std::function<void(std::int64_t)> run;  // runs the body this many times
  std::int64_t iterations = 1;
  std::vector<double> nsPerCall;
};

// The clock is read and the std::function called once for the whole batch, so their cost is
// divided by iterations and hardly shows in the result.
double TimeOnce(Bench& b) {
  const auto start = Clock::now();
  b.run(b.iterations);
  const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
  return spent.count() / static_cast<double>(b.iterations);
}

// Enough iterations for about 50 ms per repetition.
void Calibrate(Bench& b) {
  // A call of 100 ns goes from 1 iteration by tens to 100000 (10 ms), then doubles to 800000 (80
  // ms) and stops. The cap of 2^40 ends the loop for a body too short to measure.
  for (;;) {
    const auto start = Clock::now();
    b.run(b.iterations);
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    if (spent.count() >= 50.0 || b.iterations >= (std::int64_t{1} << 40)) return;
    b.iterations *= spent.count() < 5.0 ? 10 : 2;
  }
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty, which
// main ensures by refusing fewer than one repetition. An even count averages the middle two: 1, 2,
// 3, 4 gives 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// What the loops for one hand count work on, allocated before timing so that no loop pays for it.
struct Decoding {
  std::unique_ptr<MessageBuffer> buffer = std::make_unique<MessageBuffer>();
  std::vector<HandRecord> hands;
  VolumeRecord volume;
  std::vector<std::int32_t> offsets;
  std::vector<double> doubles;
};

// Decodes once untimed and demands every hand back, and as many double offsets as that many hands
// should have. A message that decodes only in part would otherwise yield a time that looks too
// good.
bool PrepareDecoding(int handCount, Decoding& d) {
  if (!amf0_writer::Load(HandMessageOf(handCount), *d.buffer)) return false;
  d.hands.resize(static_cast<std::size_t>(handCount));
  d.offsets = DoubleOffsets(*d.buffer);
  d.doubles.resize(d.offsets.size());
  std::int32_t count = handCount;
  return DecodeHandMessage(&d.volume, d.buffer.get(), d.hands.data(), &count) == handCount &&
         d.offsets.size() == DoubleCount(d.hands.size());
}

// Joins the channel of this prefix and posts a 2-hand message to the library.
bool OpenChannel(Poster& poster) {
  // The order matters: the library joins first, then the poster opens, and only then can the check
  // decode the posted hands. The first step that fails skips the rest, and main then calls
  // CloseChannel.
  return Orvane_Start() == 0 && OpenPoster(poster) && GetDataDecodesPostedHands();
}

void CloseChannel(Poster& poster) {
  Orvane_Stop();
  ClosePoster(poster);
}

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) {
  using namespace orvane;
  using namespace orvane::bench;
  // Text that is not a number reads as 0 and so ends in the usage line.
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 12;
  if (repetitions < 1) {
    std::fprintf(stderr, "usage: orvane_plain_bench [REPETITIONS]\n");
    return 2;
  }

  std::vector<Bench> benches;
  // The loops keep plain pointers to these. Each Decoding has its own allocation, so growth of the
  // vector does not move it, and the vector must outlive the last timed run.
  std::vector<std::unique_ptr<Decoding>> decodings;
  for (int handCount : {1, 2, 8, 64, 455}) {
    decodings.push_back(std::make_unique<Decoding>());
    Decoding* d = decodings.back().get();
    if (!PrepareDecoding(handCount, *d)) {
      std::fprintf(stderr, "plain_bench: the %d-hand message did not decode\n", handCount);
      return 1;
    }
    const std::string arg = "/" + std::to_string(handCount);
    benches.push_back({"BM_DecodeHandMessage" + arg, [d](std::int64_t n) {
                         const auto capacity = static_cast<std::int32_t>(d->hands.size());
                         for (std::int64_t i = 0; i < n; ++i) {
                           // The count is passed by pointer, so it is set to the capacity again
                           // before each call. Escape then hides its value from the compiler,
                           // which cannot tailor the decoder to a known count.
                           std::int32_t count = capacity;
                           Escape(&count);
                           const std::int32_t got = DecodeHandMessage(&d->volume, d->buffer.get(),
                                                                      d->hands.data(), &count);
                           Escape(&got);
                         }
                       }});
    if (handCount == 2 || handCount == 8 || handCount == 455) {
      // Reads the same message's doubles at offsets found beforehand, so the search for them is
      // not in the time. It gives a figure to hold the full decode of the same hand count against.
      benches.push_back({"BM_DoubleFloor" + arg, [d](std::int64_t n) {
                           const auto count = static_cast<std::int32_t>(d->offsets.size());
                           for (std::int64_t i = 0; i < n; ++i) {
                             ReadDoubles(*d->buffer, d->offsets.data(), count, d->doubles.data());
                             Escape(d->doubles.data());
                           }
                         }});
    }
  }

  Poster poster;
  if (!OpenChannel(poster)) {
    std::fprintf(stderr, "plain_bench: could not join the channel and post a message\n");
    CloseChannel(poster);
    return 1;
  }
  auto copy = std::make_unique<MessageBuffer>();
  // Captures poster and copy by reference, so both must live until the last timed pass. The lock
  // covers the copy alone, and a failed lock aborts, since a pass without its copy would report
  // too low a time.
  benches.push_back({"BM_ChannelFloor", [&](std::int64_t n) {
                       const unsigned char* payload = PendingPayload(poster);
                       for (std::int64_t i = 0; i < n; ++i) {
                         if (!Lock(poster)) std::abort();
                         std::memcpy(copy->bytes, payload,
                                     static_cast<std::size_t>(poster.payloadLength));
                         Unlock(poster);
                         Escape(copy->bytes);
                       }
                     }});
  // The whole library call on the 2-hand message. No loop here posts another one.
  benches.push_back({"BM_ChannelGetData", [](std::int64_t n) {
                       HandRecord hands[kPostedHands];
                       VolumeRecord volume;
                       for (std::int64_t i = 0; i < n; ++i) {
                         std::int32_t count = kPostedHands;
                         const std::int32_t got = Orvane_GetData(hands, &volume, &count);
                         Escape(&got);
                         Escape(hands);
                       }
                     }});
  benches.push_back({"BM_ChannelGetFrame", [](std::int64_t n) {
                       HandRecord hands[kPostedHands];
                       VolumeRecord volume;
                       OrvaneFrameInfo info{};
                       for (std::int64_t i = 0; i < n; ++i) {
                         std::int32_t count = kPostedHands;
                         // Set again on each pass, like count, so that every call starts from the
                         // same input whatever the last one wrote.
                         info.size = sizeof info;
                         const std::int32_t got = Orvane_GetFrame(hands, &volume, &count, &info);
                         Escape(&got);
                         Escape(hands);
                         Escape(&info);
                       }
                     }});
  // Poll and, in the next benchmark, the decode are timed apart, to show how each compares with
  // the whole call.
  benches.push_back({"BM_ChannelPollOnly", [](std::int64_t n) {
                       for (std::int64_t i = 0; i < n; ++i) {
                         const int polled = orvane::LibraryProbe::Bridge()->Poll();
                         Escape(&polled);
                       }
                     }});
  // Does not poll: it decodes the payload the bridge already holds from earlier calls.
  benches.push_back({"BM_ChannelDecodeOnly", [](std::int64_t n) {
                       HandRecord hands[kPostedHands];
                       VolumeRecord volume;
                       for (std::int64_t i = 0; i < n; ++i) {
                         std::int32_t count = kPostedHands;
                         const std::int32_t got = DecodeHandMessage(
                             &volume, orvane::LibraryProbe::Bridge()->Payload(), hands, &count);
                         Escape(&got);
                         Escape(hands);
                       }
                     }});

  // All are calibrated before the first timed pass, so every sample of a benchmark uses the same
  // number of iterations.
  for (Bench& b : benches) Calibrate(b);
  std::mt19937 rng(12345u);
  std::vector<std::size_t> order(benches.size());
  // Indices are shuffled, not the benchmarks, so the results still print in the order they were
  // added. The fixed seed repeats the same orders in each run of a build.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int r = 0; r < repetitions; ++r) {
    std::shuffle(order.begin(), order.end(), rng);
    // Each pass times every benchmark once, so a slow spell of the machine touches one sample of
    // several rather than all samples of one.
    for (std::size_t i : order) benches[i].nsPerCall.push_back(TimeOnce(benches[i]));
  }
  CloseChannel(poster);

  // Each line ends with the number of samples behind its median.
  for (const Bench& b : benches) {
    std::printf("%s %.3f %d\n", b.name.c_str(), Median(b.nsPerCall), repetitions);
  }
  return 0;
}
