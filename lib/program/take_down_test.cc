/*
 * Tests take-down texts end to end: each case parses with one machine family, writes with one
 * parameter family and compares the whole statement. Further tests cover the needle range of the
 * 'R' mark and texts too short or garbled for their layout.
 */
#include "program/take_down.h"

#include <gtest/gtest.h>

namespace corvalin {
namespace {

// machine_family picks the parser and param_family the writer; slot 0 writes definition 1.
struct Case {
  uint8_t machine_family;
  uint8_t param_family;
  uint8_t slot;
  bool with_comb;
  const char* text;
  const char* statement;
};

class TakeDownStatements : public ::testing::TestWithParam<Case> {};

TEST_P(TakeDownStatements, TextBecomesStatement) {
  const Case& c = GetParam();
  // The model width of 600 matters only to the 'R' mark, whose range it fills.
  const TakeDownParts parts = ParseTakeDown(c.machine_family, c.text, 600);
  EXPECT_EQ(TakeDownStatement(c.param_family, c.slot, parts, c.with_comb), c.statement);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TakeDownStatements,
    ::testing::Values(
        Case{2, 2, 0, true, "WA:050%*R WO:030% Comb: 005 +03",
             "&WA1(WA=+050,V,R; WO=+030; Ka=+05; PbKa=+03;);"},
        Case{2, 2, 0, true, "WA:050%*R WO:-10% Comb: 005 +03",
             "&WA1(WA=+050,V,R; WO=; PR=-30; Ka=+05; PbKa=+03;);"},
        // C is not reset in this form: its value stays 0 and is written.
        Case{2, 2, 0, true, "WA:050% WO:030% Comb: +03", "&WA1(WA=+050; WO=+030; Ka=+00; PbKa=+03;);"},
        Case{2, 2, 4, false, "WA:050%*R WO:030% Comb: 005 +03", "&WA5(WA=+050,V,R; WO=+030;);"},
        Case{3, 3, 1, true, "WA: 120 * +005 O<>O WO: +010 C: Rand",
             "$A_2=120, Pulse+05,*,Press O<>O, HELP+10;   {Rand}"},
        Case{3, 3, 0, true, "WA: MIN 0012 100 005 MAX 0480 120 007",
             "$A_1= Min_Needle0012, Min100, Min_Pulse005, Max_Needle0480, Max120, Max_Pulse007;"},
        Case{3, 3, 0, true, "WA: 100 Comb: +04", "$A_1=100;\r\n  $K_1=Pulse+04;"},
        Case{3, 3, 0, false, "WA: 100 Comb: +04", "$A_1=100;"},
        Case{3, 3, 0, true, "WA: 100 O><O WO: O><O", "$A_1=100,Press O><O, Help_Press O><O;"},
        // The two marks are tested one after the other: a second mark overrides the first.
        Case{3, 3, 0, false, "WA: 100 O<>O O><O", "$A_1=100,Press O><O;"},
        Case{3, 2, 0, true, "WA: 100", "&WA1(WA=+100;);"},
        Case{3, 4, 0, true, "WA: 100", ""},
        // Unparsed texts leave all-zero parts, and zeros are values.
        Case{1, 3, 0, true, "WA: 100", "$A_1=000, Pulse+00, HELP+00, Help_Press+00;"}));

TEST(TakeDown, RMarkTakesTheModelWidth) {
  // Width 7 is below 10, so both ends of the range are 7. Width 400 keeps the minimum at 10.
  TakeDownParts p = ParseTakeDown(2, "WA:050%R WO:030%", 7);
  EXPECT_EQ(p.Main.Mode, 1);
  EXPECT_EQ(p.Main.Value1, 2);
  EXPECT_EQ(p.Main.MaxNeedle, 7);
  EXPECT_EQ(p.Main.MinNeedle, 7);
  p = ParseTakeDown(2, "WA:050%R WO:030%", 400);
  EXPECT_EQ(p.Main.MinNeedle, 10);
}

TEST(TakeDown, FieldsWithoutNumbersCountAsNotGiven) {
  // Garbage and texts shorter than their layout must neither crash nor read past the text.
  for (const char* text : {"", "WA", "WA:", "WA: x?z * +q", "WA: MIN", "WA: MAX 12", "WA:abc%*R",
                           "Comb: ", "WA: 1 WO: *", "xxxxxxxxxxxxxxxxxxxxxxxxx"}) {
    // Every text runs through both families, including slot 18. This loop checks only that nothing
    // crashes.
    for (uint8_t family : {2, 3}) {
      const TakeDownParts p = ParseTakeDown(family, text, 100);
      (void)TakeDownStatement(family, 18, p, true);
    }
  }
  // Characters 5 to 7 read "x?z", so the value is not given while the part stays present.
  const TakeDownParts p = ParseTakeDown(3, "WA: x?z", 100);
  EXPECT_EQ(p.Main.Present, 1);
  EXPECT_EQ(p.Main.Value2, 127);
  // Nothing before '%' is a number, so Value2 stays not given.
  const TakeDownParts q = ParseTakeDown(2, "WA:abc%", 100);
  EXPECT_EQ(q.Main.Value2, 127);
}

}  // namespace
}  // namespace corvalin
