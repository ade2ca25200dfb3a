// The frame loop of api/orvane.h against the loop a user writes without it,
// on one case per run: a poster thread (handles of its own) posts the stamped
// 2-hand message at RATE Hz, LATE percent of the posts 3 ms late; the consumer
// runs LOOP:
//   wait   Orvane_WaitForFrame(100), then Orvane_GetFrame
//   naive  Orvane_GetData, then the 1 ms sleep a user writes (Sleep(1) on
//          Windows, std::this_thread::sleep_for(1 ms) elsewhere)
// Data in hand is measured from the post (the poster's clock once it holds
// the lock) to the return of the frame call that handed the frame. Prints one
// "name value" line per figure. Under Wine, WINESERVER_PID names the prefix's
// wineserver, whose CPU time over the case is read from its /proc entry.
//
//   orvane_wait_bench LOOP RATE LATE SECONDS [WINESERVER_PID]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_os.h"
#include "bench/channel_poster.h"
#include "bench/paced_poster.h"
#include "orvane.h"
#include "platform/platform.h"

namespace orvane::bench {
namespace {

constexpr std::uint32_t kWaitTimeoutMs = 100;
std::uint64_t Now() { return platform::MonotonicMicroseconds(); }

struct Consumed {
  std::vector<std::uint64_t> latenciesUs;  // post -> return of the frame call
  std::uint64_t cpuUs = 0;                 // the consumer thread's own
  std::uint64_t wallUs = 0;
};

// A frame handed for the first time: its latency.
void Note(Consumed& consumed, const HandRecord& first, std::uint64_t returned,
          std::uint64_t& lastStamp) {
  const std::uint64_t stamp = StampOf(first);
  if (stamp == lastStamp) return;
  lastStamp = stamp;
  consumed.latenciesUs.push_back(returned > stamp ? returned - stamp : 0);
}

Consumed Consume(const PacedPoster& poster, bool wait) {
  Consumed consumed;
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  std::uint64_t lastStamp = 0;
  const std::uint64_t cpuStart = ThreadCpuMicroseconds();
  const std::uint64_t wallStart = Now();
  while (!poster.Done()) {
    std::int32_t count = kPostedHands;
    if (wait) {
      if (Orvane_WaitForFrame(kWaitTimeoutMs) != ORVANE_WAIT_FRAME) continue;
      OrvaneFrameInfo info{};
      info.size = sizeof info;
      const std::int32_t got = Orvane_GetFrame(hands, &volume, &count, &info);
      const std::uint64_t returned = Now();
      if (got == kPostedHands) Note(consumed, hands[0], returned, lastStamp);
    } else {
      const std::int32_t got = Orvane_GetData(hands, &volume, &count);
      const std::uint64_t returned = Now();
      if (got == kPostedHands) Note(consumed, hands[0], returned, lastStamp);
      SleepAsUsersDo();
    }
  }
  consumed.cpuUs = ThreadCpuMicroseconds() - cpuStart;
  consumed.wallUs = Now() - wallStart;
  return consumed;
}

// Nearest rank: the smallest value with at least share of the values at or below it.
std::uint64_t Percentile(std::vector<std::uint64_t> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// utime + stime of a process in clock ticks, from its /proc entry (through
// Wine's Z: drive on Windows); -1 when unreadable.
long long ProcessTicks(const char* pid) {
#ifdef _WIN32
  const std::string path = std::string("Z:\\proc\\") + pid + "\\stat";
#else
  const std::string path = std::string("/proc/") + pid + "/stat";
#endif
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  char text[1024] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[got] = '\0';
  // Fields after the command's closing parenthesis: state is field 3,
  // utime 14, stime 15.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return -1;
  long long utime = 0;
  long long stime = 0;
  if (std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime,
                  &stime) != 2) {
    return -1;
  }
  return utime + stime;
}

void Print(const char* name, double value) { std::printf("%s %.3f\n", name, value); }

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) {
  using namespace orvane::bench;
  constexpr double kTicksPerSecond = 100.0;  // USER_HZ
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: orvane_wait_bench wait|naive RATE LATE SECONDS [WINESERVER_PID]\n");
    return 2;
  }
  const bool wait = std::strcmp(argv[1], "wait") == 0;
  const int rate = std::atoi(argv[2]);
  const int late = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  const char* serverPid = argc > 5 ? argv[5] : nullptr;
  if ((!wait && std::strcmp(argv[1], "naive") != 0) || rate <= 0 || rate > 10000 || late < 0 ||
      late > 100 || !(seconds > 0.0 && seconds <= 60.0)) {
    std::fprintf(stderr, "orvane_wait_bench: bad arguments\n");
    return 2;
  }
  orvane::peer::RemoveChannelObjects();
  if (Orvane_Start() != ORVANE_STARTED) {
    std::fprintf(stderr, "wait_bench: Orvane_Start did not join a fresh channel\n");
    return 1;
  }
  const long long serverBefore = serverPid != nullptr ? ProcessTicks(serverPid) : -1;
  Pace pace;
  pace.rateHz = rate;
  pace.latePercent = static_cast<std::uint32_t>(late);
  pace.durationUs = static_cast<std::uint64_t>(seconds * 1e6);
  PacedPoster poster(pace);
  const Consumed consumed = Consume(poster, wait);
  const PostRecord posted = poster.Finish();
  const long long serverAfter = serverPid != nullptr ? ProcessTicks(serverPid) : -1;
  Orvane_Stop();
  orvane::peer::RemoveChannelObjects();
  if (posted.failed || posted.posts == 0) {
    std::fprintf(stderr, "wait_bench: the poster could not post\n");
    return 1;
  }
  const auto wallSeconds = static_cast<double>(consumed.wallUs) / 1e6;
  Print("latency_p50_us", static_cast<double>(Percentile(consumed.latenciesUs, 0.50)));
  Print("latency_p99_us", static_cast<double>(Percentile(consumed.latenciesUs, 0.99)));
  Print("latency_max_us", static_cast<double>(Percentile(consumed.latenciesUs, 1.0)));
  Print("posts", static_cast<double>(posted.posts));
  Print("seen_percent", 100.0 * static_cast<double>(consumed.latenciesUs.size()) /
                            static_cast<double>(posted.posts));
  Print("consumer_cpu_percent",
        100.0 * static_cast<double>(consumed.cpuUs) / static_cast<double>(consumed.wallUs));
  Print("lock_wait_p99_us", static_cast<double>(Percentile(posted.lockWaitsUs, 0.99)));
  if (serverBefore >= 0 && serverAfter >= serverBefore) {
    Print("wineserver_cpu_percent",
          100.0 * static_cast<double>(serverAfter - serverBefore) / kTicksPerSecond / wallSeconds);
  }
  return 0;
}
