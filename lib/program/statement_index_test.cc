#include "program/statement_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "program/program_text.h"
#include "util/key_files.h"

namespace corvalin {
namespace {

std::string RepeatStatement(int number, int value, const std::string& comment) {
  return "$W" + ZeroPadded(number, 2) + "=" + ZeroPadded(value, 2) + ";  {" + comment + "}";
}

// Text drawn from the characters the plain search reacts to.
std::string Noise(std::mt19937& random, size_t length) {
  static const std::string kParts[] = {"$", "W", "$W", "$W1", "$W12=", "0", "1", "2", "=", ";", "{", "}",
                                       "(", ")", "[", "]", " ", "  ", "\r\n", "\n", "x", "A", "$W;", "&W();",
                                       "$$W1=;", ";W", "W12=", ";2=", "$W12=3;4;"};
  std::string s;
  while (s.size() < length) s += kParts[random() % std::size(kParts)];
  return s;
}

// Every edit on the index gives the text the plain search gives, on texts and comments made of
// the characters it reacts to, with registers whose digits begin one another's ("$W12" finds
// "$W120=" too) and registers that come again.
TEST(StatementIndexTest, GivesThePlainSearchsTextOnAnyText) {
  const int kNumbers[] = {1, 2, 3, 12, 120, 121, 1200, 5, 50, 500, 9, 99, 999, 65535, 6553};
  int edits = 0;
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    std::mt19937 random(seed);
    std::string plain = seed % 5 == 0 ? std::string() : Noise(random, random() % 120);
    if (seed % 3 == 0) plain += "\r\n$W;\r\n&INIT();\r\n";
    StatementIndex index(plain);
    ASSERT_EQ(index.Text(), plain) << seed;
    const int steps = 1 + static_cast<int>(random() % 40);
    for (int step = 0; step < steps; ++step) {
      const int number = kNumbers[random() % std::size(kNumbers)];
      const std::string comment = random() % 3 == 0 ? Noise(random, random() % 9) : "c" + std::to_string(step);
      const std::string statement = RepeatStatement(number, static_cast<int>(random() % 120), comment);
      ASSERT_TRUE(StatementIndex::IsRepeatStatement(statement)) << statement;
      EditStatementIn(&plain, statement, "$W", '=', true);
      index.SetRepeatStatement(statement);
      ASSERT_EQ(index.Text(), plain) << "seed " << seed << ", step " << step << ": " << statement;
      ++edits;
    }
  }
  EXPECT_GT(edits, 25000);
}

// The cases the pieces cannot follow on their own, and the ones where a removal runs over many
// pieces: each gives the plain search's text.
TEST(StatementIndexTest, RemovalsThatJoinOrRunOverPieces) {
  const struct {
    const char* text;
    int number;
    const char* comment;
  } kCases[] = {
      {"A$$W12=1;W12=2;\r\n$W;\r\n", 12, "x"},        // '$' and 'W' meet: a new "$W12" before the first
      {"$W1$W12=5;2=7;\r\n$W;", 12, "x"},              // "$W1" and "2" make "$W12"
      {"$W12=1;  {a {b}\r\n$W3=4;  {c}}\r\n$W;", 12, "x"},  // the comment ends in a later piece
      {"$W12=1;  {a {\r\n$W3=4;  {c}\r\n$W;", 12, "x"},     // it never ends: to the end of its line
      {"$W12=(1;\r\n$W3=4;\r\n$W5=)6;\r\nZ", 12, "x"},     // the ';' outside brackets is pieces later
      {"$W12=(1\r\n$W3=(4\r\n", 12, "x"},                  // none at all: to the end of the key's line
      {"$W12=1;  {x}  $W12=2;  {y}$W120=3;\r\n$W;", 12, "z"},  // every occurrence, in order
      {"no statement at all", 7, "c"},
      {"", 7, "c"},
  };
  for (const auto& c : kCases) {
    std::string plain = c.text;
    StatementIndex index(plain);
    for (int round = 0; round < 3; ++round) {
      const std::string statement = RepeatStatement(c.number, round, round == 1 ? "$W12=9;W" : c.comment);
      EditStatementIn(&plain, statement, "$W", '=', true);
      index.SetRepeatStatement(statement);
      EXPECT_EQ(index.Text(), plain) << c.text << ", round " << round;
    }
  }
}

// Only the statements AddRepeatStatement makes take the index.
TEST(StatementIndexTest, KnowsTheStatementsItTakes) {
  EXPECT_TRUE(StatementIndex::IsRepeatStatement("$W05=07;  {x}"));
  EXPECT_TRUE(StatementIndex::IsRepeatStatement("$W65535=00;  {}"));
  for (const char* s : {"$W=07;  {x}", "$W05=;  {x}", "$W05=07; {x}", "$W05=07;  {x", "$WA=07;  {x}",
                        " $W05=07;  {x}", "$W05=0-5;  {x}", "$TZ=080;"}) {
    EXPECT_FALSE(StatementIndex::IsRepeatStatement(s)) << s;
  }
}

// Thousands of needle sections over a template, and the same registers again with other
// values, as a long job and a fuzzed one send them: the same text as the plain search.
TEST(StatementIndexTest, ManySectionsAndRegistersAgain) {
  const std::string start = "A;\r\n$W;\r\n$W05=03;  {template}\r\n&W();\r\n$Y=11;\r\n&INIT();\r\n";
  std::string plain = start;
  StatementIndex index(start);
  for (int n = 1; n <= 3000; ++n) {
    const std::string s = RepeatStatement(n, n % 100, n % 7 == 0 ? "a{b" : n % 11 == 0 ? "}x" : "S" + std::to_string(n));
    EditStatementIn(&plain, s, "$W", '=', true);
    index.SetRepeatStatement(s);
  }
  ASSERT_EQ(index.Text(), plain);
  for (int n = 1; n <= 600; ++n) {
    const std::string s = RepeatStatement((n * 37) % 3000 + 1, 7, n % 5 == 0 ? "(" : "again");
    EditStatementIn(&plain, s, "$W", '=', true);
    index.SetRepeatStatement(s);
  }
  EXPECT_EQ(index.Text(), plain);
}

}  // namespace
}  // namespace corvalin
