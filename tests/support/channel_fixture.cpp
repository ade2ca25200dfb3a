#include "channel_fixture.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "channel/channel_segment.h"
#include "channel_post.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace orvane::test {

namespace {
// Every process on the channel waits this long for the mutex.
constexpr std::uint32_t kLockWaitMs = 1000;
}  // namespace

void RemoveChannelObjects() {
#ifndef _WIN32
  shm_unlink((std::string("/") + segment::kSectionName).c_str());
  shm_unlink((std::string("/") + segment::kMutexName).c_str());
#endif
}

ChannelObserver::~ChannelObserver() {
  if (view_.bytes != nullptr) platform::UnmapSection(view_);
  if (section_ != nullptr) platform::CloseSection(section_);
  if (mutex_ != nullptr) platform::CloseNamedMutex(mutex_);
}

// A view too small for the list region is no view of the channel.
bool ChannelObserver::Map() {
  if (section_ == nullptr) return false;
  if (view_.bytes == nullptr) view_ = platform::MapSection(section_);
  return view_.bytes != nullptr && view_.byteCount >= segment::kMinimumViewBytes;
}

bool ChannelObserver::Open() {
  if (mutex_ == nullptr) mutex_ = platform::OpenNamedMutex(segment::kMutexName);
  if (section_ == nullptr) section_ = platform::OpenNamedSection(segment::kSectionName);
  return mutex_ != nullptr && Map();
}

bool ChannelObserver::Create() {
  if (mutex_ == nullptr) mutex_ = platform::CreateNamedMutex(segment::kMutexName);
  if (section_ == nullptr) {
    section_ = platform::CreateNamedSection(segment::kSectionName, segment::kCreatedSectionBytes);
  }
  return mutex_ != nullptr && Map();
}

bool ChannelObserver::Lock(std::uint32_t timeoutMs) {
  const platform::WaitResult waited = platform::WaitForMutex(mutex_, timeoutMs);
  return waited == platform::WaitResult::kAcquired || waited == platform::WaitResult::kAbandoned;
}

void ChannelObserver::Unlock() { platform::ReleaseNamedMutex(mutex_); }

std::vector<std::string> ChannelObserver::ListedNames() { return post::ListedNames(view_.bytes); }

std::uint32_t ChannelObserver::PendingLength() { return post::PendingLength(view_.bytes); }

std::uint32_t ChannelObserver::Timestamp() {
  return post::LoadUint32(view_.bytes + segment::kTimestampOffset);
}

bool ChannelObserver::List(const std::string& name) {
  const std::vector<std::string> names = ListedNames();
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  std::size_t end = static_cast<std::size_t>(segment::kListOffset);
  for (const std::string& listed : names) end += listed.size() + 1;
  // The name's NUL lands at kListEnd - 1 or earlier.
  if (name.size() + 1 > static_cast<std::size_t>(segment::kListEnd) - end) return false;
  std::memcpy(view_.bytes + end, name.c_str(), name.size() + 1);
  if (end + name.size() + 1 < static_cast<std::size_t>(segment::kListEnd)) view_.bytes[end + name.size() + 1] = 0;
  return true;
}

void ChannelObserver::Unlist(const std::string& name) {
  std::vector<std::string> names = ListedNames();
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  unsigned char* at = view_.bytes + segment::kListOffset;
  std::memset(at, 0, static_cast<std::size_t>(segment::kListEnd - segment::kListOffset));
  for (const std::string& listed : names) {
    std::memcpy(at, listed.c_str(), listed.size() + 1);
    at += listed.size() + 1;
  }
}

void ExpectChannelLeftFree() {
  platform::Handle mutex = platform::OpenNamedMutex(segment::kMutexName);
  if (mutex == nullptr) return;  // nobody has joined the channel
  platform::WaitResult waited = platform::WaitResult::kFailed;
  std::vector<std::string> listed;
  std::thread([&] {
    waited = platform::WaitForMutex(mutex, kLockWaitMs);
    if (waited != platform::WaitResult::kAcquired && waited != platform::WaitResult::kAbandoned) return;
    ChannelObserver observer;
    if (observer.Open()) listed = observer.ListedNames();
    platform::ReleaseNamedMutex(mutex);
  }).join();
  platform::CloseNamedMutex(mutex);
  EXPECT_TRUE(waited == platform::WaitResult::kAcquired || waited == platform::WaitResult::kAbandoned)
      << "the test left the channel mutex held";
  EXPECT_EQ(listed, std::vector<std::string>{}) << "the test left names listed";
}

}  // namespace orvane::test
