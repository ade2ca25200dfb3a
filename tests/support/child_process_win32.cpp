// Peers under Wine: CreateProcess, a named event for "ready" and one for
// "let go".
#include <windows.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace orvane::test {

// Null marks a handle that is not held: a started program has only process, an action all three.
struct ChildProcess::Native {
  HANDLE process = nullptr;
  HANDLE readyEvent = nullptr;
  HANDLE letGoEvent = nullptr;

  // Nulls each handle as it closes it, so the deleter can call this again after Ended has.
  void Close() {
    for (HANDLE* handle : {&process, &readyEvent, &letGoEvent}) {
      if (*handle != nullptr) CloseHandle(*handle);
      *handle = nullptr;
    }
  }

  // Takes over readyEvent, closing it when the program does not start.
  bool Launch(const std::string& program, const std::vector<std::string>& args, HANDLE ready,
              const std::string& outPath, const std::string& errPath);
};

ChildProcess::Native* ChildProcess::NewNative() { return new Native; }

void ChildProcess::NativeDeleter::operator()(Native* native) const {
  native->Close();
  delete native;
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

std::string SelfPath() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A failed call returns length 0, which gives an empty path.
  return std::string(path, length);
}

namespace {

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool ChildProcess::Native::Launch(const std::string& program, const std::vector<std::string>& args,
                                  HANDLE ready, const std::string& outPath,
                                  const std::string& errPath) {
  std::string commandLine = "\"" + BesideTest(program) + "\"";
  // Each argument is quoted so that spaces do not split it: post and a b become "post" "a b".
  for (const std::string& arg : args) commandLine += " \"" + arg + "\"";
  // CreateProcessA takes a non-const command line, so it gets a writable copy ending in NUL.
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  const bool capture = !outPath.empty();
  HANDLE streams[] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  if (capture) {
    streams[0] = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    streams[1] = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    streams[2] = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams[0];
    startup.hStdOutput = streams[1];
    startup.hStdError = streams[2];
  }
  PROCESS_INFORMATION info{};
  const bool streamsOpen =
      !capture || (streams[1] != INVALID_HANDLE_VALUE && streams[2] != INVALID_HANDLE_VALUE);
  // Handles are inherited only when capturing. With no application name given, the quoted path at
  // the start of the command line names the executable.
  const bool started = streamsOpen && CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr,
                                                     capture, 0, nullptr, nullptr, &startup, &info);
  // A started child has its own copies, so the parent's are closed whether or not the start
  // succeeded.
  for (HANDLE stream : streams) {
    if (stream != INVALID_HANDLE_VALUE) CloseHandle(stream);
  }
  if (!started) {
    if (ready != nullptr) CloseHandle(ready);
    return false;
  }
  // The process handle stays open, for waiting, killing and reading the exit code.
  CloseHandle(info.hThread);
  process = info.hProcess;
  readyEvent = ready;
  return true;
}

// Readiness travels through a named event: under Wine a line written to an
// inherited pipe did not reach the parent before the child ended.
bool ChildProcess::StartAction(const std::vector<std::string>& args) {
  if (running_) return false;
  const std::string eventName = UniqueName("orvane-ready");
  // Manual reset, at first unset: once set it stays so, and WaitReady succeeds however often it is
  // called.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  if (ready == nullptr) return false;
  // Named after the ready event, so the child needs to be passed one name only.
  HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, LetGoEventName(eventName).c_str());
  if (letGo == nullptr) {
    CloseHandle(ready);
    return false;
  }
  std::vector<std::string> withEvent = {kReadyEventOption, eventName};
  withEvent.insert(withEvent.end(), args.begin(), args.end());
  // Launch has closed ready on failure, so only letGo is left to close.
  if (!native_->Launch(peerExecutable_, withEvent, ready, outPath_, errPath_)) {
    CloseHandle(letGo);
    return false;
  }
  native_->letGoEvent = letGo;
  running_ = true;
  return true;
}

bool ChildProcess::LetGo() {
  return running_ && native_->letGoEvent != nullptr && SetEvent(native_->letGoEvent) != 0;
}

bool ChildProcess::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  if (running_) return false;
  running_ = native_->Launch(program, args, nullptr, outPath_, errPath_);
  return running_;
}

bool ChildProcess::WaitReady(int timeoutMs) {
  if (!running_ || native_->readyEvent == nullptr) return false;
  // Watches the event alone: a child that ends before setting it uses up the whole timeout.
  return WaitForSingleObject(native_->readyEvent, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

void ChildProcess::Ended(int exitCode) {
  native_->Close();
  running_ = false;
  exitCode_ = exitCode;
}

int ChildProcess::Wait(int timeoutMs) {
  if (!running_) return exitCode_;
  if (WaitForSingleObject(native_->process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  // Read before Ended, which closes the process handle.
  GetExitCodeProcess(native_->process, &code);
  Ended(static_cast<int>(code));
  return exitCode_;
}

bool ChildProcess::Signal(int) { return false; }

void ChildProcess::Kill() {
  if (!running_) return;
  TerminateProcess(native_->process, 9);
  // TerminateProcess does not wait for the end, and the destructor removes the capture files right
  // after Kill. The exit code kept is -1, not the 9 passed above.
  WaitForSingleObject(native_->process, INFINITE);
  Ended(-1);
}

}  // namespace orvane::test
