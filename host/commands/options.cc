/*
 * Turns a command's arguments into stored values through a table built by chained calls. Each
 * Flag, Text, Number or Choice call appends an Option whose set closure checks a value and writes
 * it through the caller's pointer, and Operands records where plain arguments go. Parse walks argv
 * once: it matches each dash-led argument against the table, hands the following argument to
 * options that take a value, and collects the rest as operands. The output pointers must stay
 * valid until Parse returns, since the closures hold them.
 */
#include "commands/options.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace host {
namespace {

// Accepts only a plain decimal in [low, high]. A leading space or plus is refused before strtol,
// which would skip or accept them. errno catches overflow ('99999999999999999999'), end == start
// catches no digits ('-'), and *end catches trailing text ('2x').
bool WholeNumber(const std::string& text, long low, long high, long* out) {
  if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || end == text.c_str() || v < low || v > high) return false;
  *out = v;
  return true;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

OptionTable& OptionTable::Flag(const std::string& name, bool* out) {
  // The bool form is the callback form that sets *out to true; nothing here sets it back to false.
  return Flag(name, [out] { *out = true; });
}

OptionTable& OptionTable::Flag(const std::string& name, std::function<void()> on) {
  options_.push_back(Option{name, "", [on = std::move(on)](const std::string&) {
                              on();
                              return true;
                            }});
  return *this;
}

OptionTable& OptionTable::Text(const std::string& name, const std::string& value, std::string* out,
                               bool allow_empty) {
  // The value name becomes takes, and Parse treats an option with an empty takes as a flag, so the
  // name must not be empty for the option to read a value.
  options_.push_back(Option{name, value, [out, allow_empty](const std::string& v) {
                              if (v.empty() && !allow_empty) return false;
                              *out = v;
                              return true;
                            }});
  return *this;
}

OptionTable& OptionTable::Number(const std::string& name, long low, long high, int* out) {
  options_.push_back(Option{name, "a number from " + std::to_string(low) + " to " + std::to_string(high),
                            [=](const std::string& v) {
                              long n = 0;
                              if (!WholeNumber(v, low, high, &n)) return false;
                              *out = static_cast<int>(n);
                              return true;
                            }});
  return *this;
}

OptionTable& OptionTable::Number(const std::string& name, long low, long high, uint8_t* out) {
  options_.push_back(Option{name, "a number from " + std::to_string(low) + " to " + std::to_string(high),
                            [=](const std::string& v) {
                              long n = 0;
                              if (!WholeNumber(v, low, high, &n)) return false;
                              *out = static_cast<uint8_t>(n);
                              return true;
                            }});
  return *this;
}

OptionTable& OptionTable::Choice(const std::string& name, const std::vector<std::string>& values, std::string* out) {
  std::string takes;
  for (size_t i = 0; i < values.size(); ++i) {
    // Joins the values for messages: {"en", "de", "fr"} gives "en, de or fr", with nothing before
    // the first, " or " before the last and ", " between the others.
    takes += i == 0 ? "" : i + 1 == values.size() ? " or " : ", ";
    takes += values[i];
  }
  options_.push_back(Option{name, takes, [values, out](const std::string& v) {
                              for (const std::string& allowed : values) {
                                if (v == allowed) {
                                  *out = v;
                                  return true;
                                }
                              }
                              return false;
                            }});
  return *this;
}

OptionTable& OptionTable::Operands(const std::vector<std::string>& names, size_t required,
                                   std::vector<std::string>* out) {
  operand_names_ = names;
  required_ = required;
  operands_ = out;
  return *this;
}

bool OptionTable::Parse(int argc, char** argv, int first, std::string* error) const {
  std::vector<std::string> operands;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only arguments of two or more characters starting with '-' are options, so a lone '-' is an
    // operand.
    if (arg.size() > 1 && arg[0] == '-') {
      const Option* option = nullptr;
      // Every option is compared, so if two share a name, the last one added is used.
      for (const Option& o : options_) {
        if (o.name == arg) option = &o;
      }
      if (option == nullptr) {
        *error = "unknown option " + Quoted(arg);
        return false;
      }
      if (option->takes.empty()) {
        option->set("");
        continue;
      }
      if (i + 1 >= argc) {
        *error = arg + " needs a value: " + option->takes;
        return false;
      }
      // The next argument is taken as the value whatever it looks like, so '--text --flag' stores
      // '--flag'.
      const std::string value = argv[++i];
      if (!option->set(value)) {
        *error = arg + " takes " + option->takes + ", not " + Quoted(value);
        return false;
      }
      continue;
    }
    if (arg.empty()) {
      *error = "an empty argument where " +
               (operands.size() < operand_names_.size() ? operand_names_[operands.size()] : std::string("none")) +
               " was expected";
      return false;
    }
    if (operands.size() >= operand_names_.size()) {
      *error = "unexpected argument " + Quoted(arg);
      return false;
    }
    operands.push_back(arg);
  }
  // A missing operand is named by the first absent one, so required must not exceed the number of
  // names.
  if (operands.size() < required_) {
    *error = "no " + operand_names_[operands.size()] + " given";
    return false;
  }
  // Operands are stored only after the whole line passes, while option values may already have
  // been written when Parse fails.
  if (operands_ != nullptr) *operands_ = std::move(operands);
  return true;
}

}  // namespace host
