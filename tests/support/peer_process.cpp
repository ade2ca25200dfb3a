/*
 * Starts a peer process, waits for it to be ready or to end, and kills it if need be, once for
 * Windows and once for systems with fork. Start fills in the handles or descriptors and sets
 * running_; a Wait that sees the end, or Kill, releases them and clears it. Readiness comes as a
 * named event on Windows and as a printed line in a pipe elsewhere.
 */
#include "peer_process.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "peer_actions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvane::test {

namespace {
// Must match what ReportReady prints, newline included.
constexpr char kReadyLine[] = "ready\n";
constexpr int kPollStepMs = 5;
}  // namespace

PeerProcess::~PeerProcess() {
  if (running_) Kill();
}

#ifdef _WIN32

namespace {
std::string PeerExecutablePath() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  // Without a separator find_last_of gives npos, and npos + 1 is 0, leaving the bare file name.
  return self.substr(0, self.find_last_of("\\/") + 1) + "orvane_peer.exe";
}
}  // namespace

// The peer signals a named event of its own rather than writing to a pipe:
// Under Wine a line that the peer wrote to an inherited anonymous pipe did not
// reach PeekNamedPipe in the parent before the peer ended.
bool PeerProcess::Start(const std::vector<std::string>& args) {
  static int started = 0;
  // The process id and the counter keep apart the events of test processes that run at once and of
  // several peers in one.
  const std::string eventName = "orvane-peer-ready-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(++started);
  // Made before the process, since the peer only opens it by name. Manual reset keeps it set, so a
  // late or repeated WaitReady still succeeds.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  if (ready == nullptr) return false;

  std::string commandLine = "\"" + PeerExecutablePath() + "\" " + kReadyEventOption + " " + eventName;
  // Arguments are joined without quoting, so one that holds a space would reach the peer as two.
  for (const std::string& arg : args) commandLine += " " + arg;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    CloseHandle(ready);
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  readyEvent_ = ready;
  running_ = true;
  return true;
}

bool PeerProcess::WaitReady(int timeoutMs) {
  if (!running_) return false;
  return WaitForSingleObject(readyEvent_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

int PeerProcess::Wait(int timeoutMs) {
  if (!running_) return -1;
  // A timeout releases nothing, so Wait or Kill can still follow.
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  CloseHandle(readyEvent_);
  running_ = false;
  return static_cast<int>(code);
}

void PeerProcess::Kill() {
  if (!running_) return;
  TerminateProcess(process_, 9);
  // Termination is asynchronous; the wait ensures that the peer is gone when Kill returns.
  WaitForSingleObject(process_, INFINITE);
  CloseHandle(process_);
  CloseHandle(readyEvent_);
  running_ = false;
}

#else

bool PeerProcess::Start(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    _exit(RunPeerAction(args));
  }
  // With the parent's copy of the write end open, the pipe would never reach its end after the
  // child died, and WaitReady would run to its deadline instead of failing at once.
  close(fds[1]);
  pid_ = pid;
  readyPipe_ = fds[0];
  running_ = true;
  return true;
}

bool PeerProcess::WaitReady(int timeoutMs) {
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd readable{readyPipe_, POLLIN, 0};
    if (poll(&readable, 1, kPollStepMs) <= 0) continue;
    char c;
    if (read(readyPipe_, &c, 1) != 1) return false;
    seen.push_back(c);
    if (seen.find(kReadyLine) != std::string::npos) return true;
  }
  return false;
}

int PeerProcess::Wait(int timeoutMs) {
  if (!running_) return -1;
  // Counts steps, not measured time: a timeout of 12 checks at 0, 5 and 10, and one of 0 still
  // checks once.
  for (int waited = 0; waited <= timeoutMs; waited += kPollStepMs) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      close(readyPipe_);
      running_ = false;
      // Death by a signal is told as a shell tells it: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
  return -1;
}

void PeerProcess::Kill() {
  if (!running_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the child, so that no zombie stays behind.
  waitpid(pid_, &status, 0);
  close(readyPipe_);
  running_ = false;
}

#endif

}  // namespace orvane::test
