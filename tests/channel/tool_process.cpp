/*
 * Starts the tool through ChildProcess, by file name on Windows and by its build path elsewhere,
 * and gathers its exit code and output for the tests.
 */
#include "tests/channel/tool_process.h"

#include <sstream>

namespace orvane::test {

bool ToolProcess::Start(const std::vector<std::string>& args) {
#ifdef _WIN32
  return process_.StartProgram("orvane-channel.exe", args);
#else
  return process_.StartProgram(ORVANE_CHANNEL_TOOL, args);
#endif
}

ToolResult RunTool(const std::vector<std::string>& args) {
  ToolProcess tool;
  ToolResult result;
  if (!tool.Start(args)) return result;
  result.exitCode = tool.Wait(kToolTimeoutMs);
  // -1 also stands for a timeout, so the tool is stopped before its output is read.
  if (result.exitCode == -1) tool.Kill();
  result.out = tool.Out();
  result.err = tool.Err();
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace orvane::test
