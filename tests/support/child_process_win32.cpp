// Peers under Wine: CreateProcess, a named event for "ready" and one for
// "let go".
#include <windows.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace orvane::test {

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

std::string SelfPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

namespace {

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool ChildProcess::LetGo() {
  return running_ && letGoEvent_ != nullptr && SetEvent(letGoEvent_) != 0;
}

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

}  // namespace orvane::test
