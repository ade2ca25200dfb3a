// The real library, loaded as an application loads it (Orvane.dll under Wine,
// libOrvane.so natively), receiving hand messages that another process posts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "orvane.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/peer_actions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvane::test {
namespace {

constexpr unsigned char kSentinel = 0xA5;

using StartFn = std::int32_t(ORVANE_CALL*)(void);
using StopFn = void(ORVANE_CALL*)(void);
using GetDataFn = std::int32_t(ORVANE_CALL*)(HandRecord*, VolumeRecord*, std::int32_t*);

// Loads the library at run time and finds the three exports by name, so a missing or misnamed
// export shows here, not at link time. A failure does not throw: the pointers stay null and
// Loaded() reports it.
class LoadedLibrary {
 public:
  LoadedLibrary() {
#ifdef _WIN32
    module_ = LoadLibraryA("Orvane.dll");
#else
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here and
    // not in the middle of a test.
    module_ = dlopen(ORVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
    if (module_ == nullptr) return;
    start = Symbol<StartFn>("Orvane_Start");
    stop = Symbol<StopFn>("Orvane_Stop");
    getData = Symbol<GetDataFn>("Orvane_GetData");
  }
  ~LoadedLibrary() {
    // The function pointers are dead once the module is unloaded, so the library must be stopped
    // before this runs.
    if (module_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(module_);
#else
    dlclose(module_);
#endif
  }
  bool Loaded() const { return start != nullptr && stop != nullptr && getData != nullptr; }

  StartFn start = nullptr;
  StopFn stop = nullptr;
  GetDataFn getData = nullptr;

 private:
  template <typename Fn>
  Fn Symbol(const char* name) {
#ifdef _WIN32
    // The step through void* avoids compiler warnings about casting between unlike function
    // pointer types.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
#else
    return reinterpret_cast<Fn>(dlsym(module_, name));
#endif
  }

#ifdef _WIN32
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
};

class EndToEndTest : public ChannelTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the library starts and stops within
    // its lifetime.
    ChannelTest::SetUp();
    ASSERT_TRUE(library.Loaded());
    ASSERT_EQ(library.start(), 0);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp failed, so stop may still be null here.
    if (library.Loaded()) library.stop();
    ChannelTest::TearDown();
  }

  // Called before a getData whose writes are checked, so records left by an earlier call cannot
  // pass for new ones.
  void Fill() {
    std::memset(hands, kSentinel, sizeof hands);
    std::memset(&volume, kSentinel, sizeof volume);
  }

  LoadedLibrary library;
  HandRecord hands[4];
  VolumeRecord volume;
};

// Every byte of the block still holds the fill.
bool Untouched(const void* block, std::size_t byteCount) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < byteCount; ++i) {
    if (bytes[i] != kSentinel) return false;
  }
  return true;
}

// Compares with the values the frame number generates. The hands must have been filled beforehand,
// because the reserved bytes are expected to keep the sentinel. Coordinates are compared exactly:
// AMF0 carries numbers as 64-bit doubles, so nothing is rounded on the way.
void ExpectFrame(int frame, int handCount, const HandRecord* hands, const VolumeRecord& volume) {
  const auto expected = FrameHands(frame, handCount);
  for (std::size_t i = 0; i < static_cast<std::size_t>(handCount); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hands[i].id, static_cast<std::int32_t>(expected[i].id));
    EXPECT_TRUE(Untouched(hands[i].reserved, sizeof hands[i].reserved));
    EXPECT_EQ(hands[i].posX, expected[i].pos.x);
    EXPECT_EQ(hands[i].posY, expected[i].pos.y);
    EXPECT_EQ(hands[i].posZ, expected[i].pos.z);
    EXPECT_EQ(hands[i].normX, expected[i].norm.x);
    EXPECT_EQ(hands[i].normY, expected[i].norm.y);
    EXPECT_EQ(hands[i].normZ, expected[i].norm.z);
  }
  const auto corners = FrameCorners(frame);
  for (std::size_t j = 0; j < corners.size(); ++j) {
    EXPECT_EQ(volume.corners[j][0], corners[j].x);
    EXPECT_EQ(volume.corners[j][1], corners[j].y);
    EXPECT_EQ(volume.corners[j][2], corners[j].z);
  }
}

TEST_F(EndToEndTest, BeforeAnyMessageTheEmptyObjectIsDecoded) {
  Fill();
  std::int32_t count = 4;
  EXPECT_EQ(library.getData(hands, &volume, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(Untouched(hands, sizeof hands));
  EXPECT_TRUE(Untouched(&volume, sizeof volume)) << "a frame of no hands carries no volume";
}

TEST_F(EndToEndTest, PostedHandsReachTheCallerUntilTheNextMessage) {
  ASSERT_EQ(RunPeerToEnd({"post-hands", "1", "2"}), 0);
  // Nothing is posted between the two calls, so the second shows that reading a message does not
  // use it up.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    Fill();
    std::int32_t count = 4;
    ASSERT_EQ(library.getData(hands, &volume, &count), 2);
    EXPECT_EQ(count, 2);
    ExpectFrame(1, 2, hands, volume);
    // Two hands in an array of four: records 2 and 3 must keep the fill.
    EXPECT_TRUE(Untouched(&hands[2], 2 * sizeof hands[2]));
  }
  ASSERT_EQ(RunPeerToEnd({"post-hands", "2", "3"}), 0);
  Fill();
  std::int32_t count = 4;
  ASSERT_EQ(library.getData(hands, &volume, &count), 3);
  EXPECT_EQ(count, 3);
  ExpectFrame(2, 3, hands, volume);
}

TEST_F(EndToEndTest, NothingIsWrittenWhileAnotherProcessHoldsTheMutex) {
  ASSERT_EQ(RunPeerToEnd({"post-hands", "3", "2"}), 0);
  std::int32_t count = 4;
  ASSERT_EQ(library.getData(hands, &volume, &count), 2) << "the message is in the inbound buffer";

  // The library already holds a decodable message, so a result of 0 with count still 4 shows that
  // a call without the mutex skips decoding and does not repeat the old hands.
  HoldingPeer holder({"hold-mutex"});
  ASSERT_TRUE(holder.Holding());
  Fill();
  count = 4;
  EXPECT_EQ(library.getData(hands, &volume, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(Untouched(hands, sizeof hands));
  EXPECT_TRUE(Untouched(&volume, sizeof volume));
  EXPECT_EQ(holder.LetGo(), 0);
}

}  // namespace
}  // namespace orvane::test
