// Peers natively: fork, a pipe for "ready" and a socket pair for "let go"; a
// child (an action or a program) that outlives its test is ended by the death
// signal.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace orvane::test {

namespace {

constexpr char kReadyLine[] = "ready\n";
// A forked child whose test ended before it could ask for the death signal.
constexpr int kNoParentExit = 125;
constexpr int kPollStepMs = 5;

}  // namespace

struct ChildProcess::Native {
  pid_t pid = -1;
  int readyPipe = -1;
  int letGoSocket = -1;

  void Close() {
    if (readyPipe >= 0) close(readyPipe);
    if (letGoSocket >= 0) close(letGoSocket);
    readyPipe = -1;
    letGoSocket = -1;
  }
};

ChildProcess::Native* ChildProcess::NewNative() { return new Native; }

void ChildProcess::NativeDeleter::operator()(Native* native) const {
  native->Close();
  delete native;
}

int ProcessId() { return static_cast<int>(getpid()); }

std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The let-go signal is a byte on a socket pair: sent with MSG_NOSIGNAL, it
// cannot raise SIGPIPE in the test when the child has ended already. The child
// ends with the test (PR_SET_PDEATHSIG), so that no orphan keeps the channel.
bool ChildProcess::StartAction(const std::vector<std::string>& args) {
  if (running_) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  int letGo[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, letGo) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {fds[0], fds[1], letGo[0], letGo[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(kNoParentExit);
    close(fds[0]);
    close(letGo[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    SetLetGoSocket(letGo[1]);
    _exit(action_(args));
  }
  close(fds[1]);
  close(letGo[1]);
  *native_ = {pid, fds[0], letGo[0]};
  running_ = true;
  return true;
}

bool ChildProcess::LetGo() {
  static const char kLetGo = 1;
  return running_ && native_->letGoSocket >= 0 &&
         send(native_->letGoSocket, &kLetGo, 1, MSG_NOSIGNAL) == 1;
}

namespace {

bool Redirect(int stream, const char* path, int flags) {
  const int fd = open(path, flags, 0644);
  return fd >= 0 && dup2(fd, stream) >= 0;
}

}  // namespace

bool ChildProcess::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  if (running_) return false;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Ends with the test, like an action, wherever the test runs.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(kNoParentExit);
    constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
    if (!outPath_.empty() && !(Redirect(STDIN_FILENO, "/dev/null", O_RDONLY) &&
                               Redirect(STDOUT_FILENO, outPath_.c_str(), kWrite) &&
                               Redirect(STDERR_FILENO, errPath_.c_str(), kWrite)))
      _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  *native_ = {pid, -1, -1};
  running_ = true;
  return true;
}

bool ChildProcess::WaitReady(int timeoutMs) {
  const int readyPipe = native_->readyPipe;
  if (!running_ || readyPipe < 0) return false;
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{readyPipe, POLLIN, 0};
    if (poll(&readable, 1, kPollStepMs) <= 0) continue;
    char c;
    if (read(readyPipe, &c, 1) != 1) return false;
    seen.push_back(c);
    if (seen.find(kReadyLine) != std::string::npos) return true;
  }
  return false;
}

void ChildProcess::Ended(int exitCode) {
  native_->Close();
  running_ = false;
  exitCode_ = exitCode;
}

namespace {

// As a shell reports it: the exit status, or 128 plus the ending signal.
int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int ChildProcess::Wait(int timeoutMs) {
  if (!running_) return exitCode_;
  for (int waited = 0;; waited += kPollStepMs) {
    int status = 0;
    if (waitpid(native_->pid, &status, WNOHANG) == native_->pid) {
      Ended(ExitCodeOf(status));
      return exitCode_;
    }
    if (waited >= timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
}

bool ChildProcess::Signal(int signalNumber) {
  return running_ && kill(native_->pid, signalNumber) == 0;
}

void ChildProcess::Kill() {
  if (!running_) return;
  kill(native_->pid, SIGKILL);
  int status = 0;
  waitpid(native_->pid, &status, 0);
  Ended(-1);
}

}  // namespace orvane::test
