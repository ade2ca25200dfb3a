// Natively the channel's named objects are machine-wide (/dev/shm): two test
// runs at once (two clones, or the native and the sanitizer build) would share
// them. Every binary of channel tests holds this lock for its whole life, so
// that channel tests run one at a time on the machine, not only within one
// ctest run. Under Wine each build tree has its own prefix, whose kernel
// objects no other run sees: there is nothing to serialise.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::test {
namespace {

class MachineChannelLock : public ::testing::Environment {
 public:
  void SetUp() override {
    fd_ = OpenLockFile();
    ASSERT_GE(fd_, 0) << "cannot open " << ORVANE_CHANNEL_LOCK_FILE;
    int locked;
    do {
      locked = flock(fd_, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    ASSERT_EQ(locked, 0) << "cannot lock " << ORVANE_CHANNEL_LOCK_FILE;
  }

  void TearDown() override {
    if (fd_ < 0) return;
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }

 private:
  // Opened without O_CREAT first: in a sticky /tmp the kernel may refuse
  // O_CREAT on a file that another user made. Close-on-exec, so that the tools
  // a test starts do not hold the lock after the test has ended.
  static int OpenLockFile() {
    const int fd = open(ORVANE_CHANNEL_LOCK_FILE, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    return open(ORVANE_CHANNEL_LOCK_FILE, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  }

  int fd_ = -1;
};

[[maybe_unused]] ::testing::Environment* const lockEnvironment =
    ::testing::AddGlobalTestEnvironment(new MachineChannelLock);

}  // namespace
}  // namespace orvane::test

#endif
