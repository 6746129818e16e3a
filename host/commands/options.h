// The command line of one command as a table: its options, each with the value it takes and
// where that goes, and its operands. Parsing stops at the first bad argument and names it with
// what it takes ("unknown option '--outptu'", "--scale takes a number from 1 to 8, not '9'").
#ifndef CORVALIN_HOST_COMMANDS_OPTIONS_H_
#define CORVALIN_HOST_COMMANDS_OPTIONS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

class OptionTable {
 public:
  // An option without a value.
  OptionTable& Flag(const std::string& name, bool* out);
  OptionTable& Flag(const std::string& name, std::function<void()> on);
  // An option with any text as its value; `value` names it in messages ("FILE.png").
  OptionTable& Text(const std::string& name, const std::string& value, std::string* out, bool allow_empty = true);
  // A whole decimal number from `low` to `high`.
  OptionTable& Number(const std::string& name, long low, long high, int* out);
  OptionTable& Number(const std::string& name, long low, long high, uint8_t* out);
  // One of `values`.
  OptionTable& Choice(const std::string& name, const std::vector<std::string>& values, std::string* out);
  // The arguments that are no options, in order, named for messages ("PROGRAM"); the first
  // `required` of them must be there.
  OptionTable& Operands(const std::vector<std::string>& names, size_t required, std::vector<std::string>* out);

  // Reads argv[first] to argv[argc - 1]. False at the first bad argument, with what is wrong
  // with it in `error`.
  bool Parse(int argc, char** argv, int first, std::string* error) const;

 private:
  struct Option {
    std::string name;
    std::string takes;  // what its value must be, for messages; empty: a flag
    std::function<bool(const std::string& value)> set;  // false: a value it does not take
  };
  std::vector<Option> options_;
  std::vector<std::string> operand_names_;
  size_t required_ = 0;
  std::vector<std::string>* operands_ = nullptr;
};

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_OPTIONS_H_
