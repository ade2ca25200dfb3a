// Starting and stopping, many times over and while another process keeps the
// channel mutex busy: nothing the library opens stays open, no call hangs, and
// the listener name does not outlive the last stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "orvane.h"
#include "tests/reliability/reliability_actions.h"
#include "tests/reliability/resource_count.h"
#include "tests/reliability/settings.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/library_probe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace orvane::reliability {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const auto& kOurs = segment::kListenerName;
// The name that a poll after a refused start joins under.
constexpr const auto& kFallback = segment::kFallbackListenerName;
using test::kPeerTimeoutMs;
// Each call waits at most one second for the mutex: one that takes this long hangs.
constexpr auto kHangBound = std::chrono::seconds(3);
constexpr std::uint32_t kCreatedBytes = segment::kCreatedSectionBytes;
constexpr std::uint32_t kTooSmallBytes = 4096;

bool Listed(peer::Peer& observer, const std::string& name) {
  const auto names = observer.ListedNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

class LifecycleTest : public test::ChannelTest {
 protected:
  void TearDown() override {
    Orvane_Stop();
    ChannelTest::TearDown();
  }
};

// The counter itself: one more handle and one more mapping must show.
TEST_F(LifecycleTest, CounterSeesOneMoreHandleAndOneMoreMapping) {
  const ResourceCount before = CountResources();
  ASSERT_TRUE(before.Valid());
#ifdef _WIN32
  HANDLE section =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  ASSERT_NE(section, nullptr);
  void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  const ResourceCount held = CountResources();
  UnmapViewOfFile(view);
  CloseHandle(section);
#else
  const std::string name = "/OrvaneCounterCheck." + std::to_string(getpid());
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  shm_unlink(name.c_str());
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  void* view = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  const ResourceCount held = CountResources();
  munmap(view, 4096);
  close(fd);
#endif
  EXPECT_EQ(held.handles, before.handles + 1);
  EXPECT_EQ(held.mappings, before.mappings + 1);
  EXPECT_EQ(CountResources(), before);
}

TEST_F(LifecycleTest, AStartedLibraryHoldsHandlesAndAStoppedOneNone) {
  // The first touch of a named object opens a cached directory under Wine.
  ASSERT_EQ(Orvane_Start(), 0);
  Orvane_Stop();
  const ResourceCount stopped = CountResources();
  ASSERT_EQ(Orvane_Start(), 0);
  const ResourceCount started = CountResources();
  Orvane_Stop();
  EXPECT_GT(started.handles, stopped.handles) << "mutex and section";
  EXPECT_GT(started.mappings, stopped.mappings) << "the section's view";
  EXPECT_EQ(CountResources(), stopped);
}

// How the channel stands while the cycles run.
struct CycleCase {
  const char* name;
  std::uint32_t peerSectionBytes;  // a peer holds a section this large; 0: none
  std::int32_t expectedStart;
  long cyclesDivisor;  // runs this fraction of the configured cycles
};

const CycleCase kCycleCases[] = {
    {"LibraryCreatesTheChannel", 0, 0, 1},
    {"PeerHoldsTheSection", kCreatedBytes, 0, 5},
    // Register fails with the mutex open, and every poll retries the section.
    {"PeerHoldsATooSmallSection", kTooSmallBytes, -2, 5},
};

void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.name; }

