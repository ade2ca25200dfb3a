// The one reading of the tools' command lines: a table of options per tool (or
// per command), each "--flag VALUE" or "--flag=VALUE", or a switch "--flag",
// and every other argument handed to the tool, which takes it as a positional
// argument or refuses it. The checks of the values, and their messages, are the
// tool's own.
#ifndef ORVANE_TOOLS_COMMON_COMMAND_LINE_H
#define ORVANE_TOOLS_COMMON_COMMAND_LINE_H

#include <cstddef>
#include <string>
#include <vector>

namespace orvane::cli {

// One option: its flag, and the check that stores the value it accepts (a
// switch's check gets an empty value) or sets error and returns false.
template <typename Options>
struct OptionRule {
  const char* flag;
  bool (*apply)(const std::string& value, Options& out, std::string& error);
  bool takesValue = true;  // false: a switch, which "--flag=VALUE" may not give a value
};

// The arguments after the program's name, taken from left to right.
class Arguments {
 public:
  Arguments(int argc, const char* const* argv) : args_(argv + 1, argv + argc) {}

  bool Done() const { return next_ >= args_.size(); }
  const std::string& Take() { return args_[next_++]; }
  // Whether any argument, taken or not, is flag or alias: --help and
  // --version answer wherever they stand.
  bool Has(const char* flag, const char* alias = nullptr) const;

 private:
  std::vector<std::string> args_;
  std::size_t next_ = 0;
};

// An argument as a flag: "--flag=VALUE" split at its first '='. Any other
// argument is its own name, without a value.
struct FlagArgument {
  std::string name;
  bool inlineValue = false;
  std::string value;
};
FlagArgument SplitFlag(const std::string& arg);

// The flag's value: its inline one, or the next argument. A switch takes none.
// False with error "FLAG needs a value" or "FLAG takes no value".
bool TakeValue(Arguments& args, const FlagArgument& flag, bool takesValue, std::string& value,
               std::string& error);

// The answer of a tool that takes no positional argument: false with error
// "unknown argument 'FLAG'" (the flag without any "=VALUE").
bool RefuseUnknown(const std::string& arg, std::string& error);

// Reads the rest of args against rules into out. An argument that is none of
// the rules' flags goes to other(arg, error), which takes it (a positional
// argument) or sets error and returns false.
template <typename Options, std::size_t kRules, typename Other>
bool ReadOptions(Arguments& args, const OptionRule<Options> (&rules)[kRules], Options& out,
                 Other other, std::string& error) {
  std::string value;
  while (!args.Done()) {
    const std::string arg = args.Take();
    const FlagArgument flag = SplitFlag(arg);
    const OptionRule<Options>* rule = nullptr;
    for (const OptionRule<Options>& candidate : rules) {
      if (flag.name == candidate.flag) rule = &candidate;
    }
    const bool ok = rule != nullptr ? TakeValue(args, flag, rule->takesValue, value, error) &&
                                          rule->apply(value, out, error)
                                    : other(arg, error);
    if (!ok) return false;
  }
  return true;
}

}  // namespace orvane::cli

#endif
