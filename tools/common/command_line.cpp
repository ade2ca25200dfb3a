#include "tools/common/command_line.h"

namespace orvane::cli {

bool Arguments::Has(const char* flag, const char* alias) const {
  for (const std::string& arg : args_) {
    if (arg == flag || (alias != nullptr && arg == alias)) return true;
  }
  return false;
}

FlagArgument SplitFlag(const std::string& arg) {
  const std::size_t equals = arg.find('=');
  if (arg.rfind("--", 0) != 0 || equals == std::string::npos) return {arg, false, {}};
  return {arg.substr(0, equals), true, arg.substr(equals + 1)};
}

bool RefuseUnknown(const std::string& arg, std::string& error) {
  error = "unknown argument '" + SplitFlag(arg).name + "'";
  return false;
}

bool TakeValue(Arguments& args, const FlagArgument& flag, bool takesValue, std::string& value,
               std::string& error) {
  value.clear();
  if (!takesValue) {
    if (!flag.inlineValue) return true;
    error = flag.name + " takes no value";
    return false;
  }
  if (flag.inlineValue) {
    value = flag.value;
    return true;
  }
  if (args.Done()) {
    error = flag.name + " needs a value";
    return false;
  }
  value = args.Take();
  return true;
}

}  // namespace orvane::cli
