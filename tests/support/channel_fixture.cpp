#include "channel_fixture.h"

#include "channel/channel_segment.h"
#include "channel_post.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace orvane::test {

void RemoveChannelObjects() {
#ifndef _WIN32
  shm_unlink((std::string("/") + segment::kSectionName).c_str());
  shm_unlink((std::string("/") + segment::kMutexName).c_str());
#endif
}

ChannelObserver::ChannelObserver() = default;
ChannelObserver::~ChannelObserver() { bridge_.Shutdown(); }

bool ChannelObserver::Open() {
  return bridge_.OpenChannelMutex() == 1 && bridge_.OpenSegment() == 1;
}

bool ChannelObserver::Lock() {
  return platform::WaitForMutex(bridge_.mutexHandle, kMutexWaitMs) ==
         platform::WaitResult::kAcquired;
}

void ChannelObserver::Unlock() { platform::ReleaseNamedMutex(bridge_.mutexHandle); }

std::vector<std::string> ChannelObserver::ListedNames() {
  return post::ListedNames(bridge_.segmentView);
}

std::uint32_t ChannelObserver::PendingLength() {
  return post::PendingLength(bridge_.segmentView);
}

std::uint32_t ChannelObserver::Timestamp() {
  return post::LoadUint32(bridge_.segmentView + segment::kTimestampOffset);
}

}  // namespace orvane::test
