// The platform layer on its own: the named mutex and the named section, with
// names of this test's own. Other owners of the mutex are threads (a Win32 mutex
// and the robust stand-in alike belong to a thread) and, natively, forked
// processes (platform_test_posix.cpp).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "tests/platform/platform_fixture.h"

namespace orvane::platform {
namespace {

// --- Naming and opening ---

TEST_F(PlatformTest, OpeningAbsentObjectsFails) {
  // A failed open gives null, and the wrapper still hands that null to its close function at scope
  // exit, so this test also leans on closing null doing nothing.
  MutexHandle mutex(OpenNamedMutex(absentName.c_str()));
  SectionHandle section(OpenNamedSection(absentName.c_str()));
  EXPECT_EQ(mutex.get(), nullptr);
  EXPECT_EQ(section.get(), nullptr);
}

TEST_F(PlatformTest, SecondMutexHandleReachesTheSameMutex) {
  struct Case {
    const char* how;
    Handle (*get)(const char* name);
  };
  const Case cases[] = {
      {"open", OpenNamedMutex},
      {"create again", CreateNamedMutex},
  };
  // Stays open through the loop, so both ways of getting a second handle meet an object that
  // already exists.
  MutexHandle created(CreateNamedMutex(mutexName.c_str()));
  ASSERT_NE(created.get(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    MutexHandle second(c.get(mutexName.c_str()));
    ASSERT_NE(second.get(), nullptr);
    // The holder has to be another thread: the owner may wait again and succeed, so a second wait
    // on this thread would prove nothing.
    HoldingThread holder(second.get());
    ASSERT_EQ(holder.Acquired(), WaitResult::kAcquired);
    EXPECT_EQ(WaitForMutex(created.get(), kShortWaitMs), WaitResult::kTimedOut);
    holder.Release();
    // Must be released again before the next round, or that round's holder would wait in vain for
    // a mutex this thread still owns.
    ASSERT_EQ(WaitForMutex(created.get(), kLongWaitMs), WaitResult::kAcquired);
    ReleaseNamedMutex(created.get());
  }
}

TEST_F(PlatformTest, SecondSectionHandleReachesTheSameBytes) {
  struct Case {
    const char* how;
    Handle (*get)(const char* name);
  };
  // Creating takes a size as well, so a lambda without captures wraps it to fit the same function
  // pointer as opening.
  const Case cases[] = {
      {"open", OpenNamedSection},
      {"create again", [](const char* name) { return CreateNamedSection(name, kSectionBytes); }},
  };
  SectionHandle created(CreateNamedSection(sectionName.c_str(), kSectionBytes));
  ASSERT_NE(created.get(), nullptr);
  MappedView first(created.get());
  ASSERT_NE(first.bytes(), nullptr);
  // Asserted rather than expected, because the last byte is indexed below and a shorter view would
  // be overrun.
  ASSERT_EQ(first.byteCount(), kSectionBytes);
  unsigned char marker = 0x11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SectionHandle second(c.get(sectionName.c_str()));
    ASSERT_NE(second.get(), nullptr);
    MappedView other(second.get());
    ASSERT_NE(other.bytes(), nullptr);
    ASSERT_EQ(other.byteCount(), kSectionBytes);
    // A new value each round, 0x12 and then 0x13, so that bytes left by the round before cannot
    // satisfy the checks.
    ++marker;
    // One write goes through each view, at opposite ends, so sharing is shown in both directions
    // and over the whole extent.
    first.bytes()[0] = marker;
    other.bytes()[kSectionBytes - 1] = marker;
    EXPECT_EQ(other.bytes()[0], marker);
    EXPECT_EQ(first.bytes()[kSectionBytes - 1], marker);
  }
}

TEST_F(PlatformTest, CreatingAnExistingSectionKeepsItsSize) {
  constexpr std::uint32_t kFirstBytes = 4096;
  SectionHandle first(CreateNamedSection(sectionName.c_str(), kFirstBytes));
  ASSERT_NE(first.get(), nullptr);
  // The call succeeds but its size is ignored: the view still has the first creator's 4096 bytes,
  // so users must go by byteCount and not by what they asked for.
  SectionHandle second(CreateNamedSection(sectionName.c_str(), kSectionBytes));
  ASSERT_NE(second.get(), nullptr);
  MappedView view(second.get());
  ASSERT_NE(view.bytes(), nullptr);
  EXPECT_EQ(view.byteCount(), kFirstBytes);
}

TEST_F(PlatformTest, NullHandlesFailOrDoNothing) {
  EXPECT_EQ(WaitForMutex(nullptr, kShortWaitMs), WaitResult::kFailed);
  const SectionView view = MapSection(nullptr);
  EXPECT_EQ(view.bytes, nullptr);
  EXPECT_EQ(view.byteCount, 0u);
  // These calls return nothing to check; coming back from them is the test. The scoped wrappers
  // depend on it whenever a create, open or map has failed.
  ReleaseNamedMutex(nullptr);
  CloseNamedMutex(nullptr);
  UnmapSection(view);
  CloseSection(nullptr);
}

// --- The view's extent ---

struct ExtentCase {
  std::uint32_t createdBytes;
  // The size asked for, rounded up to whole 4096-byte pages: 100 gives 4096, and 64528 gives 16
  // pages, 65536.
  std::uint32_t viewBytes;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in failure
// messages.
void PrintTo(const ExtentCase& c, std::ostream* os) {
  *os << c.createdBytes << " bytes created, " << c.viewBytes << " in view";
}

class ViewExtentTest : public PlatformTest, public ::testing::WithParamInterface<ExtentCase> {};

// The view spans whole pages; the last byte of the last page is shared like
// every other, even past the size the creator asked for.
TEST_P(ViewExtentTest, ViewSpansTheSectionInWholePages) {
  const ExtentCase& c = GetParam();
  SectionHandle created(CreateNamedSection(sectionName.c_str(), c.createdBytes));
  ASSERT_NE(created.get(), nullptr);
  SectionHandle opened(OpenNamedSection(sectionName.c_str()));
  ASSERT_NE(opened.get(), nullptr);
  MappedView writer(created.get());
  // Mapped through the handle that only opened the section, so the extent must be known without
  // the creator's handle.
  MappedView reader(opened.get());
  ASSERT_NE(writer.bytes(), nullptr);
  ASSERT_NE(reader.bytes(), nullptr);
  EXPECT_EQ(writer.byteCount(), c.viewBytes);
  ASSERT_EQ(reader.byteCount(), c.viewBytes);
  // With 100 bytes created this is byte 4095, well past the size asked for.
  writer.bytes()[c.viewBytes - 1] = 0x5A;
  EXPECT_EQ(reader.bytes()[c.viewBytes - 1], 0x5A);
}

// The last case has kSectionBytes on both sides, so it also requires that size to be whole pages
// already.
INSTANTIATE_TEST_SUITE_P(Sizes, ViewExtentTest,
                         ::testing::Values(ExtentCase{100, 4096}, ExtentCase{4096, 4096},
                                           ExtentCase{64528, 65536},
                                           ExtentCase{kSectionBytes, kSectionBytes}),
                         [](const ::testing::TestParamInfo<ExtentCase>& param) {
                           // Test names must be unique within the suite, so no two cases may share
                           // a created size.
                           return "Created" + std::to_string(param.param.createdBytes);
                         });

// --- Waiting ---

TEST_F(MutexTest, FreeMutexIsAcquired) {
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  // Shows that the result above meant real ownership; the helper waits on its own thread because
  // this one would simply acquire again.
  EXPECT_EQ(WaitOnOtherThread(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  ReleaseNamedMutex(mutex_);
  EXPECT_EQ(WaitOnOtherThread(mutex_, kLongWaitMs), WaitResult::kAcquired);
}

TEST_F(MutexTest, WaitTimesOutWhileAnotherThreadHoldsIt) {
  HoldingThread holder(mutex_);
  // Blocks until the holder's wait has returned, so the waits below cannot get in first. It reads
  // a future, so it can be called only once per holder.
  ASSERT_EQ(holder.Acquired(), WaitResult::kAcquired);
  EXPECT_EQ(WaitForMutex(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  // Only the owner can release it.
  ReleaseNamedMutex(mutex_);
  // Would acquire if the release by this thread, which is not the owner, had taken effect.
  EXPECT_EQ(WaitForMutex(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  holder.Release();
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ReleaseNamedMutex(mutex_);
}

// Ownership is counted: after two waits the first release leaves one hold, so others still time
// out, and only the second frees the mutex.
TEST_F(MutexTest, OwnerMayWaitAgainAndReleasesAsOften) {
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ReleaseNamedMutex(mutex_);
  EXPECT_EQ(WaitOnOtherThread(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  ReleaseNamedMutex(mutex_);
  EXPECT_EQ(WaitOnOtherThread(mutex_, kLongWaitMs), WaitResult::kAcquired);
}

// --- An owner that goes away holding the mutex ---

// A thread takes the mutex and ends without releasing it.
void ThreadEndingHoldingIt(Handle mutex, const std::string&, void (*whileHeld)(Handle mutex)) {
  // If the assertion below fails, the function returns early and the holder's destructor releases
  // the mutex normally.
  HoldingThread holder(mutex);
  ASSERT_EQ(holder.Acquired(), WaitResult::kAcquired);
  whileHeld(mutex);
  // Joins the thread, so the owner is certainly gone when this returns and the caller's next wait
  // finds the mutex abandoned.
  holder.EndHoldingIt();
}

TEST_P(AbandonedMutexTest, GoesToTheNextWaiterAsAbandonedOnce) {
  // A fatal assertion inside the abandon function only leaves that function, so the failure has to
  // be passed on here. The lambda captures nothing, as it must convert to a plain function
  // pointer, and gets the handle as its argument.
  ASSERT_NO_FATAL_FAILURE(GetParam().abandon(mutex_, mutexName, [](Handle held) {
    EXPECT_EQ(WaitForMutex(held, kShortWaitMs), WaitResult::kTimedOut);
  }));
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAbandoned);
  // The abandoned mutex now belongs to this thread ...
  EXPECT_EQ(WaitOnOtherThread(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  ReleaseNamedMutex(mutex_);
  // ... and after the release it is an ordinary mutex again.
  EXPECT_EQ(WaitOnOtherThread(mutex_, kLongWaitMs), WaitResult::kAcquired);
  // The thread that was told of the abandonment now gets a plain kAcquired, so the mark is
  // reported once and does not stick to the mutex or to this handle.
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ReleaseNamedMutex(mutex_);
}

// The fixture is in the shared header, so another source file can run this same test with its own
// kind of owner, under a different prefix.
INSTANTIATE_TEST_SUITE_P(ThreadOwner, AbandonedMutexTest,
                         ::testing::Values(AbandonCase{"ThreadEnds", ThreadEndingHoldingIt}),
                         AbandonCaseName);

}  // namespace
}  // namespace orvane::platform
