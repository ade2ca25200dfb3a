#include "monitor_process.h"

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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvane::test {

namespace {

constexpr int kPollStepMs = 10;

#ifdef _WIN32
constexpr char kMonitorFile[] = "orvane-monitor.exe";

std::string SelfPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

HANDLE InheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#else
constexpr char kMonitorFile[] = "orvane-monitor";

std::string SelfPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

int ProcessId() { return static_cast<int>(getpid()); }
#endif

int started = 0;

}  // namespace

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

MonitorProcess::MonitorProcess() {
  const std::string stem =
      "monitor-" + std::to_string(ProcessId()) + "-" + std::to_string(++started);
  outPath_ = BesideTest(stem + ".out");
  errPath_ = BesideTest(stem + ".err");
}

MonitorProcess::~MonitorProcess() {
  if (running_) Wait(0);
  std::remove(outPath_.c_str());
  std::remove(errPath_.c_str());
}

namespace {

// Standard output and error are text streams: on Windows a line ends in CR LF.
std::string TextOf(const std::string& path) {
  std::string text = ReadFile(path);
#ifdef _WIN32
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') lines += text[i];
  }
  text = lines;
#endif
  return text;
}

}  // namespace

std::string MonitorProcess::Output() const { return TextOf(outPath_); }
std::string MonitorProcess::Errors() const { return TextOf(errPath_); }

#ifdef _WIN32

bool MonitorProcess::Start(const std::vector<std::string>& args) {
  std::string commandLine = "\"" + BesideTest(kMonitorFile) + "\"";
  for (const std::string& arg : args) commandLine += " \"" + arg + "\"";
  HANDLE out = InheritableFile(outPath_);
  HANDLE err = InheritableFile(errPath_);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  const BOOL created = CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info);
  CloseHandle(out);
  CloseHandle(err);
  if (!created) return false;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  running_ = true;
  return true;
}

int MonitorProcess::Wait(int timeoutMs) {
  if (!running_) return -1;
  running_ = false;
  int code = -1;
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    GetExitCodeProcess(process_, &exitCode);
    code = static_cast<int>(exitCode);
  } else {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }
  CloseHandle(process_);
  process_ = nullptr;
  return code;
}

#else

bool MonitorProcess::Start(const std::vector<std::string>& args) {
  const std::string program = BesideTest(kMonitorFile);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
      _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  pid_ = pid;
  running_ = true;
  return true;
}

int MonitorProcess::Wait(int timeoutMs) {
  if (!running_) return -1;
  running_ = false;
  int status = 0;
  for (int waited = 0;; waited += kPollStepMs) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 || waited >= timeoutMs) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void MonitorProcess::Interrupt() {
  if (running_) kill(pid_, SIGINT);
}

#endif

}  // namespace orvane::test