class StartStopCycles : public LifecycleTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(StartStopCycles, LeaveNoHandleOrMappingBehind) {
  const CycleCase& c = GetParam();
  ReliabilityPeer holder;
  if (c.peerSectionBytes != 0) {
    ASSERT_TRUE(
        holder.StartAction({"create-section", std::to_string(c.peerSectionBytes), "600000"}));
    ASSERT_TRUE(holder.WaitReady(kPeerTimeoutMs));
  }
  const long cycles = CyclesSetting() / c.cyclesDivisor;
  constexpr std::int32_t kCapacity = 2;
  HandRecord hands[kCapacity];
  // A started library decodes the empty object a new buffer holds; a refused
  // one decodes nothing and leaves the count as the caller set it.
  const std::int32_t countAfter = c.expectedStart == 0 ? 0 : kCapacity;
  auto cycle = [&](long index) {
    ASSERT_EQ(Orvane_Start(), c.expectedStart) << "cycle " << index;
    std::int32_t count = kCapacity;
    EXPECT_EQ(Orvane_GetData(hands, nullptr, &count), 0) << "no message is ever posted";
    ASSERT_EQ(count, countAfter) << "cycle " << index;
    Orvane_Stop();
  };
  cycle(0);  // the warm-up: caches that the first use of a named object fills
  if (HasFatalFailure()) return;
  const ResourceCount before = CountResources();
  ASSERT_TRUE(before.Valid());
  for (long i = 1; i <= cycles && !HasFatalFailure(); ++i) cycle(i);
  const ResourceCount after = CountResources();
  std::printf("%ld cycles: before %s, after %s\n", cycles, ::testing::PrintToString(before).c_str(),
              ::testing::PrintToString(after).c_str());
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Channels, StartStopCycles, ::testing::ValuesIn(kCycleCases),
                         [](const auto& param) { return std::string(param.param.name); });

template <typename Call>
Clock::duration Timed(Call call) {
  const Clock::time_point start = Clock::now();
  call();
  return Clock::now() - start;
}

TEST_F(LifecycleTest, StartAndStopWhileAnotherProcessHammersTheMutex) {
  // The observer keeps the section alive (on Windows it would vanish with the
  // library's last handle) so that the list can be read at the end.
  ASSERT_EQ(Orvane_Start(), 0);
  peer::Peer observer;
  ASSERT_TRUE(observer.Open());
  Orvane_Stop();

  const std::string report = test::ScratchFileName("hammer");
  const double seconds = HammerSeconds();
  ReliabilityPeer hammer;
  ASSERT_TRUE(hammer.StartAction(
      {"hammer-mutex", std::to_string(static_cast<long>(seconds * 1000)), report}));
  ASSERT_TRUE(hammer.WaitReady(kPeerTimeoutMs));

  long started = 0;
  long refused = 0;
  long cycles = 0;
  const Clock::time_point giveUp =
      Clock::now() + std::chrono::seconds(static_cast<long>(seconds) + 60);
  int hammerExit = -1;
  while ((hammerExit = hammer.Wait(0)) == -1 && Clock::now() < giveUp) {
    std::int32_t result = 0;
    ASSERT_LE(Timed([&] { result = Orvane_Start(); }), kHangBound)
        << "Orvane_Start, cycle " << cycles;
    ASSERT_TRUE(result == 0 || result == -2) << result;
    if (result == 0) {
      ++started;
      EXPECT_TRUE(Listed(observer, kOurs)) << "a start that returns 0 has listed the name";
    } else {
      ++refused;
    }
    HandRecord hands[1];
    std::int32_t count = 1;
    std::int32_t got = -1;
    ASSERT_LE(Timed([&] { got = Orvane_GetData(hands, nullptr, &count); }), kHangBound)
        << "Orvane_GetData";
    EXPECT_EQ(got, 0) << "no message is ever posted";
    if (result == -2) {
      // The poll either joined the section under the fallback name and decoded
      // the empty object, or did nothing and left the count alone.
      EXPECT_EQ(count, Listed(observer, kFallback) ? 0 : 1) << "cycle " << cycles;
    }
    ASSERT_LE(Timed([] { Orvane_Stop(); }), kHangBound) << "Orvane_Stop, cycle " << cycles;
    EXPECT_EQ(orvane::LibraryProbe::Bridge(), nullptr);
    ++cycles;
  }
  ASSERT_EQ(hammerExit, 0) << "the hammer ends by itself";
  const Report hammered = TakeReport(report);
  std::printf("%ld cycles: %ld started, %ld refused; the peer took the mutex %lld times\n", cycles,
              started, refused, ReportValue(hammered, "acquired"));
  EXPECT_GT(ReportValue(hammered, "acquired", 0), 0) << "the peer did take the mutex";
  EXPECT_GT(started, 0) << "the library got the mutex between the peer's holds";

  ASSERT_TRUE(peer::IsOwned(observer.Take()));
  const bool stillListed = Listed(observer, kOurs);
  observer.Give();
  EXPECT_FALSE(stillListed);
}

}  // namespace
}  // namespace orvane::reliability
