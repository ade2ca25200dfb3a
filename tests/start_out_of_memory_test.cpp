// Orvane_Start when the bridge's inbound buffer cannot be allocated. This
// executable replaces the nothrow operator new, which the library's objects
// linked into it call, so that a buffer's allocation fails while asked to.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "channel/message_buffer.h"
#include "orvane.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/library_probe.h"
#include "tests/support/peer_actions.h"
#include "tools/peer/peer.h"

namespace {

bool refuseBuffers = false;
int buffersRefused = 0;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (refuseBuffers && size == sizeof(orvane::MessageBuffer)) {
    ++buffersRefused;
    return nullptr;
  }
  // As the standard one does; the throwing form is not replaced.
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace orvane::test {
namespace {

class StartOutOfMemoryTest : public ChannelTest {
 protected:
  void TearDown() override {
    refuseBuffers = false;
    Orvane_Stop();
    ChannelTest::TearDown();
  }
};

// The start used to install the bridge without its buffer and return -2; a
// second start then returned 0, and nothing could ever be received.
TEST_F(StartOutOfMemoryTest, NoBufferInstallsNoBridgeAndTheNextStartTriesAgain) {
  refuseBuffers = true;
  EXPECT_EQ(Orvane_Start(), ORVANE_OUT_OF_MEMORY);
  refuseBuffers = false;
  ASSERT_EQ(buffersRefused, 1) << "the replaced operator new was asked for the buffer";
  EXPECT_EQ(orvane::LibraryProbe::Bridge(), nullptr);
  EXPECT_EQ(Orvane_WaitForFrame(0), ORVANE_WAIT_NOT_STARTED);
  {
    peer::Peer observer;
    EXPECT_FALSE(observer.Open()) << "the failed start created no channel";
  }

  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  ASSERT_NE(orvane::LibraryProbe::Bridge(), nullptr);
  const auto payload = FrameMessage(1, 2);
  ASSERT_EQ(RunPeerToEnd({"post", segment::kListenerName, ToHex(payload)}), 0);
  HandRecord hands[2];
  std::int32_t count = 2;
  EXPECT_EQ(Orvane_GetData(hands, nullptr, &count), 2) << "the second start receives";
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace orvane::test
