// Orvane in C++: a session object that starts and stops the library, and a
// loop that waits for each new frame and prints how far the tracker's clock
// moved since the one before.
//
//   frames [COUNT]   prints COUNT new frames (10 unless given), then stops.
//                    Exit status 1 when no frame came for ten seconds.
#include <cstdio>
#include <cstdlib>

#include "orvane.h"

namespace {

constexpr int kMaxHands = 8;
constexpr uint32_t kWaitMs = 100;
constexpr uint32_t kPatienceMs = 10000;

// Orvane_Start on construction, Orvane_Stop when it goes out of scope.
class Session {
 public:
  Session() : result_(Orvane_Start()) { info_.size = sizeof info_; }
  ~Session() { Orvane_Stop(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool Started() const { return result_ != ORVANE_OUT_OF_MEMORY; }

  // The next frame not handed over yet: true with its records and facts, or
  // false after timeoutMs without one.
  bool NextFrame(uint32_t timeoutMs) {
    if (Orvane_WaitForFrame(timeoutMs) != ORVANE_WAIT_FRAME) return false;
    count_ = kMaxHands;
    got_ = Orvane_GetFrame(hands_, &volume_, &count_, &info_);
    // Only a new frame of a live tracker has hands to show; a cleared channel's
    // last frame has none.
    return info_.isNew != 0 && info_.state == ORVANE_STATE_FRAME;
  }
  const OrvaneFrameInfo& Info() const { return info_; }
  int32_t Hands() const { return got_; }
  const HandRecord& Hand(int32_t index) const { return hands_[index]; }

 private:
  int32_t result_;
  HandRecord hands_[kMaxHands] = {};
  VolumeRecord volume_ = {};
  OrvaneFrameInfo info_ = {};
  int32_t count_ = 0;
  int32_t got_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 10;
  Session session;
  if (!session.Started()) {
    std::fprintf(stderr, "frames: Orvane_Start: out of memory\n");
    return 1;
  }
  int shown = 0;
  uint32_t quietMs = 0;
  uint32_t lastStamp = 0;
  while (shown < wanted && quietMs < kPatienceMs) {
    if (!session.NextFrame(kWaitMs)) {
      quietMs += kWaitMs;
      continue;
    }
    quietMs = 0;
    const OrvaneFrameInfo& info = session.Info();
    std::printf("frame %llu: %d hands, %.2f ms old", static_cast<unsigned long long>(info.sequence),
                static_cast<int>(session.Hands()), static_cast<double>(info.ageUs) / 1000.0);
    // The stamp is the tracker's own clock in ms: a step larger than its frame
    // interval means frames came that this program did not see.
    if (shown > 0)
      std::printf(", %u ms after the one before",
                  static_cast<unsigned>(info.timestamp - lastStamp));
    std::printf("\n");
    lastStamp = info.timestamp;
    for (int32_t h = 0; h < session.Hands(); ++h) {
      const HandRecord& hand = session.Hand(h);
      std::printf("  hand %d at %.1f %.1f %.1f\n", static_cast<int>(hand.id), hand.posX, hand.posY,
                  hand.posZ);
    }
    ++shown;
  }
  if (shown < wanted) {
    std::fprintf(
        stderr, "frames: no frame for %u s: is the tracker (or orvane-channel simulate) running?\n",
        static_cast<unsigned>(kPatienceMs / 1000));
    return 1;
  }
  return 0;
}
