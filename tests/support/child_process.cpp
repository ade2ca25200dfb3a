#include "child_process.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvane::test {

namespace {

constexpr char kReadyLine[] = "ready\n";
// A forked child whose test ended before it could ask for the death signal.
[[maybe_unused]] constexpr int kNoParentExit = 125;
constexpr int kPollStepMs = 5;

int ProcessId() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

// Unique within this run: the process id and a count of names given out.
std::string UniqueName(const std::string& stem) {
  static int given = 0;
  return stem + "-" + std::to_string(ProcessId()) + "-" + std::to_string(++given);
}

std::string SelfPath() {
#ifdef _WIN32
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
#endif
}

}  // namespace

std::string ScratchFileName(const char* purpose) {
  return UniqueName(std::string("orvane-") + purpose) + ".txt";
}

std::string BesideTest(const std::string& name) {
  const std::string self = SelfPath();
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ChildProcess::~ChildProcess() {
  if (running_) Kill();
  if (outPath_.empty()) return;
  std::remove(outPath_.c_str());
  std::remove(errPath_.c_str());
}

void ChildProcess::CaptureOutput() {
  outPath_ = BesideTest(ScratchFileName("out"));
  errPath_ = BesideTest(ScratchFileName("err"));
}

bool ChildProcess::Running() { return Wait(0) == -1 && running_; }

#ifdef _WIN32

namespace {

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Takes over readyEvent, closing it when the program does not start.
bool ChildProcess::Launch(const std::string& program, const std::vector<std::string>& args,
                          void* readyEvent) {
  std::string commandLine = "\"" + BesideTest(program) + "\"";
  for (const std::string& arg : args) commandLine += " \"" + arg + "\"";
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  const bool capture = !outPath_.empty();
  HANDLE streams[] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  if (capture) {
    streams[0] = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    streams[1] = InheritableFile(outPath_, GENERIC_WRITE, CREATE_ALWAYS);
    streams[2] = InheritableFile(errPath_, GENERIC_WRITE, CREATE_ALWAYS);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams[0];
    startup.hStdOutput = streams[1];
    startup.hStdError = streams[2];
  }
  PROCESS_INFORMATION info{};
  const bool streamsOpen =
      !capture || (streams[1] != INVALID_HANDLE_VALUE && streams[2] != INVALID_HANDLE_VALUE);
  const bool started = streamsOpen && CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr,
                                                     capture, 0, nullptr, nullptr, &startup, &info);
  for (HANDLE stream : streams) {
    if (stream != INVALID_HANDLE_VALUE) CloseHandle(stream);
  }
  if (!started) {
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
  if (running_) return false;
  const std::string eventName = UniqueName("orvane-ready");
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  if (ready == nullptr) return false;
  HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, LetGoEventName(eventName).c_str());
  if (letGo == nullptr) {
    CloseHandle(ready);
    return false;
  }
  std::vector<std::string> withEvent = {kReadyEventOption, eventName};
  withEvent.insert(withEvent.end(), args.begin(), args.end());
  if (!Launch(peerExecutable_, withEvent, ready)) {
    CloseHandle(letGo);
    return false;
  }
  letGoEvent_ = letGo;
  return true;
}

bool ChildProcess::LetGo() { return running_ && letGoEvent_ != nullptr && SetEvent(letGoEvent_) != 0; }

bool ChildProcess::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  if (running_) return false;
  return Launch(program, args, nullptr);
}

bool ChildProcess::WaitReady(int timeoutMs) {
  if (!running_ || readyEvent_ == nullptr) return false;
  return WaitForSingleObject(readyEvent_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

void ChildProcess::Close() {
  CloseHandle(process_);
  if (readyEvent_ != nullptr) CloseHandle(readyEvent_);
  if (letGoEvent_ != nullptr) CloseHandle(letGoEvent_);
  process_ = nullptr;
  readyEvent_ = nullptr;
  letGoEvent_ = nullptr;
  running_ = false;
}

int ChildProcess::Wait(int timeoutMs) {
  if (!running_) return exitCode_;
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  Close();
  exitCode_ = static_cast<int>(code);
  return exitCode_;
}

bool ChildProcess::Signal(int) { return false; }

void ChildProcess::Kill() {
  if (!running_) return;
  TerminateProcess(process_, 9);
  WaitForSingleObject(process_, INFINITE);
  Close();
  exitCode_ = -1;
}

#else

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
  pid_ = pid;
  readyPipe_ = fds[0];
  letGoSocket_ = letGo[0];
  running_ = true;
  return true;
}

bool ChildProcess::LetGo() {
  static const char kLetGo = 1;
  return running_ && letGoSocket_ >= 0 && send(letGoSocket_, &kLetGo, 1, MSG_NOSIGNAL) == 1;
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
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
    if (!outPath_.empty() && !(Redirect(STDIN_FILENO, "/dev/null", O_RDONLY) &&
                               Redirect(STDOUT_FILENO, outPath_.c_str(), kWrite) &&
                               Redirect(STDERR_FILENO, errPath_.c_str(), kWrite)))
      _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  pid_ = pid;
  readyPipe_ = -1;
  letGoSocket_ = -1;
  running_ = true;
  return true;
}

bool ChildProcess::WaitReady(int timeoutMs) {
  if (!running_ || readyPipe_ < 0) return false;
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

void ChildProcess::Ended(int status) {
  if (readyPipe_ >= 0) close(readyPipe_);
  if (letGoSocket_ >= 0) close(letGoSocket_);
  readyPipe_ = -1;
  letGoSocket_ = -1;
  running_ = false;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ChildProcess::Wait(int timeoutMs) {
  if (!running_) return exitCode_;
  for (int waited = 0;; waited += kPollStepMs) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      Ended(status);
      return exitCode_;
    }
    if (waited >= timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
}

bool ChildProcess::Signal(int signalNumber) { return running_ && kill(pid_, signalNumber) == 0; }

void ChildProcess::Kill() {
  if (!running_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  Ended(status);
  exitCode_ = -1;
}

#endif

HoldingPeer::HoldingPeer(const std::vector<std::string>& action, const char* peerExecutable, PeerAction run)
    : peer_(peerExecutable, run) {
  holding_ = peer_.StartAction(action) && peer_.WaitReady(kPeerTimeoutMs);
}

int HoldingPeer::LetGo() {
  holding_ = false;
  if (!peer_.Running()) return peer_.Wait(0);
  peer_.LetGo();
  return peer_.Wait(kPeerTimeoutMs);
}

int RunPeerToEnd(const std::vector<std::string>& args) {
  ChildProcess peer;
  if (!peer.StartAction(args)) return -1;
  return peer.Wait(kPeerTimeoutMs);
}

}  // namespace orvane::test
