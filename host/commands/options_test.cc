// The option table: every kind of bad argument is named with what it takes; good ones land
// where the table says.
#include "commands/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

// The defaults ('unset', 7) differ from anything the tests write, so a value that landed can be
// told from one left alone.
struct Parsed {
  bool flag = false;
  std::string text = "unset";
  std::string choice;
  int number = 0;
  uint8_t byte = 7;
  std::vector<std::string> operands;
};

bool ParseArgs(std::vector<std::string> args, Parsed* p, std::string* error) {
  OptionTable table;
  // --text and --dir both write p->text; only --dir refuses an empty value.
  table.Flag("--flag", &p->flag)
      .Text("--text", "FILE", &p->text)
      .Text("--dir", "DIR", &p->text, false)
      .Choice("--lang", {"en", "de", "fr"}, &p->choice)
      .Number("--scale", 1, 8, &p->number)
      .Number("--distance", 0, 255, &p->byte)
      .Operands({"A", "B"}, 1, &p->operands);
  // Parse starts at index 2, after the entries for the host and the command; the pointers point
  // into args, which lives until this call returns.
  std::vector<char*> argv = {const_cast<char*>("host"), const_cast<char*>("cmd")};
  for (std::string& a : args) argv.push_back(a.data());
  return table.Parse(static_cast<int>(argv.size()), argv.data(), 2, error);
}

TEST(OptionTable, ABadArgumentIsNamedWithWhatItTakes) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"a", "--outptu", "x"}, "unknown option '--outptu'"},
      {{"a", "-x"}, "unknown option '-x'"},
      {{"a", "--scale", "9"}, "--scale takes a number from 1 to 8, not '9'"},
      {{"a", "--scale", "0"}, "--scale takes a number from 1 to 8, not '0'"},
      {{"a", "--scale", "2x"}, "--scale takes a number from 1 to 8, not '2x'"},
      {{"a", "--scale", " 2"}, "--scale takes a number from 1 to 8, not ' 2'"},
      {{"a", "--scale", "99999999999999999999"}, "--scale takes a number from 1 to 8, not '99999999999999999999'"},
      {{"a", "--distance", "256"}, "--distance takes a number from 0 to 255, not '256'"},
      {{"a", "--distance", "-1"}, "--distance takes a number from 0 to 255, not '-1'"},
      {{"a", "--lang", "it"}, "--lang takes en, de or fr, not 'it'"},
      {{"a", "--text"}, "--text needs a value: FILE"},
      {{"a", "--dir", ""}, "--dir takes DIR, not ''"},
      {{"a", "b", "c"}, "unexpected argument 'c'"},
      {{}, "no A given"},
      {{"--flag"}, "no A given"},
      {{""}, "an empty argument where A was expected"},
  };
  for (const auto& c : cases) {
    Parsed p;
    std::string error;
    // Each case must fail and give exactly its message; the expected message is printed if the
    // call succeeds instead.
    EXPECT_FALSE(ParseArgs(c.args, &p, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(OptionTable, GoodArgumentsLandWhereTheTableSays) {
  Parsed p;
  std::string error;
  // '--text --flag' stores '--flag' as a value, the later '--text ""' overwrites it with the empty
  // string, and '-' is an operand because a lone dash is no option.
  ASSERT_TRUE(ParseArgs({"--scale", "8", "first", "--flag", "--lang", "de", "--distance", "0", "--text", "--flag",
                         "-", "--text", ""},
                        &p, &error))
      << error;
  // Set by the '--flag' after 'first', not by the one consumed as a value.
  EXPECT_TRUE(p.flag);
  EXPECT_EQ(p.number, 8);
  EXPECT_EQ(p.choice, "de");
  // 0 is the low end of --distance and replaces the default 7.
  EXPECT_EQ(p.byte, 0);
  EXPECT_EQ(p.text, "");  // the last one counts; a value may look like an option
  EXPECT_EQ(p.operands, (std::vector<std::string>{"first", "-"}));
}

}  // namespace
}  // namespace host
