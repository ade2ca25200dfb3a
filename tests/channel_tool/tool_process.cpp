/*
 * Runs the tool as a child process with its output and errors sent to two files, which are read
 * back as text. Start launches it, Wait collects the exit code, and Kill ends it by force;
 * running_ tells all of them whether there is still a child to wait for. Windows and POSIX have
 * their own versions of these steps, while the file handling, RunTool and Lines are shared. The
 * destructor stops a child that is still running before it removes the files.
 */
#include "tool_process.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace orvane::test {

namespace {

constexpr int kPollStepMs = 5;

int ProcessId() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

// The process id keeps test programs running side by side apart, the counter keeps calls within
// one program apart. Each call raises the counter, so the two files of one ToolProcess carry
// different numbers, such as tool-4711-1.out and tool-4711-2.err.
std::string CaptureName(const char* suffix) {
  static int started = 0;
  return "tool-" + std::to_string(ProcessId()) + "-" + std::to_string(++started) + suffix;
}

// Gives an empty string if the file does not exist. Binary mode keeps the line ends as written;
// Lines strips a trailing '\r'.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

#ifdef _WIN32
std::string ToolPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string self(path, length);
  // The + 1 keeps the separator, so the tool is looked for in the test executable's own directory.
  return self.substr(0, self.find_last_of("\\/") + 1) + "orvane-channel.exe";
}

// The TRUE makes the handle inheritable, which the child needs to use it as a standard stream.
// Sharing for read and write lets ReadAll open the file while the child still holds it.
HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace

ToolProcess::ToolProcess() : outPath_(CaptureName(".out")), errPath_(CaptureName(".err")) {}

ToolProcess::~ToolProcess() {
  if (running_) Kill();
  std::remove(outPath_.c_str());
  std::remove(errPath_.c_str());
}

std::string ToolProcess::Out() const { return ReadAll(outPath_); }
std::string ToolProcess::Err() const { return ReadAll(errPath_); }

// The second test is needed because Wait also gives -1 for a child that Kill has ended.
bool ToolProcess::Running() { return Wait(0) == -1 && running_; }

#ifdef _WIN32

bool ToolProcess::Start(const std::vector<std::string>& args) {
  if (running_) return false;
  std::string commandLine = "\"" + ToolPath() + "\"";
  for (const std::string& arg : args) commandLine += " \"" + arg + "\"";
  HANDLE out = InheritableFile(outPath_, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = InheritableFile(errPath_, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  // CreateProcessA takes a writable, null-terminated buffer, hence the copy.
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  const BOOL started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                       CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &info);
  // The child has inherited its own handles, so these are closed whether or not it started.
  for (HANDLE h : {out, err, in}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (!started) return false;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  running_ = true;
  return true;
}

int ToolProcess::Wait(int timeoutMs) {
  if (!running_) return exitCode_;
  // On a timeout the handle stays open and running_ stays set, so Wait can be called again.
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  running_ = false;
  exitCode_ = static_cast<int>(code);
  return exitCode_;
}

bool ToolProcess::Signal(int) { return false; }

void ToolProcess::Kill() {
  if (!running_) return;
  TerminateProcess(process_, 9);
  // Termination is asynchronous; waiting here means the child has ended before its files are read
  // or removed.
  WaitForSingleObject(process_, INFINITE);
  CloseHandle(process_);
  running_ = false;
  exitCode_ = -1;
}

#else

bool ToolProcess::Start(const std::vector<std::string>& args) {
  if (running_) return false;
  std::vector<std::string> argv0 = {ORVANE_CHANNEL_TOOL};
  argv0.insert(argv0.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argv0, so argv0 must stay unchanged until posix_spawn has
  // returned.
  for (std::string& arg : argv0) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // Reports failure by returning an error number, not through -1 and errno.
  const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return false;
  pid_ = pid;
  running_ = true;
  return true;
}

int ToolProcess::Wait(int timeoutMs) {
  if (!running_) return exitCode_;
  // Checks before it sleeps, so a timeout of 0 is a single look without a delay. A timeout of 12
  // checks at 0, 5, 10 and 15 ms of counted sleep, then gives -1.
  for (int waited = 0;; waited += kPollStepMs) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has now released the process id, which the system may give to another process;
      // clearing running_ keeps Signal and Kill from using it.
      running_ = false;
      // A death by signal is reported as shells do: SIGINT (2) gives 130, SIGTERM (15) gives 143.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    if (waited >= timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
  }
}

bool ToolProcess::Signal(int signalNumber) { return running_ && kill(pid_, signalNumber) == 0; }

void ToolProcess::Kill() {
  if (!running_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Collects the killed child, so it does not stay behind as a zombie.
  waitpid(pid_, &status, 0);
  running_ = false;
  exitCode_ = -1;
}

#endif

ToolResult RunTool(const std::vector<std::string>& args) {
  ToolProcess tool;
  ToolResult result;
  if (!tool.Start(args)) return result;
  result.exitCode = tool.Wait(kToolTimeoutMs);
  if (result.exitCode == -1) tool.Kill();
  result.out = tool.Out();
  result.err = tool.Err();
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // An empty line in the middle is kept, but a final line end adds none: "a\n\nb\n" gives "a", ""
  // and "b".
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace orvane::test
