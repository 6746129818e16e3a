/*
 * Tests for WriteProgramEnd. Each test builds a job with PrepareJob from a design family, a
 * parameter set family and a starting parameter text, and sets the speed table, yarn line, carrier
 * letters or carrier slots. It then calls WriteProgramEnd once and compares D10Text, D45Text and
 * the speed table with expected values. Values are read back with ReadKeyIn, where an empty result
 * means the key line was not written. The last test arms a sticky file fault to show that the call
 * does its work in memory and makes no file calls.
 */
#include "program/program_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/key_files.h"
#include "job/library.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace corvalin {
namespace {

using testing::ReadFile;

// The starting program has no "$TZ=" statement, so any "$TZ=" in a result was added by
// WriteProgramEnd, in front of "$W;".
constexpr char kProgram[] = "A;\r\n$W;\r\n$Y=11;\r\n";

// A job whose working parameter file holds `params`, used width 240.
void PrepareJob(Library& lib, uint8_t design, uint8_t set, const std::string& params) {
  // Only families, paths, width and the two texts are set. Speed table and carriers keep the
  // defaults of a fresh Library unless a test sets them.
  JobState& job = lib.job;
  job.Settings.MachineFamily = design;
  job.Settings.ParamFileFamily = set;
  job.Settings.OutputPath = "P.IDX";
  job.Settings.MachineParamFile = "P.D10";
  job.Model.ModelWidth = 240;
  job.Texts.D10Text = params;
  lib.job.Texts.D45Text = kProgram;
}

// With an empty parameter text, every line in the expected text is added by WriteProgramEnd, in
// this order, with padded keys and CR LF endings.
TEST(WriteProgramEndTest, FamilyOneWritesOnlyTheCommonLines) {
  Library lib;
  PrepareJob(lib, 1, 1, "");
  lib.job.Texts.SpeedTable = {80, 60, 0, 0, 0, 0, 0, 0, 0, 0};
  lib.job.Sim.YarnLine = "(1:IN,2:NP)";
  lib.job.Texts.CarriersUsed = "bc";
  WriteProgramEnd(lib);
  EXPECT_EQ(lib.job.Texts.D10Text,
            "!NEEDLE:440;\r\n"
            "!FDFLEAVEINPOS  :(999);\r\n"
            "!STARTVARIANTE  :(11);\r\n"
            "!FFDOUBLECTRL   :0;\r\n"
            "!COLOR-KULABW   :(.);\r\n"
            "!KICKSTITCHW    :(1);\r\n"
            "!TRTAKEDOWN     :(.);\r\n"
            "!INTARPOSMERK   :(0);\r\n"
            "!RINGELAUTO     :0;\r\n"
            "!YARNLINE       :(1:IN,2:NP);\r\n"
            "!COLOR-GARNCOL  :(bc......................);\r\n");
  // For design 1 and set 1 the speed table is left as given: 80 stays 80 and is not scaled to 100.
  EXPECT_EQ(lib.job.Texts.SpeedTable[0], 80);
  // The stored carrier letters are padded with '.' as well, not only the written colour line.
  EXPECT_EQ(lib.job.Texts.CarriersUsed, "bc......................");
}

// Only two lines of the sample change, each in its own place: NEEDLE loses its brackets, and SPEED
// gets the normalised table. Every other byte of the sample must stay the same.
TEST(WriteProgramEndTest, ExistingLinesKeepTheirKeys) {
  Library lib;
  const std::string sample = ReadFile((testing::SampleParamsDir() / "VK3.D10").string());
  // Stops the test when the sample file could not be read, so the comparison never runs against a
  // placeholder text.
  ASSERT_NE(sample, "<missing>");
  PrepareJob(lib, 4, 2, sample);
  lib.job.Texts.SpeedTable = {80, 60, 0, 0, 0, 0, 0, 0, 0, 0};
  WriteProgramEnd(lib);
  const std::string d10 = lib.job.Texts.D10Text;
  std::string expected = sample;
  // A failed ASSERT_NE inside the lambda returns from the lambda only, but it still marks the test
  // as failed.
  const auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("!NEEDLE         :(300);", "!NEEDLE         :440;");
  // 80 and 60 become 100 and 75: the largest entry is scaled to 100 and 60 * 100 / 80 = 75.
  replace("!SPEED          :(100,80,60,50,40,30,20,10,90,70);",
          "!SPEED          :(100,75,0,0,0,0,0,0,0,0);");
  EXPECT_EQ(d10, expected);
}

// One combination of design and set: `speeds` is the table before the call and `after` is the
// table after it.
struct SpeedCase {
  uint8_t design;
  uint8_t set;
  std::array<uint16_t, 10> speeds;
  std::array<uint16_t, 10> after;
  std::string program;  // expected program text
  std::string list;     // expected "!SPEED" value; empty: no line
};

// In the second case the largest speed, 120, goes into "$TZ=120" and becomes 100. The others are
// scaled down with truncation: 80 * 100 / 120 = 66.67 gives 66, and 60 * 100 / 120 = 50. "$TZ=" is
// written with three digits, as in "080".
TEST(WriteProgramEndTest, SpeedNormalisationAndList) {
  const std::string tz80 = "A;\r\n$TZ=080;\r\n$W;\r\n$Y=11;\r\n";
  const std::vector<SpeedCase> cases = {
      {4, 2, {80, 60}, {100, 75}, tz80, "(100,75,0,0,0,0,0,0,0,0)"},
      {5, 3, {80, 60, 120}, {66, 50, 100}, "A;\r\n$TZ=120;\r\n$W;\r\n$Y=11;\r\n",
       "(66,50,100,0,0,0,0,0,0,0)"},
      // Family 1 sets: percentages of at least 100, no "$TZ=".
      {5, 1, {80, 60}, {80, 60}, kProgram, "(80,60,0,0,0,0,0,0,0,0)"},
      {4, 1, {250, 50}, {100, 20}, kProgram, "(100,20,0,0,0,0,0,0,0,0)"},
      // No speed at all: "$TZ=000;" and the entries stay 0.
      {4, 3, {}, {}, "A;\r\n$TZ=000;\r\n$W;\r\n$Y=11;\r\n", "(0,0,0,0,0,0,0,0,0,0)"},
      {3, 2, {80, 60}, {80, 60}, kProgram, "(80,60,0,0,0,0,0,0,0,0)"},
      {4, 5, {80, 60}, {80, 60}, kProgram, "(80,60,0,0,0,0,0,0,0,0)"},
      {1, 2, {80, 60}, {80, 60}, kProgram, ""},
      {2, 0, {80, 60}, {80, 60}, kProgram, ""},
  };
  for (const SpeedCase& c : cases) {
    Library lib;
    PrepareJob(lib, c.design, c.set, "");
    lib.job.Texts.SpeedTable = c.speeds;
    WriteProgramEnd(lib);
    const std::string label = "design " + std::to_string(c.design) + ", set " +
                              std::to_string(c.set);
    EXPECT_EQ(lib.job.Texts.SpeedTable, c.after) << label;
    EXPECT_EQ(lib.job.Texts.D45Text, c.program) << label;
    EXPECT_EQ(ReadKeyIn(lib.job.Texts.D10Text, "!SPEED", ':'), c.list) << label;
  }
}

// Set 4 writes "$TZ_TAB=" from entries 3 to 9 as hundredths, for example 150 gives 1.50 and 1234
// gives 12.34. Entries 0 to 2 are left out. The existing SPEED line is replaced by a fixed list,
// which is checked as the first line of the text.
TEST(WriteProgramEndTest, SpeedTableStatementForFamilyFourSets) {
  Library lib;
  PrepareJob(lib, 2, 4, "!SPEED          :(1,2);\r\n");
  lib.job.Texts.SpeedTable = {999, 999, 999, 150, 75, 0, 1234, 5, 0, 100};
  WriteProgramEnd(lib);
  EXPECT_EQ(lib.job.Texts.D45Text,
            "A;\r\n$TZ_TAB= 1.50, 0.75, 0.00, 12.34, 0.05, 0.00, 1.00;\r\n$W;\r\n$Y=11;\r\n");
  EXPECT_EQ(lib.job.Texts.D10Text.substr(0, 45), "!SPEED          :(10,11,12,1,2,3,4,5,6,7);\r\n!");
  EXPECT_EQ(lib.job.Texts.SpeedTable[3], 150);  // not normalised
  EXPECT_EQ(ReadKeyIn(lib.job.Texts.D10Text, "!TAKEDOWN", ':'), "");
}

// Of sets 1 to 5, only set 2 gets a TAKEDOWN line.
TEST(WriteProgramEndTest, TakeDownListOnlyForFamilyTwoSets) {
  for (uint8_t set = 1; set <= 5; ++set) {
    Library lib;
    PrepareJob(lib, 3, set, "");
    WriteProgramEnd(lib);
    EXPECT_EQ(ReadKeyIn(lib.job.Texts.D10Text, "!TAKEDOWN", ':'),
              set == 2 ? "(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19)" : "")
        << int{set};
  }
}

struct IntarsiaCase {
  std::string used;
  std::string line;    // expected "!INTARSIALINE" value; empty: no line
  std::string colours;  // expected "!COLOR-GARNCOL" value
};

// Slots 1 to 3 are placed on rails 1 and 2 with a side, and the other slots lie outside that. Only
// used letters of placed slots on rails 1 to 8 fill the groups. The colour list keeps every used
// letter in the order given.
TEST(WriteProgramEndTest, IntarsiaGroupsAndColourList) {
  const std::string example = "(1:(b),2:(a\xE3),3:(),4:(),5:(),6:(),7:(),8:())";
  const std::vector<IntarsiaCase> cases = {
      {"bcd", example, "(bcd.....................)"},
      // Slots on rails outside 1..8, never placed, or not a slot take no letter.
      {"bfgacdh", example, "(bfgacdh.................)"},
      {"", "(1:(),2:(),3:(),4:(),5:(),6:(),7:(),8:())", "(........................)"},
  };
  for (const IntarsiaCase& c : cases) {
    Library lib;
    PrepareJob(lib, 2, 2, "");
    std::array<CarrierSlot, kCarrierSlotCount>& slots = lib.job.Sim.CarrierSlots;
    slots[0].Rail = 2;  // slot 1, "b"
    slots[0].Side = 'L';
    slots[1].Rail = 1;  // slot 2, "c"
    slots[1].Side = 'L';
    slots[2].Rail = 2;  // slot 3, "d"
    slots[2].Side = 'R';
    slots[4].Rail = 9;  // slot 5, "f"
    slots[4].Side = 'R';
    slots[5].Rail = 0;  // slot 6, "g"
    slots[5].Side = 'L';
    slots[6].Rail = 3;  // slot 7, "h": never used, no side
    lib.job.Texts.CarriersUsed = c.used;
    WriteProgramEnd(lib);
    const std::string& d10 = lib.job.Texts.D10Text;
    EXPECT_EQ(ReadKeyIn(d10, "!INTARSIALINE", ':'), c.line) << c.used;
    // FFSEQUENZ is 1 in every case, including the one with no carriers used.
    EXPECT_EQ(ReadKeyIn(d10, "!FFSEQUENZ", ':'), "1") << c.used;
    EXPECT_EQ(ReadKeyIn(d10, "!COLOR-GARNCOL", ':'), c.colours) << c.used;
  }
  // The example line as a whole, with its padded key.
  Library lib;
  PrepareJob(lib, 5, 3, "");
  lib.job.Sim.CarrierSlots[0] = CarrierSlot{0, 4, 'R', 1};
  lib.job.Texts.CarriersUsed = "b";
  WriteProgramEnd(lib);
  EXPECT_NE(lib.job.Texts.D10Text.find(
                "\r\n!INTARSIALINE   :(1:(),2:(),3:(),4:(\xE1),5:(),6:(),7:(),8:());\r\n"
                "!FFSEQUENZ      :1;\r\n"),
            std::string::npos);
}

// Either family being 1 is enough to leave out INTARSIALINE, but the colour list is still written.
TEST(WriteProgramEndTest, NoIntarsiaLineForFamilyOneCombinations) {
  for (const auto& [design, set] : std::vector<std::pair<uint8_t, uint8_t>>{{1, 3}, {3, 1}}) {
    Library lib;
    PrepareJob(lib, design, set, "");
    lib.job.Texts.CarriersUsed = "b";
    WriteProgramEnd(lib);
    EXPECT_EQ(ReadKeyIn(lib.job.Texts.D10Text, "!INTARSIALINE", ':'), "");
    EXPECT_EQ(ReadKeyIn(lib.job.Texts.D10Text, "!COLOR-GARNCOL", ':'),
              "(b.......................)");
  }
}

// The program end edits the working parameter file in memory only: however the disk behaves,
// it makes no file call, and the text comes out the same.
TEST(WriteProgramEndTest, EditsInMemoryWithoutAnyFileCall) {
  // The starting NEEDLE value has brackets, so a changed text shows that the edit happened even
  // while file calls are faulted.
  const std::string params = "!NEEDLE         :(300);\r\n!SPEED          :(5);\r\n";
  std::string unfaulted;
  {
    Library lib;
    PrepareJob(lib, 4, 2, params);
    lib.job.Texts.SpeedTable = {80, 60};
    lib.job.Texts.CarriersUsed = "b";
    WriteProgramEnd(lib);
    unfaulted = lib.job.Texts.D10Text;
  }
  Library lib;
  PrepareJob(lib, 4, 2, params);
  lib.job.Texts.SpeedTable = {80, 60};
  lib.job.Texts.CarriersUsed = "b";
  // The fault is sticky, so every file call would fail. A count of zero calls shows that none was
  // made.
  platform::FaultArm(platform::FaultKind::kFile, 1, /*sticky=*/true);
  WriteProgramEnd(lib);
  EXPECT_EQ(platform::FaultCalls(), 0);
  platform::FaultDisarm();
  EXPECT_EQ(lib.job.Texts.D10Text, unfaulted);
  EXPECT_NE(unfaulted.find("!NEEDLE         :440;\r\n"), std::string::npos);
}

}  // namespace
}  // namespace corvalin
