/*
 * Tests for the statement editing of the program text. One table of EditStatementIn cases gives
 * the text, statement, anchor, separator and insert flag together with the exact result. Separate
 * tests cover a removal that forms a new occurrence, texts beyond 64K, the Library wrapper and the
 * path stems. A fixture checks AddRepeatStatement and resets the families, the register counter
 * and the program text before each use.
 */
#include "program/program_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/library.h"

namespace corvalin {
namespace {

// `name` labels a failed case. `expected` is the whole text after one call.
struct EditCase {
  const char* name;
  std::string text;
  std::string statement;
  std::string anchor;
  char separator;
  bool insert;
  std::string expected;
};

// One worked case is "leading blank, present": the key "$W05=" is found after the blank, and
// "$W05=2;" is removed. " $W05=12;" then goes in at that spot, so the old blank and the
// statement's own blank give two blanks.
TEST(EditStatementTest, Cases) {
  const std::vector<EditCase> cases = {
      {"absent statement goes on its own line in front of the anchor", "A;\r\n$W\r\n", "$TZ=080;",
       "$W", '=', true, "A;\r\n$TZ=080;\r\n$W\r\n"},
      {"present statement and its comment are replaced in place", "$TZ=070; {old}\r\n$W",
       "$TZ=080;", "$W", '=', true, "$TZ=080;\r\n$W"},
      {"every copy is removed, with its comment", "$Y=11; {a}\r\nX;\r\n$Y=11;\r\n", "$Y=11;", "",
       '=', false, "\r\nX;\r\n\r\n"},
      {"inner ';' in round brackets", "A;\r\n&WA1(WA=+050,V; WO=+030;);  {x}\r\n&INIT",
       "&WA1(WA=+060,V;);", "&INIT", '(', false, "A;\r\n\r\n&INIT"},
      {"inner ';' in square brackets", "$K=[1;2]; B;", "$K=3;", "", '=', true, "$K=3; B;"},
      {"plain search: $A_1 also finds $A_10", "$A_10=5;\r\n$V", "$A_1=7;", "$V", '=', true,
       "$A_1=7;\r\n$V"},
      {"leading blank: the key includes the '='", "$W050=1;\r\n$Y", " $W05=12;", "$Y", '=', true,
       "$W050=1;\r\n $W05=12;\r\n$Y"},
      {"leading blank, present: replaced at the key", "X;\r\n $W05=2;\r\n$Y", " $W05=12;", "$Y",
       '=', true, "X;\r\n  $W05=12;\r\n$Y"},
      {"empty comment removed", "$Y=1;{}\r\nZ", "$Y=2;", "", '=', false, "\r\nZ"},
      {"nested comment removed whole", "$Y=1;  {a {b} c} tail", "$Y=2;", "", '=', true,
       "$Y=2; tail"},
      {"blanks without a comment stay", "$Y=1;   X;", "$Y=2;", "", '=', true, "$Y=2;   X;"},
      {"comment on the next line is not the statement's", "$Y=1;\r\n{c}", "$Y=2;", "", '=', true,
       "$Y=2;\r\n{c}"},
      {"absent anchor inserts at the very beginning", "A;\r\nB;", "$TZ=1;", "$W", '=', true,
       "$TZ=1;\r\nA;\r\nB;"},
      {"empty anchor inserts at the very beginning", "A;", "$TZ=1;", "", '=', true,
       "$TZ=1;\r\nA;"},
      {"absent key, insert clear: nothing changes", "A;\r\n$W", "$TZ=1;", "$W", '=', false,
       "A;\r\n$W"},
      {"first occurrence keeps the place, later copies go", "A $X=1; B $X=2; C", "$X=3;", "", '=',
       true, "A $X=3; B  C"},
      {"statement with a trailing comment", "$Name=0; {old}\r\n$W", "$Name=0; {Test}", "$W", '=',
       true, "$Name=0; {Test}\r\n$W"},
      {"empty text", "", "$TZ=1;", "$W", '=', true, "$TZ=1;\r\n"},
      {"without separator the key is empty: never found", "$TZ;\r\n$W", "$TZ;", "$W", '=', true,
       "$TZ;\r\n$TZ;\r\n$W"},
      {"control characters around the statement are trimmed for the key", "$Q=1;\r\n$W",
       "\t$Q=2;\r\n", "$W", '=', true, "\t$Q=2;\r\n\r\n$W"},
      // Malformed texts: the occurrence ends with its line.
      {"missing ';' ends with the line", "$TZ=070\r\n$W\r\n", "$TZ=080;", "$W", '=', true,
       "$TZ=080;\r\n$W\r\n"},
      {"unbalanced bracket ends with the line", "$TZ=(1;\r\n$W=2;\r\n", "$TZ=3;", "", '=', true,
       "$TZ=3;\r\n$W=2;\r\n"},
      {"missing ';' at the end of the text", "A;\r\n$TZ=070", "$TZ=080;", "", '=', true,
       "A;\r\n$TZ=080;"},
      {"unclosed comment ends with the line", "$Y=1; {open\r\n$W\r\n", "$Y=2;", "", '=', true,
       "$Y=2;\r\n$W\r\n"},
      {"unclosed comment at the end of the text", "$Y=1; {open {x}", "$Y=2;", "", '=', false, ""},
  };
  for (const EditCase& c : cases) {
    std::string text = c.text;
    EditStatementIn(&text, c.statement, c.anchor, c.separator, c.insert);
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

// The key "$TZ=" is first found at 2. Removing "$TZ=1;" joins "$T" and "Z=2;" into "$TZ=2;" at 0,
// which is removed too and leaves an empty text. The insert position 2 is then clamped to 0.
TEST(EditStatementTest, RemovalJoiningTextBeforeTheFirstPositionStaysInside) {
  // Removing the first "$TZ" statement forms a second one that starts before it.
  std::string text = "$T$TZ=1;Z=2;";
  EditStatementIn(&text, "$TZ=9;", "", '=', true);
  EXPECT_EQ(text, "$TZ=9;");
}

// 70000 blanks plus CR LF put the first statement at 70002, an offset beyond 16 bits. The
// replacement must land at that same offset.
TEST(EditStatementTest, WorksOnTextsLongerThan64K) {
  std::string text = std::string(70000, ' ') + "\r\n$TZ=1; {c}\r\n" + std::string(70000, 'x') + "\r\n$W\r\n";
  EditStatementIn(&text, "$TZ=2;", "$W", '=', true);
  EXPECT_EQ(text.find("$TZ=1;"), std::string::npos);
  EXPECT_EQ(text.find("$TZ=2;"), 70002u);
  EditStatementIn(&text, "$NP01=3;", "$W", '=', true);
  EXPECT_EQ(text.substr(text.size() - 14), "$NP01=3;\r\n$W\r\n");
}

TEST(EditStatementTest, EditsTheProgramTextOfTheLibrary) {
  Library lib;
  lib.job.Texts.D45Text = "A;\r\n$W\r\n";
  EditStatement(lib, "$TZ=080;", "$W", '=', true);
  EXPECT_EQ(lib.job.Texts.D45Text, "A;\r\n$TZ=080;\r\n$W\r\n");
}

// The stems always drop three or four characters, whatever the extension. A path shorter than that
// gives an empty stem.
TEST(ProgramFilesTest, StemsAndNames) {
  EXPECT_EQ(LongStem("C:\\PRG\\MUSTER.ABC"), "C:\\PRG\\MUSTER.");
  EXPECT_EQ(ShortStem("C:\\PRG\\MUSTER.ABC"), "C:\\PRG\\MUSTER");
  EXPECT_EQ(WorkingParamFilePath("C:\\PRG\\MUSTER.IDX"), "C:\\PRG\\MUSTER.D10");
  EXPECT_EQ(ProgramFilePath("C:\\PRG\\MUSTER.IDX"), "C:\\PRG\\MUSTER.D45");
  EXPECT_EQ(ProgramFilePath("M.TIFF"), "M.TD45");  // always three characters go
  EXPECT_EQ(LongStem("AB"), "");
  EXPECT_EQ(ShortStem("ABC"), "");
}

class AddRepeatStatementTest : public ::testing::Test {
 protected:
  // SetProgramText also drops any statement index left from an earlier Start, so each loop pass
  // begins from the same text.
  void Start(uint8_t design_family, uint8_t set_family) {
    lib_.job.Settings.MachineFamily = design_family;
    lib_.job.Settings.ParamFileFamily = set_family;
    lib_.job.Texts.NextWRegister = 1;
    SetProgramText(lib_, "A;\r\n$W;\r\n");
  }
  Library lib_;
};

// For kind 0 the `number` argument is ignored. Registers 1, 2 and 3 are taken from the counter,
// which ends at 4. Each new statement starts with "$W", so it becomes the anchor for the next one.
TEST_F(AddRepeatStatementTest, NeedleSectionsTakeSuccessiveRegisters) {
  Start(2, 3);
  AddRepeatStatement(lib_, 0, 4, 7, "Links");
  AddRepeatStatement(lib_, 0, 9, 8, "Mitte");
  AddRepeatStatement(lib_, 0, 1, 5, "Rand");
  // Each new register lands in front of the first "$W" text, which is the previous register.
  EXPECT_EQ(ProgramText(lib_),
            "A;\r\n$W03=05;  {Rand}\r\n$W02=08;  {Mitte}\r\n$W01=07;  {Links}\r\n$W;\r\n");
  EXPECT_EQ(lib_.job.Texts.NextWRegister, 4);
}

// The second call with register 12 replaces value and comment in place. Register 0 writes nothing,
// and 123 is written in full as "$W123". Kind 1 never moves the counter.
TEST_F(AddRepeatStatementTest, RepeatSectionUsesItsNumberAndReplaces) {
  Start(1, 1);
  AddRepeatStatement(lib_, 1, 12, 40, "Muster");
  AddRepeatStatement(lib_, 1, 12, 41, "Muster 2");
  AddRepeatStatement(lib_, 1, 0, 41, "none");   // register 0: nothing
  AddRepeatStatement(lib_, 1, 123, 5, "wide");  // three digits are not cut
  EXPECT_EQ(ProgramText(lib_), "A;\r\n$W123=05;  {wide}\r\n$W12=41;  {Muster 2}\r\n$W;\r\n");
  EXPECT_EQ(lib_.job.Texts.NextWRegister, 1);
}

// Each pair has a family outside 1 to 3 on one side, so neither kind writes anything or takes a
// register.
TEST_F(AddRepeatStatementTest, OnlyForTheMakersOwnFamilies) {
  for (auto [design, set] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}, {4, 2}, {1, 5}, {3, 0}}) {
    Start(design, set);
    AddRepeatStatement(lib_, 0, 1, 5, "Rand");
    AddRepeatStatement(lib_, 1, 2, 5, "Rand");
    EXPECT_EQ(ProgramText(lib_), "A;\r\n$W;\r\n") << int(design) << "/" << int(set);
    EXPECT_EQ(lib_.job.Texts.NextWRegister, 1);
  }
}

}  // namespace
}  // namespace corvalin
