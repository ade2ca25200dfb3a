// Tests on the real channel start from a channel that nobody has joined.
#ifndef ORVANE_TESTS_SUPPORT_CHANNEL_FIXTURE_H
#define ORVANE_TESTS_SUPPORT_CHANNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvane::test {

// Removes the channel's named objects. Natively they outlive processes and are
// unlinked; on Windows they vanish with their last handle and this does nothing.
void RemoveChannelObjects();

// The channel as the test or a peer holds it: the two named objects through the
// platform layer and the section's bytes read and written here, never through
// the bridge, so that a fault of the bridge cannot hide behind its own reading.
// It joins the list only when asked to (List).
class ChannelObserver {
 public:
  ChannelObserver() = default;
  ~ChannelObserver();
  ChannelObserver(const ChannelObserver&) = delete;
  ChannelObserver& operator=(const ChannelObserver&) = delete;

  bool Open();    // opens the existing mutex and section
  bool Create();  // opens each, creating it (the section with 69632 bytes) when absent
  // True when the mutex is ours, also when its last owner died holding it.
  // Every process on the channel waits a second; a peer may wait longer.
  bool Lock(std::uint32_t timeoutMs = 1000);
  void Unlock();
  // The calls below read or write the section; the ones that write need Lock.
  std::vector<std::string> ListedNames();
  std::uint32_t PendingLength();
  std::uint32_t Timestamp();
  unsigned char* View() { return view_.bytes; }
  std::uint32_t SectionBytes() const { return view_.byteCount; }
  // Appends name behind the listed names unless it is listed already; false
  // when the list region has no room for it.
  bool List(const std::string& name);
  // Takes name out of the list, closing the gap.
  void Unlist(const std::string& name);

 private:
  bool Map();
  platform::Handle mutex_ = nullptr;
  platform::Handle section_ = nullptr;
  platform::SectionView view_{nullptr, 0};
};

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

}  // namespace orvane::test

#endif
