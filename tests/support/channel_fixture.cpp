/*
 * Checks that a test left the channel free, and sets up a half open channel through peer
 * processes. The check lists names only while it owns the mutex. The set-up removes old channel
 * objects first, then starts any section's creator before the mutex's holder.
 */
#include "tests/support/channel_fixture.h"

#include <string>
#include <thread>
#include <vector>

#include "channel/segment.h"

namespace orvane::test {

void ExpectChannelLeftFree() {
  peer::Peer channel;
  if (!channel.OpenChannelMutex()) return;  // nobody has joined the channel
  peer::Lock lock = peer::Lock::kFailed;
  std::vector<std::string> listed;
  std::thread([&] {
    lock = channel.Take();
    if (!peer::IsOwned(lock)) return;
    // When no section opens, the list stays empty and passes as nothing listed.
    if (channel.OpenChannelSection()) listed = channel.ListedNames();
    channel.Give();
  }).join();
  EXPECT_TRUE(peer::IsOwned(lock)) << "the test left the channel mutex held";
  EXPECT_EQ(listed, std::vector<std::string>{}) << "the test left names listed";
}

bool HalfOpenChannel::Start(bool sectionBefore) {
  RemoveChannelObjects();
  if (sectionBefore && !CreateSection()) return false;
  holder.emplace(std::vector<std::string>{"hold-mutex"});
  return holder->Holding();
}

bool HalfOpenChannel::CreateSection() {
  creator.emplace(
      std::vector<std::string>{"create-section", std::to_string(segment::kCreatedSectionBytes)});
  return creator->Holding();
}

}  // namespace orvane::test
