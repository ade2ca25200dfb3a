// Tests on the real channel start from a channel that nobody has joined.
#ifndef ORVANE_TESTS_SUPPORT_CHANNEL_FIXTURE_H
#define ORVANE_TESTS_SUPPORT_CHANNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/connection_bridge.h"

namespace orvane::test {

// Removes the channel's named objects. Natively they outlive processes and are
// unlinked; on Windows they vanish with their last handle and this does nothing.
void RemoveChannelObjects();

// A view of the channel from the test's side, through the same handle
// operations the library uses; it never joins the list.
class ChannelObserver {
 public:
  ChannelObserver();
  ~ChannelObserver();
  bool Open();  // opens the existing mutex and section
  bool Lock();
  void Unlock();
  std::vector<std::string> ListedNames();
  std::uint32_t PendingLength();
  std::uint32_t Timestamp();
  std::uint32_t SectionBytes() const { return bridge_.segmentViewBytes; }
  ConnectionBridge& bridge() { return bridge_; }

 private:
  ConnectionBridge bridge_;
};

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveChannelObjects(); }
  void TearDown() override { RemoveChannelObjects(); }
};

}  // namespace orvane::test

#endif
