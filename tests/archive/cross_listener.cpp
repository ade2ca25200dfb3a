// A listener of one bitness for the runs that mix bitnesses on one channel: it
// joins through the real Orvane.dll beside it (linked by its import library),
// polls until it has seen FRAMES distinct frames of the simulated tracker with
// HANDS hands, and fails on any delivery that is not one whole such frame.
// With --wait it waits for each frame (Orvane_WaitForFrame) and takes it with
// Orvane_GetFrame, which must report it new, its sequence beyond the last.
//
//   orvane_cross_listener [--wait] FRAMES HANDS [READY_FILE GO_FILE]
//
// With READY_FILE and GO_FILE (names in the working folder) it writes READY_FILE
// once its first whole frame has arrived, and stays joined until GO_FILE exists
// as well, so that a script can look at the channel while it listens.
// Exit status: 0 done, 1 Orvane_Start failed, 2 usage, 3 a torn or foreign
// delivery, 4 frames stopped coming, 5 GO_FILE never came, 6 a frame that a
// wait announced was not new.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "orvane.h"
#include "tools/channel/simulated_tracker.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollGap = std::chrono::milliseconds(1);
constexpr std::uint32_t kFrameWaitMs = 100;
// Bounds on waits that end much sooner; they only keep a broken run finite.
constexpr auto kLongestWithoutFrame = std::chrono::seconds(60);
constexpr auto kLongestWithoutGo = std::chrono::seconds(120);

constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTorn = 3;
constexpr int kExitNoFrames = 4;
constexpr int kExitNoGo = 5;
constexpr int kExitNotNew = 6;

bool Exists(const std::string& name) { return std::ifstream(name).good(); }

bool ParseCount(const char* text, long lowest, long highest, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value >= lowest && *value <= highest;
}

}  // namespace

int main(int argc, char** argv) {
  const bool waitForFrames = argc > 1 && std::strcmp(argv[1], "--wait") == 0;
  if (waitForFrames) {
    --argc;
    ++argv;
  }
  long frames = 0;
  long handCount = 0;
  if ((argc != 3 && argc != 5) || !ParseCount(argv[1], 1, 1000000, &frames) ||
      !ParseCount(argv[2], 1, orvane::channel::simulated::kMaxHands, &handCount)) {
    std::fprintf(stderr,
                 "usage: orvane_cross_listener [--wait] FRAMES HANDS [READY_FILE GO_FILE]\n");
    return kExitUsage;
  }
  const std::string readyFile = argc == 5 ? argv[3] : "";
  const std::string goFile = argc == 5 ? argv[4] : "";
  const int bits = static_cast<int>(sizeof(void*) * 8);

  if (Orvane_Start() != 0) return kExitStartFailed;
  long distinct = 0;
  long long calls = 0;
  long long last = -1;
  long long first = -1;
  std::uint64_t lastSequence = 0;
  bool ready = readyFile.empty();
  int exitCode = 0;
  Clock::time_point lastNew = Clock::now();
  Clock::time_point readyAt = lastNew;
  for (;;) {
    HandRecord hands[orvane::channel::simulated::kMaxHands];
    VolumeRecord volume;
    std::int32_t count = orvane::channel::simulated::kMaxHands;
    std::int32_t got = 0;
    if (!waitForFrames) {
      got = Orvane_GetData(hands, &volume, &count);
    } else if (Orvane_WaitForFrame(kFrameWaitMs) == ORVANE_WAIT_FRAME) {
      OrvaneFrameInfo info = {sizeof info, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      got = Orvane_GetFrame(hands, &volume, &count, &info);
      // A lock busy for the whole call hands nothing: the next wait ends at once.
      if (info.state != ORVANE_STATE_LOCK_BUSY) {
        if (info.state != ORVANE_STATE_FRAME || info.isNew != 1 || info.sequence <= lastSequence) {
          std::fprintf(stderr, "listener (%d-bit): state %d, isNew %d, sequence %llu after %llu\n",
                       bits, static_cast<int>(info.state), static_cast<int>(info.isNew),
                       static_cast<unsigned long long>(info.sequence),
                       static_cast<unsigned long long>(lastSequence));
          exitCode = kExitNotNew;
          break;
        }
        lastSequence = info.sequence;
      }
    }
    ++calls;
    if (got > 0) {
      std::uint32_t frame = 0;
      if (got != handCount || count != handCount ||
          !orvane::channel::simulated::RecoverFrame(hands, got, &frame) ||
          !orvane::channel::simulated::IsVolume(volume)) {
        std::fprintf(stderr,
                     "listener (%d-bit): a delivery of %d of %d hands is not a whole frame\n", bits,
                     static_cast<int>(got), static_cast<int>(count));
        exitCode = kExitTorn;
        break;
      }
      if (static_cast<long long>(frame) != last) {
        if (first < 0) first = frame;
        last = frame;
        ++distinct;
        lastNew = Clock::now();
      }
      if (!ready) {
        std::ofstream(readyFile) << "ready\n";
        ready = true;
        readyAt = Clock::now();
      }
    }
    const bool released = goFile.empty() || (ready && Exists(goFile));
    if (distinct >= frames && released) break;
    if (Clock::now() - lastNew > kLongestWithoutFrame) {
      std::fprintf(stderr, "listener (%d-bit): %ld of %ld frames, then none for a minute\n", bits,
                   distinct, frames);
      exitCode = kExitNoFrames;
      break;
    }
    if (ready && !released && Clock::now() - readyAt > kLongestWithoutGo) {
      exitCode = kExitNoGo;
      break;
    }
    if (!waitForFrames) std::this_thread::sleep_for(kPollGap);
  }
  Orvane_Stop();
  std::printf("listener (%d-bit%s): %ld whole frames (%lld to %lld) in %lld calls\n", bits,
              waitForFrames ? ", waiting" : "", distinct, first, last, calls);
  return exitCode;
}
