// orvane_private_channel SECONDS LOCK_FILE PROGRAM [ARGS...]: runs one native
// channel test on a channel of its own, within its own time limit, and fails it
// when it leaves a process running or a name listed on the channel.
//
// The POSIX stand-in's named objects are files in /dev/shm, which the whole
// machine shares. Where the system lets us (root, or a user namespace that
// grants it), the test runs in a private mount namespace with an empty tmpfs
// on /dev/shm, so that no other test or run sees its channel, and in a private
// pid namespace, whose first process (this program's child) outlives every
// process the test starts: ending it ends them all. Then channel tests run in
// parallel. Where it does not, the test runs on the machine's channel, one at a
// time: this program waits for LOCK_FILE first, and the orphans of the test
// become its own children (PR_SET_CHILD_SUBREAPER), so that it can still find
// and end them. In both cases SECONDS counts from the test's start, never from
// the wait for the lock.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/peer/peer.h"

namespace orvane::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPollStep{20};
// After SIGTERM, how long a test that ran out of time has to end.
constexpr milliseconds kTermGrace{2000};
// After the test, how long the processes it ended have to finish ending.
constexpr milliseconds kSettle{3000};
constexpr int kMaxKillRounds = 50;
constexpr int kFailed = 1;
// As timeout(1) reports a command that ran out of time.
constexpr int kTimedOut = 124;

void Say(const std::string& text) { std::fprintf(stderr, "private_channel: %s\n", text.c_str()); }

std::string Errno(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// A private mount namespace whose /dev/shm is an empty tmpfs. On failure the
// reason is in *why and /dev/shm is still the machine's.
bool EnterPrivateChannel(std::string* why) {
  if (unshare(CLONE_NEWNS) != 0) {
    *why = Errno("unshare(CLONE_NEWNS)");
    return false;
  }
  // Private, so that our mounts reach no other namespace and theirs not ours.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = Errno("making / private");
    return false;
  }
  if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    *why = Errno("mounting a tmpfs on /dev/shm");
    return false;
  }
  return true;
}

// Blocks until this process holds the machine's channel lock; -1 on failure.
int TakeMachineLock(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  // In a sticky /tmp the kernel may refuse O_CREAT on a file that another user made.
  if (fd < 0 && errno == ENOENT) fd = open(path, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  Say(std::string("waiting for ") + path + ", which another run holds");
  int locked;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return fd;
  close(fd);
  return -1;
}

// As a shell reports it: the exit status, or 128 plus the ending signal.
int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string CommandLineOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

// The running processes whose parent is this one (the test's orphans among
// them), as /proc lists them.
std::vector<pid_t> OwnChildren() {
  std::vector<pid_t> children;
  std::ifstream file("/proc/self/task/" + std::to_string(getpid()) + "/children");
  for (pid_t pid; file >> pid;) children.push_back(pid);
  return children;
}

// Reaps what has ended; true once this process has no child left.
bool ReapEnded() {
  for (;;) {
    int status;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) continue;
    return pid < 0 && errno == ECHILD;
  }
}

