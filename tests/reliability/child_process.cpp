/*
 * Starts child processes for the tests, waits until they report ready, and collects their exit
 * code or kills them, with one implementation for Windows and one for POSIX. A successful start
 * stores the process and sets running_, on which the waiting and killing calls depend. Readiness
 * can be awaited only for a child begun with StartAction, through a named event on Windows and a
 * pipe on the child's standard output elsewhere. A Wait that times out leaves the child running,
 * so it can be repeated; a successful Wait or a Kill releases the process and clears running_.
 */
#include "child_process.h"

#include <chrono>
#include <thread>

#include "peer_actions.h"
#include "reliability_actions.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvane::reliability {

namespace {
constexpr char kReadyLine[] = "ready\n";
constexpr int kPollStepMs = 5;
constexpr char kPeerExecutable[] = "orvane_reliability_peer.exe";
// Shared by scratch file names and started actions; joined with the process id, it keeps generated
// names distinct within a run and between processes running together.
int childrenStarted = 0;
}  // namespace

ChildProcess::~ChildProcess() {
  if (running_) Kill();
}

#ifdef _WIN32

std::string ScratchFileName(const char* purpose) {
  return std::string("orvane-reliability-") + purpose + "-" + std::to_string(GetCurrentProcessId()) +
         "-" + std::to_string(++childrenStarted) + ".txt";
}

namespace {

// Keeps the path up to and including its last separator. Without a separator, npos + 1 wraps to 0
// and the name is returned alone.
std::string BesideSelf(const std::string& name) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string self(path, length);
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

// Only the executable is quoted, so an argument must contain no spaces to arrive as one.
std::string CommandLine(const std::string& executable, const std::vector<std::string>& args) {
  std::string line = "\"" + executable + "\"";
  for (const std::string& arg : args) line += " " + arg;
  return line;
}

}  // namespace

// Takes ownership of readyEvent: it is closed here if the launch fails, otherwise by Close().
bool ChildProcess::Launch(const std::string& commandLine, void* readyEvent) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessA takes a non-const command line, hence the NUL-terminated copy.
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    if (readyEvent != nullptr) CloseHandle(readyEvent);
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  readyEvent_ = readyEvent;
  running_ = true;
  return true;
}

// Readiness travels through a named event: under Wine a line written to an
// inherited pipe did not reach the parent before the child ended.
bool ChildProcess::StartAction(const std::vector<std::string>& args) {
  const std::string eventName = "orvane-reliability-ready-" + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(++childrenStarted);
  // Manual reset and initially unset: once signalled it stays so, even if the child is ready
  // before WaitReady is called.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  if (ready == nullptr) return false;
  std::vector<std::string> withEvent = {test::kReadyEventOption, eventName};
  withEvent.insert(withEvent.end(), args.begin(), args.end());
  return Launch(CommandLine(BesideSelf(kPeerExecutable), withEvent), ready);
}

bool ChildProcess::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  return Launch(CommandLine(BesideSelf(program), args), nullptr);
}

bool ChildProcess::WaitReady(int timeoutMs) {
  if (!running_ || readyEvent_ == nullptr) return false;
  return WaitForSingleObject(readyEvent_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

void ChildProcess::Close() {
  CloseHandle(process_);
  if (readyEvent_ != nullptr) CloseHandle(readyEvent_);
  process_ = nullptr;
  readyEvent_ = nullptr;
  running_ = false;
}

// Returns -1 both on a timeout and when no child is running, including after an earlier Wait has
// collected the exit code.
int ChildProcess::Wait(int timeoutMs) {
  if (!running_) return -1;
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  Close();
  return static_cast<int>(code);
}

void ChildProcess::Kill() {
  if (!running_) return;
  TerminateProcess(process_, 9);
  // TerminateProcess only starts the termination; this wait ensures the child is gone when Kill
  // returns.
  WaitForSingleObject(process_, INFINITE);
  Close();
}

#else

std::string ScratchFileName(const char* purpose) {
  return std::string("orvane-reliability-") + purpose + "-" + std::to_string(getpid()) + "-" +
         std::to_string(++childrenStarted) + ".txt";
}

bool ChildProcess::StartAction(const std::vector<std::string>& args) {
  ++childrenStarted;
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
    // _exit skips the exit handlers and stdio buffers copied from the parent. It also drops
    // unflushed output of the action, so a ready line must be flushed to reach the pipe.
    _exit(RunReliabilityAction(args));
  }
  // With the parent's write end closed, the pipe reports end of file once the child's side is
  // closed, and WaitReady can fail early.
  close(fds[1]);
  pid_ = pid;
  readyPipe_ = fds[0];
  running_ = true;
  return true;
}

bool ChildProcess::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. StartProgram has returned true in the parent by then, so the
    // failure shows up as exit code 127 from Wait.
    _exit(127);
  }
  pid_ = pid;
  readyPipe_ = -1;
  running_ = true;
  return true;
}

bool ChildProcess::WaitReady(int timeoutMs) {
  if (!running_ || readyPipe_ < 0) return false;
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Polls in short steps so that the deadline is checked even if the child stays silent. Reading
  // one byte at a time stops right after the ready line, and other output before it is skipped.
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

namespace {
// A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

int ChildProcess::Wait(int timeoutMs) {
  if (!running_) return -1;
  // The child is checked before the time, so a timeout of 0 still checks once; a timeout of 12
  // checks at 0, 5, 10 and 15.
  for (int waited = 0;; waited += kPollStepMs) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      if (readyPipe_ >= 0) close(readyPipe_);
      readyPipe_ = -1;
      running_ = false;
      return ExitCodeOf(status);
    }
    if (waited >= timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
}

void ChildProcess::Kill() {
  if (!running_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the child so that no zombie remains; clearing running_ afterwards keeps pid_ from being
  // signalled again once the system may reuse it.
  waitpid(pid_, &status, 0);
  if (readyPipe_ >= 0) close(readyPipe_);
  readyPipe_ = -1;
  running_ = false;
}

#endif

}  // namespace orvane::reliability
