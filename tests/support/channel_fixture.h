// Tests on the real channel start from a channel that nobody has joined. The
// test's own hold on the channel, and its peers', is a peer::Peer.
#ifndef ORVANE_TESTS_SUPPORT_CHANNEL_FIXTURE_H
#define ORVANE_TESTS_SUPPORT_CHANNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/child_process.h"
#include "tools/peer/peer.h"

namespace orvane::test {

using peer::RemoveChannelObjects;

// Fails the current test unless the channel mutex is free (or was abandoned by
// a peer that ended holding it) and no name is listed. Checked from a thread
// of its own: a mutex that this thread still held would be taken again.
void ExpectChannelLeftFree();

// Each test leaves the channel as it found it, so that a fault that leaves the
// mutex held or a name listed fails the test that caused it.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveChannelObjects(); }
  void TearDown() override {
    ExpectChannelLeftFree();
    RemoveChannelObjects();
  }
};

// A channel whose mutex a peer holds, so that a start on it stays half open,
// with or without a section another peer created first. The peers hold until
// the test lets them go (holder->LetGo()) or the fixture ends.
struct HalfOpenChannel {
  // Starts from removed channel objects. True once every peer started holds.
  bool Start(bool sectionBefore);
  // A peer creates a section of the created size and holds it open.
  bool CreateSection();

  std::optional<HoldingPeer> creator;
  std::optional<HoldingPeer> holder;  // the mutex
};

}  // namespace orvane::test

#endif
