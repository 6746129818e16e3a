/*
 * Tests for the job-start edits. ApplyStartStatements runs on one template program for many pairs
 * of design and set families, and the whole resulting text is compared. A fixture loads speed and
 * density tables from one-line parameter texts, with RegistersOf building the expected arrays
 * padded with 65535.
 */
#include "program/start_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/library.h"

namespace corvalin {
namespace {

// The template holds every statement the family branches touch, and most carry the keys that the
// branches remove or replace.
const char kTemplate[] =
    "$TZ=100; {speed}\r\n"
    "$Kopp=2;\r\n"
    "$W;\r\n"
    "&W();\r\n"
    "$Y=11; {yarn}\r\n"
    "$A_2=11;\r\n"
    "$A_02=11;\r\n"
    "$A_19=11;\r\n"
    "$A_1=5;\r\n"
    "$FF_COLOR;\r\n";

struct StartCase {
  uint8_t design;
  uint8_t set;
  uint16_t kopp;
  std::string expected;
};

TEST(ApplyStartStatementsTest, FamilyCombinations) {
  // Each removed statement leaves its CR LF behind, giving the four empty lines. "$TZ=80;"
  // replaces the old speed statement together with its comment.
  const std::string family23 =
      "$TZ=80;\r\n"
      "$Kopp=2;\r\n"
      "$W;\r\n"
      "$WA=30;\r\n"
      "&W();\r\n"
      "\r\n\r\n\r\n\r\n"
      "$A_1=5;\r\n"
      "$FF_COLOR;\r\n";
  // The three new statements go in front of "$W" in call order, so they end up in that order.
  const std::string family3_kopp0 =
      "$TZ=80;\r\n"
      "$Kopp=2;\r\n"  // a template "$Kopp=" stays when the job gives none
      "$TZ_U=81;\r\n"
      "$TZ_N=82;\r\n"
      "$Name=0; {Test}\r\n"
      "$W;\r\n"
      "$WA=30;\r\n"
      "&W();\r\n"
      "\r\n\r\n\r\n\r\n"
      "$A_1=5;\r\n"
      "$FF_COLOR;\r\n";
  std::string family3_kopp7 = family3_kopp0;
  family3_kopp7.replace(family3_kopp7.find("$Kopp=2;"), 8, "$Kopp=7;");
  // "$Y=15;" removes "$Y=11; {yarn}" because both share the key "$Y=". The "$A_" lines stay, and
  // the new statement goes in front of "$FF_COLOR".
  const std::string family4 =
      "$TZ=100; {speed}\r\n"
      "$Kopp=2;\r\n"
      "$W;\r\n"
      "&W();\r\n"
      "\r\n"
      "$A_2=11;\r\n"
      "$A_02=11;\r\n"
      "$A_19=11;\r\n"
      "$A_1=5;\r\n"
      "$Y=15;\r\n"
      "$FF_COLOR;\r\n";
  // Pairs outside families 2 and 3 with a set other than 4 leave the template unchanged, but
  // SpeedPercent is still set.
  const std::vector<StartCase> cases = {
      {2, 2, 7, family23},       {3, 2, 7, family23},       {2, 3, 0, family3_kopp0},
      {3, 3, 0, family3_kopp0},  {3, 3, 7, family3_kopp7},  {1, 4, 7, family4},
      {4, 4, 7, family4},        {5, 4, 7, family4},        {1, 2, 7, kTemplate},
      {2, 1, 7, kTemplate},      {4, 3, 7, kTemplate},      {3, 5, 7, kTemplate},
      {2, 0, 7, kTemplate},      {0, 0, 7, kTemplate},
  };
  for (const StartCase& c : cases) {
    Library lib;
    lib.job.Settings.MachineFamily = c.design;
    lib.job.Settings.ParamFileFamily = c.set;
    lib.job.Texts.D45Text = kTemplate;
    ApplyStartStatements(lib, 80, 81, 82, c.kopp, "Test", 30);
    EXPECT_EQ(lib.job.Texts.D45Text, c.expected)
        << int(c.design) << "/" << int(c.set) << " kopp " << c.kopp;
    EXPECT_EQ(lib.job.Texts.SpeedPercent, 80);
  }
}

// Without "$FF_COLOR" the statement goes at the very beginning of the text.
TEST(ApplyStartStatementsTest, MissingAnchorsPutStatementsFirst) {
  Library lib;
  lib.job.Settings.MachineFamily = 4;
  lib.job.Settings.ParamFileFamily = 4;
  lib.job.Texts.D45Text = "A;\r\n";
  ApplyStartStatements(lib, 0, 0, 0, 0, "", 0);
  EXPECT_EQ(lib.job.Texts.D45Text, "$Y=15;\r\nA;\r\n");
}

class ParameterTablesTest : public ::testing::Test {
 protected:
  void Load(const std::string& d10, uint8_t set_family = 2) {
    lib_.job.Texts.D10Text = d10;
    lib_.job.Settings.MachineParamFile = "M.D10";
    lib_.job.Settings.ParamFileFamily = set_family;
    LoadSpeedTable(lib_);
    LoadDensityRegisters(lib_);
  }
  using Speeds = std::array<uint16_t, 10>;
  using Registers = std::array<uint16_t, 20>;
  static Registers RegistersOf(std::vector<uint16_t> head) {
    Registers r;
    r.fill(65535);
    for (size_t k = 0; k < head.size(); ++k) r[k] = head[k];
    return r;
  }
  Library lib_;
};

TEST_F(ParameterTablesTest, SpeedTable) {
  struct Case {
    std::string line;
    Speeds expected;
  };
  const std::vector<Case> cases = {
      {"!SPEED          :(10,11,12,1,2,3,4,5,6,7);", {10, 11, 12, 1, 2, 3, 4, 5, 6, 7}},
      {"!SPEED :(1,2,3,4,5,6,7,8,9,10,11,12);", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // ten at most
      {"!SPEED :(5,6);", {5, 6}},                                                   // rest 0
      {"!SPEED :(5,x,,-3, 7 ,70000,65535);", {5, 0, 0, 0, 7, 0, 65535}},  // not a number: 0
      {"!OTHER :1;", {}},
      {"!SPEED :;", {}},
  };
  for (const Case& c : cases) {
    lib_.job.Texts.SpeedTable.fill(99);
    Load(c.line + "\r\n");
    EXPECT_EQ(lib_.job.Texts.SpeedTable, c.expected) << c.line;
  }
}

TEST_F(ParameterTablesTest, SpeedTableStaysZeroForFamily4) {
  lib_.job.Texts.SpeedTable.fill(99);
  Load("!SPEED :(10,11);\r\n", 4);
  EXPECT_EQ(lib_.job.Texts.SpeedTable, Speeds{});
}

// The empty front item gives 0. The back list has 22 items, but only the first 20 are taken.
TEST_F(ParameterTablesTest, DensityRegisters) {
  Load("!KULIERVARFRONT :(5,6,,8);\r\n!KULIERVARBACK  :(" + std::string("1,2,3,4,5,6,7,8,9,10,") +
       "11,12,13,14,15,16,17,18,19,20,21,22);\r\n");
  EXPECT_EQ(lib_.job.Texts.FrontDensityRegisters, RegistersOf({5, 6, 0, 8}));
  EXPECT_EQ(lib_.job.Texts.BackDensityRegisters,
            RegistersOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST_F(ParameterTablesTest, MissingOrBadRegisterLists) {
  Load("!KULIERVARFRONT :(a,7);\r\n");
  EXPECT_EQ(lib_.job.Texts.FrontDensityRegisters, RegistersOf({0, 7}));
  // The missing BACK key is read as one empty item, so entry 0 becomes 0 and the rest stay 65535.
  EXPECT_EQ(lib_.job.Texts.BackDensityRegisters, RegistersOf({0}));  // missing key: one empty item
}

}  // namespace
}  // namespace corvalin
