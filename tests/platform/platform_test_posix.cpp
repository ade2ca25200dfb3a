// The stand-in's own cases: half-made objects and other processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>

#include "platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace orvane::platform {

std::string ObjectName(const char* kind) {
  return std::string("OrvanePlatformTest") + kind + "." + std::to_string(getpid());
}

void RemoveObject(const std::string& name) { shm_unlink(("/" + name).c_str()); }

namespace {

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
       [](const char* name) { return MutexHandle(CreateNamedMutex(name)).get() != nullptr; }, true},
      {"open mutex", true,
       [](const char* name) { return MutexHandle(OpenNamedMutex(name)).get() != nullptr; }, false},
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
void ProcessKilledHoldingIt(Handle mutex, const std::string& name,
                            void (*whileHeld)(Handle mutex)) {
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

INSTANTIATE_TEST_SUITE_P(ProcessOwner, AbandonedMutexTest,
                         ::testing::Values(AbandonCase{"ProcessIsKilled", ProcessKilledHoldingIt}),
                         AbandonCaseName);

}  // namespace
}  // namespace orvane::platform
