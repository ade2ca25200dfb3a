// The platform layer on its own: the named mutex and the named section, with
// names of this test's own. Other owners of the mutex are threads (a Win32 mutex
// and the robust stand-in alike belong to a thread) and, natively, forked
// processes.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvane::platform {
namespace {

constexpr std::uint32_t kShortWaitMs = 50;    // for waits that must time out
constexpr std::uint32_t kLongWaitMs = 10000;  // for waits that must succeed; only bounds a hang
constexpr std::uint32_t kSectionBytes = 69632;

std::string ObjectName(const char* kind) {
  std::string name = std::string("OrvanePlatformTest") + kind;
#ifndef _WIN32
  // Objects outlive processes here: keep apart from a concurrent run elsewhere.
  name += "." + std::to_string(getpid());
#endif
  return name;
}

// Each handle closes at scope exit, so that a failed assertion leaves nothing
// open (on Windows an open handle would keep the object for the next test).
class MutexHandle {
 public:
  explicit MutexHandle(Handle handle) : handle_(handle) {}
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;
  ~MutexHandle() { CloseNamedMutex(handle_); }
  Handle get() const { return handle_; }

 private:
  Handle handle_;
};

class SectionHandle {
 public:
  explicit SectionHandle(Handle handle) : handle_(handle) {}
  SectionHandle(const SectionHandle&) = delete;
  SectionHandle& operator=(const SectionHandle&) = delete;
  ~SectionHandle() { CloseSection(handle_); }
  Handle get() const { return handle_; }

 private:
  Handle handle_;
};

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

bool Owns(WaitResult result) {
  return result == WaitResult::kAcquired || result == WaitResult::kAbandoned;
}

// One wait on a thread of its own; whatever it acquires it releases, so it
// never leaves the mutex abandoned.
WaitResult WaitOnOtherThread(Handle mutex, std::uint32_t timeoutMs) {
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
#ifndef _WIN32
    for (const std::string* name : {&mutexName, &sectionName, &absentName}) {
      shm_unlink(("/" + *name).c_str());
    }
#endif
  }

  const std::string mutexName = ObjectName("Mutex");
  const std::string sectionName = ObjectName("Section");
  const std::string absentName = ObjectName("Absent");
};

// --- Naming and opening ---

TEST_F(PlatformTest, OpeningAbsentObjectsFails) {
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
  MutexHandle created(CreateNamedMutex(mutexName.c_str()));
  ASSERT_NE(created.get(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    MutexHandle second(c.get(mutexName.c_str()));
    ASSERT_NE(second.get(), nullptr);
    HoldingThread holder(second.get());
    ASSERT_EQ(holder.Acquired(), WaitResult::kAcquired);
    EXPECT_EQ(WaitForMutex(created.get(), kShortWaitMs), WaitResult::kTimedOut);
    holder.Release();
    ASSERT_EQ(WaitForMutex(created.get(), kLongWaitMs), WaitResult::kAcquired);
    ReleaseNamedMutex(created.get());
  }
}

TEST_F(PlatformTest, SecondSectionHandleReachesTheSameBytes) {
  struct Case {
    const char* how;
    Handle (*get)(const char* name);
  };
  const Case cases[] = {
      {"open", OpenNamedSection},
      {"create again", [](const char* name) { return CreateNamedSection(name, kSectionBytes); }},
  };
  SectionHandle created(CreateNamedSection(sectionName.c_str(), kSectionBytes));
  ASSERT_NE(created.get(), nullptr);
  MappedView first(created.get());
  ASSERT_NE(first.bytes(), nullptr);
  ASSERT_EQ(first.byteCount(), kSectionBytes);
  unsigned char marker = 0x11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SectionHandle second(c.get(sectionName.c_str()));
    ASSERT_NE(second.get(), nullptr);
    MappedView other(second.get());
    ASSERT_NE(other.bytes(), nullptr);
    ASSERT_EQ(other.byteCount(), kSectionBytes);
    ++marker;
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
  ReleaseNamedMutex(nullptr);
  CloseNamedMutex(nullptr);
  UnmapSection(view);
  CloseSection(nullptr);
}

// --- The view's extent ---

struct ExtentCase {
  std::uint32_t createdBytes;
  std::uint32_t viewBytes;
};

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
  MappedView reader(opened.get());
  ASSERT_NE(writer.bytes(), nullptr);
  ASSERT_NE(reader.bytes(), nullptr);
  EXPECT_EQ(writer.byteCount(), c.viewBytes);
  ASSERT_EQ(reader.byteCount(), c.viewBytes);
  writer.bytes()[c.viewBytes - 1] = 0x5A;
  EXPECT_EQ(reader.bytes()[c.viewBytes - 1], 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ViewExtentTest,
                         ::testing::Values(ExtentCase{100, 4096}, ExtentCase{4096, 4096},
                                           ExtentCase{64528, 65536}, ExtentCase{69632, 69632}),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) {
                           return "Created" + std::to_string(info.param.createdBytes);
                         });

