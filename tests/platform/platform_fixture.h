// The platform tests' fixtures: handles that close at scope exit, threads that
// hold the mutex, and the test classes, shared by the cases that hold on every
// platform and by the stand-in's own.
#ifndef ORVANE_TESTS_PLATFORM_PLATFORM_FIXTURE_H
#define ORVANE_TESTS_PLATFORM_PLATFORM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "channel/segment.h"
#include "platform/platform.h"

namespace orvane::platform {

constexpr std::uint32_t kShortWaitMs = 50;    // for waits that must time out
constexpr std::uint32_t kLongWaitMs = 10000;  // for waits that must succeed; only bounds a hang
constexpr std::uint32_t kSectionBytes = segment::kCreatedSectionBytes;

// Names of this test's own objects; natively they carry the process id, as
// objects outlive processes there. Removes what a run may have left
// (platform_test_posix.cpp, platform_test_win32.cpp).
std::string ObjectName(const char* kind);
void RemoveObject(const std::string& name);

// Each handle closes at scope exit, so that a failed assertion leaves nothing
// open (on Windows an open handle would keep the object for the next test).
template <void (*Close)(Handle)>
class ScopedHandle {
 public:
  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { Close(handle_); }
  Handle get() const { return handle_; }

 private:
  Handle handle_;
};

using MutexHandle = ScopedHandle<CloseNamedMutex>;
using SectionHandle = ScopedHandle<CloseSection>;

class MappedView {
 public:
  explicit MappedView(Handle section) : view_(MapSection(section)) {}
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  ~MappedView() { UnmapSection(view_); }
  unsigned char* bytes() const { return view_.bytes; }
  std::uint32_t byteCount() const { return view_.byteCount; }

 private:
  SectionView view_;
};

inline bool Owns(WaitResult result) {
  return result == WaitResult::kAcquired || result == WaitResult::kAbandoned;
}

// One wait on a thread of its own; whatever it acquires it releases, so it
// never leaves the mutex abandoned.
inline WaitResult WaitOnOtherThread(Handle mutex, std::uint32_t timeoutMs) {
  WaitResult result = WaitResult::kFailed;
  std::thread([&] {
    result = WaitForMutex(mutex, timeoutMs);
    if (Owns(result)) ReleaseNamedMutex(mutex);
  }).join();
  return result;
}

// A thread that takes the mutex and holds it until it is told to release it or
// to end without releasing it.
class HoldingThread {
 public:
  explicit HoldingThread(Handle mutex)
      : acquired_(acquiredPromise_.get_future()),
        letGo_(letGoPromise_.get_future()),
        thread_([this, mutex] {
          acquiredPromise_.set_value(WaitForMutex(mutex, kLongWaitMs));
          if (letGo_.get()) ReleaseNamedMutex(mutex);
        }) {}
  HoldingThread(const HoldingThread&) = delete;
  HoldingThread& operator=(const HoldingThread&) = delete;
  ~HoldingThread() {
    if (thread_.joinable()) Finish(true);
  }

  WaitResult Acquired() { return acquired_.get(); }
  void Release() { Finish(true); }
  void EndHoldingIt() { Finish(false); }

 private:
  void Finish(bool release) {
    letGoPromise_.set_value(release);
    thread_.join();
  }

  std::promise<WaitResult> acquiredPromise_;
  std::future<WaitResult> acquired_;
  std::promise<bool> letGoPromise_;
  std::future<bool> letGo_;
  std::thread thread_;
};

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveObjects(); }
  void TearDown() override { RemoveObjects(); }

  void RemoveObjects() const {
    for (const std::string* name : {&mutexName, &sectionName, &absentName}) RemoveObject(*name);
  }

  const std::string mutexName = ObjectName("Mutex");
  const std::string sectionName = ObjectName("Section");
  const std::string absentName = ObjectName("Absent");
};

class MutexTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    mutex_ = CreateNamedMutex(mutexName.c_str());
    ASSERT_NE(mutex_, nullptr);
  }
  void TearDown() override {
    CloseNamedMutex(mutex_);
    PlatformTest::TearDown();
  }

  Handle mutex_ = nullptr;
};

struct AbandonCase {
  const char* name;
  // Has an owner take the mutex (of the name given), runs whileHeld, then
  // makes the owner go away without releasing it.
  void (*abandon)(Handle mutex, const std::string& name, void (*whileHeld)(Handle mutex));
};

inline void PrintTo(const AbandonCase& c, std::ostream* out) { *out << c.name; }

class AbandonedMutexTest : public MutexTest, public ::testing::WithParamInterface<AbandonCase> {};

inline std::string AbandonCaseName(const ::testing::TestParamInfo<AbandonCase>& info) {
  return info.param.name;
}

}  // namespace orvane::platform

#endif