bool WaitForNoChildren(milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    if (ReapEnded()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

// fork(), with a child that is killed should this process end first; -1,
// said, when there is none.
pid_t ForkBound() {
  const pid_t pid = fork();
  if (pid < 0) Say(Errno("fork"));
  if (pid == 0) prctl(PR_SET_PDEATHSIG, SIGKILL);
  return pid;
}

// Runs the program within its limit; its exit code, or kTimedOut.
int RunWithLimit(char** argv, int seconds) {
  const pid_t test = ForkBound();
  if (test < 0) return kFailed;
  if (test == 0) {
    execvp(argv[0], argv);
    Say(Errno(argv[0]));
    _exit(127);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // Other children (the test's orphans that end meanwhile) are reaped as they go.
  while (Clock::now() < deadline) {
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended == test) return ExitCodeOf(status);
    if (ended <= 0) std::this_thread::sleep_for(kPollStep);
  }
  Say("the test ran out of its " + std::to_string(seconds) + " s and is ended");
  kill(test, SIGTERM);
  const auto termDeadline = Clock::now() + kTermGrace;
  while (Clock::now() < termDeadline && waitpid(test, &status, WNOHANG) == 0)
    std::this_thread::sleep_for(kPollStep);
  kill(test, SIGKILL);
  waitpid(test, &status, 0);
  return kTimedOut;
}

// Ends every process that the test left running; true when there was none.
// Each round ends this process's children; their own children then become
// ours (we are the pid namespace's first process, or a subreaper).
bool EndLeftovers() {
  if (WaitForNoChildren(kSettle)) return true;
  for (int round = 0; round < kMaxKillRounds && !ReapEnded(); ++round) {
    for (pid_t pid : OwnChildren()) {
      Say("the test left process " + std::to_string(pid) + " running: " + CommandLineOf(pid));
      kill(pid, SIGKILL);
    }
    WaitForNoChildren(kPollStep * 5);
  }
  return false;
}

// True when no name is listed on the channel (or nobody ever joined it).
bool ChannelLeftEmpty() {
  peer::Peer channel;
  if (!channel.OpenChannelMutex() || !channel.OpenChannelSection()) return true;
  if (!peer::IsOwned(channel.Take())) {
    Say("the channel's mutex stays held with no process left");
    return false;
  }
  const std::vector<std::string> listed = channel.ListedNames();
  channel.Give();
  for (const std::string& name : listed)
    Say("the test left \"" + name + "\" listed on the channel");
  return listed.empty();
}

// The test and what it leaves, in this process's charge.
int Supervise(char** argv, int seconds) {
  const int result = RunWithLimit(argv, seconds);
  const bool noneLeft = EndLeftovers();
  const bool channelEmpty = ChannelLeftEmpty();
  if (result != 0) return result;
  return noneLeft && channelEmpty ? 0 : kFailed;
}

// In a new pid namespace: this process's first child is its init, which
// supervises the test and sees the namespace's own /proc.
[[noreturn]] void SuperviseInPidNamespace(char** argv, int seconds) {
  // Should we be killed (ctest's outer bound), the namespace ends with us.
  const pid_t init = ForkBound();
  if (init < 0) _exit(kFailed);
  if (init == 0) {
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      Say(Errno("mounting the pid namespace's /proc"));
      _exit(kFailed);
    }
    _exit(Supervise(argv, seconds));
  }
  int status = 0;
  while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
  }
  // The namespace ended with its first process, and this process can start
  // no other (fork fails with ENOMEM): it ends here, without the exit
  // handlers, such as the leak checker's, that would start one.
  std::fflush(nullptr);
  _exit(ExitCodeOf(status));
}

int Run(int seconds, const char* lockFile, char** argv) {
  std::string why;
  if (EnterPrivateChannel(&why)) {
    if (unshare(CLONE_NEWPID) == 0) SuperviseInPidNamespace(argv, seconds);
    Say(Errno("unshare(CLONE_NEWPID)") + "; the test's processes are followed as orphans");
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    return Supervise(argv, seconds);
  }
  Say("no private channel (" + why + "): the machine's, one test at a time");
  const int lock = TakeMachineLock(lockFile);
  if (lock < 0) {
    Say(Errno(lockFile));
    return kFailed;
  }
  // The test starts from an empty channel, whatever the one before it left.
  peer::RemoveChannelObjects();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int result = Supervise(argv, seconds);
  peer::RemoveChannelObjects();
  close(lock);
  return result;
}

bool ParseSeconds(const char* text, int* seconds) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value <= 0 || value > 86400) return false;
  *seconds = static_cast<int>(value);
  return true;
}

}  // namespace
}  // namespace orvane::test

int main(int argc, char** argv) {
  int seconds = 0;
  if (argc < 4 || !orvane::test::ParseSeconds(argv[1], &seconds)) {
    std::fprintf(stderr, "usage: %s SECONDS LOCK_FILE PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  return orvane::test::Run(seconds, argv[2], argv + 3);
}