// --- Waiting ---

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

TEST_F(MutexTest, FreeMutexIsAcquired) {
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  EXPECT_EQ(WaitOnOtherThread(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  ReleaseNamedMutex(mutex_);
  EXPECT_EQ(WaitOnOtherThread(mutex_, kLongWaitMs), WaitResult::kAcquired);
}

TEST_F(MutexTest, WaitTimesOutWhileAnotherThreadHoldsIt) {
  HoldingThread holder(mutex_);
  ASSERT_EQ(holder.Acquired(), WaitResult::kAcquired);
  EXPECT_EQ(WaitForMutex(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  // Only the owner can release it.
  ReleaseNamedMutex(mutex_);
  EXPECT_EQ(WaitForMutex(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  holder.Release();
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ReleaseNamedMutex(mutex_);
}

TEST_F(MutexTest, OwnerMayWaitAgainAndReleasesAsOften) {
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ReleaseNamedMutex(mutex_);
  EXPECT_EQ(WaitOnOtherThread(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  ReleaseNamedMutex(mutex_);
  EXPECT_EQ(WaitOnOtherThread(mutex_, kLongWaitMs), WaitResult::kAcquired);
}

#ifndef _WIN32

// --- The stand-in's own cases: half-made objects and other processes ---

// What a creator that died midway leaves: the object exists, unsized.
void MakeBareObject(const std::string& name, off_t size) {
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

TEST_F(PlatformTest, UnsizedSectionIsNotOpenedButCreatedAfresh) {
  ASSERT_NO_FATAL_FAILURE(MakeBareObject(sectionName, 0));
  EXPECT_EQ(SectionHandle(OpenNamedSection(sectionName.c_str())).get(), nullptr);
  SectionHandle created(CreateNamedSection(sectionName.c_str(), kSectionBytes));
  ASSERT_NE(created.get(), nullptr);
  MappedView view(created.get());
  EXPECT_EQ(view.byteCount(), kSectionBytes);
}

TEST_F(PlatformTest, UninitialisedMutexIsNotOpenedButCreatedAfresh) {
  ASSERT_NO_FATAL_FAILURE(MakeBareObject(mutexName, 4096));
  EXPECT_EQ(MutexHandle(OpenNamedMutex(mutexName.c_str())).get(), nullptr);
  MutexHandle created(CreateNamedMutex(mutexName.c_str()));
  ASSERT_NE(created.get(), nullptr);
  MutexHandle opened(OpenNamedMutex(mutexName.c_str()));
  ASSERT_NE(opened.get(), nullptr);
  HoldingThread holder(opened.get());
  ASSERT_EQ(holder.Acquired(), WaitResult::kAcquired);
  EXPECT_EQ(WaitForMutex(created.get(), kShortWaitMs), WaitResult::kTimedOut);
}

// A creator holds the object's flock from creating it until it is initialised;
// every other creator or opener waits for it, then redoes or refuses what a
// creator that died midway left.
TEST_F(PlatformTest, CreatorInProgressHoldsOffOthers) {
  struct Case {
    const char* what;
    bool mutex;
    bool (*attach)(const char* name);  // true when it got a usable object
    bool usableAfterCreatorDied;
  };
  const Case cases[] = {
      {"create mutex", true,
       [](const char* name) { return MutexHandle(CreateNamedMutex(name)).get() != nullptr; },
       true},
      {"open mutex", true,
       [](const char* name) { return MutexHandle(OpenNamedMutex(name)).get() != nullptr; },
       false},
      {"create section", false,
       [](const char* name) {
         SectionHandle section(CreateNamedSection(name, kSectionBytes));
         return MappedView(section.get()).byteCount() == kSectionBytes;
       },
       true},
      {"open section", false,
       [](const char* name) { return SectionHandle(OpenNamedSection(name)).get() != nullptr; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveObjects();
    const std::string& name = c.mutex ? mutexName : sectionName;
    const int creator = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(creator, 0);
    ASSERT_EQ(flock(creator, LOCK_EX), 0);
    std::future<bool> attached = std::async(std::launch::async, c.attach, name.c_str());
    EXPECT_EQ(attached.wait_for(std::chrono::milliseconds(kShortWaitMs)),
              std::future_status::timeout);
    close(creator);  // dies before sizing or initialising the object
    EXPECT_EQ(attached.get(), c.usableAfterCreatorDied);
  }
}

class Pipe {
 public:
  Pipe() { ok_ = pipe(ends_) == 0; }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseReadEnd();
    CloseWriteEnd();
  }
  bool ok() const { return ok_; }
  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void CloseReadEnd() { CloseEnd(0); }
  void CloseWriteEnd() { CloseEnd(1); }

 private:
  void CloseEnd(int which) {
    if (ends_[which] >= 0) close(ends_[which]);
    ends_[which] = -1;
  }
  int ends_[2] = {-1, -1};
  bool ok_ = false;
};

// Blocks until the other side writes a byte (true) or closes its end (false).
bool ReadByte(int fd, char& byte) {
  ssize_t n;
  do {
    n = read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// A forked child running body() and exiting with its result; killed and reaped
// at scope exit if it is still there.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) : pid_(fork()) {
    if (pid_ == 0) _exit(body());
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // The raw waitpid status; -1 if it could not be reaped.
  int Reap() {
    int status = -1;
    if (waitpid(pid_, &status, 0) != pid_) status = -1;
    pid_ = -1;
    return status;
  }
  int Kill() {
    kill(pid_, SIGKILL);
    return Reap();
  }

 private:
  pid_t pid_;
};

constexpr int kChildOk = 0;
constexpr int kChildFailed = 1;

// Sixteen processes create the mutex and the section at the same moment, then
// count under the mutex. A second initialiser would reset a mutex that someone
// holds: two owners at once (seen by the busy mark) or lost counts.
class CreationRaceTest : public PlatformTest {
 protected:
  static constexpr int kProcesses = 16;
  static constexpr std::uint32_t kIncrements = 1000;
  static constexpr int kRounds = 20;  // each round is a fresh race

  struct Shared {
    std::uint32_t count;
    std::uint32_t busy;
  };

  static int Worker(const std::string& mutex, const std::string& section, int startFd) {
    char ignored;
    ReadByte(startFd, ignored);  // returns when the parent closes its end
    MutexHandle m(CreateNamedMutex(mutex.c_str()));
    SectionHandle s(CreateNamedSection(section.c_str(), kSectionBytes));
    if (m.get() == nullptr || s.get() == nullptr) return kChildFailed;
    MappedView view(s.get());
    if (view.bytes() == nullptr) return kChildFailed;
    volatile Shared* shared = reinterpret_cast<volatile Shared*>(view.bytes());
    for (std::uint32_t i = 0; i < kIncrements; ++i) {
      if (WaitForMutex(m.get(), kLongWaitMs) != WaitResult::kAcquired) return kChildFailed;
      const bool alone = shared->busy == 0;
      shared->busy = 1;
      shared->count = shared->count + 1;
      shared->busy = 0;
      ReleaseNamedMutex(m.get());
      if (!alone) return kChildFailed;
    }
    return kChildOk;
  }

  void RunRound() {
    Pipe start;
    ASSERT_TRUE(start.ok());
    std::unique_ptr<Child> children[kProcesses];
    for (auto& child : children) {
      child = std::make_unique<Child>([&] {
        start.CloseWriteEnd();
        return Worker(mutexName, sectionName, start.readEnd());
      });
      ASSERT_TRUE(child->started());
    }
    start.CloseWriteEnd();
    for (auto& child : children) {
      const int status = child->Reap();
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), kChildOk);
    }
    SectionHandle s(OpenNamedSection(sectionName.c_str()));
    ASSERT_NE(s.get(), nullptr);
    MappedView view(s.get());
    ASSERT_NE(view.bytes(), nullptr);
    EXPECT_EQ(reinterpret_cast<const Shared*>(view.bytes())->count, kProcesses * kIncrements);
  }
};

TEST_F(CreationRaceTest, ProcessesStartingAtOnceLeaveOneInitialiser) {
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RemoveObjects();
    RunRound();
  }
}

// A forked process takes the mutex and is killed holding it.
void ProcessKilledHoldingIt(Handle mutex, const std::string& name, void (*whileHeld)(Handle mutex)) {
  Pipe acquired;
  Pipe hold;  // the child holds the mutex until killed, or until this end closes
  ASSERT_TRUE(acquired.ok() && hold.ok());
  Child child([&] {
    hold.CloseWriteEnd();
    MutexHandle m(OpenNamedMutex(name.c_str()));
    const bool owns =
        m.get() != nullptr && WaitForMutex(m.get(), kLongWaitMs) == WaitResult::kAcquired;
    const char result = owns ? 'y' : 'n';
    if (write(acquired.writeEnd(), &result, 1) != 1) return kChildFailed;
    char ignored;
    ReadByte(hold.readEnd(), ignored);
    return kChildOk;
  });
  ASSERT_TRUE(child.started());
  acquired.CloseWriteEnd();
  char result = 0;
  ASSERT_TRUE(ReadByte(acquired.readEnd(), result));
  ASSERT_EQ(result, 'y');
  whileHeld(mutex);
  const int status = child.Kill();
  ASSERT_TRUE(WIFSIGNALED(status));
}

#endif  // _WIN32

// --- An owner that goes away holding the mutex ---

// A thread takes the mutex and ends without releasing it.
void ThreadEndingHoldingIt(Handle mutex, const std::string&, void (*whileHeld)(Handle mutex)) {
  HoldingThread holder(mutex);
  ASSERT_EQ(holder.Acquired(), WaitResult::kAcquired);
  whileHeld(mutex);
  holder.EndHoldingIt();
}

struct AbandonCase {
  const char* name;
  // Has an owner take the mutex (of the name given), runs whileHeld, then
  // makes the owner go away without releasing it.
  void (*abandon)(Handle mutex, const std::string& name, void (*whileHeld)(Handle mutex));
};

void PrintTo(const AbandonCase& c, std::ostream* out) { *out << c.name; }

const AbandonCase kAbandonCases[] = {
    {"ThreadEnds", ThreadEndingHoldingIt},
#ifndef _WIN32
    {"ProcessIsKilled", ProcessKilledHoldingIt},
#endif
};

class AbandonedMutexTest : public MutexTest, public ::testing::WithParamInterface<AbandonCase> {};

TEST_P(AbandonedMutexTest, GoesToTheNextWaiterAsAbandonedOnce) {
  ASSERT_NO_FATAL_FAILURE(GetParam().abandon(mutex_, mutexName, [](Handle held) {
    EXPECT_EQ(WaitForMutex(held, kShortWaitMs), WaitResult::kTimedOut);
  }));
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAbandoned);
  // The abandoned mutex now belongs to this thread ...
  EXPECT_EQ(WaitOnOtherThread(mutex_, kShortWaitMs), WaitResult::kTimedOut);
  ReleaseNamedMutex(mutex_);
  // ... and after the release it is an ordinary mutex again.
  EXPECT_EQ(WaitOnOtherThread(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ASSERT_EQ(WaitForMutex(mutex_, kLongWaitMs), WaitResult::kAcquired);
  ReleaseNamedMutex(mutex_);
}

INSTANTIATE_TEST_SUITE_P(Owner, AbandonedMutexTest, ::testing::ValuesIn(kAbandonCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::platform
