/*
 * Tests the density statements by applying them to a small template program and comparing the
 * whole resulting text. PrepareJob gives a Library a machine family, a parameter-set family,
 * German side words, front registers 10 to 29 and back registers 20 to 39, so each expected
 * register number shows the set index. Before builds the expected texts by putting lines in front
 * of an anchor statement of the template. The last two tests drive WriteDensityDefinitions over
 * the model's density sets instead of making single calls.
 */
#include "program/density_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/library.h"
#include "model/export_texts.h"

namespace corvalin {
namespace {

const char kTemplate[] = "$W;\r\n&W();\r\n$Y=11;\r\n$FF_COLOR;\r\n";

// The template with `text` on lines of its own in front of `anchor`.
std::string Before(const std::string& anchor, const std::string& text) {
  std::string t = kTemplate;
  // The first occurrence of the anchor is used, so "$W" matches the "$W;" line at the start, ahead
  // of "$Y".
  return t.insert(t.find(anchor), text);
}

// German words, registers 10.. (front) and 20.. (back) as in a typical parameter set.
void PrepareJob(Library& lib, uint8_t design, uint8_t set) {
  JobState& job = lib.job;
  job.Settings.MachineFamily = design;
  job.Settings.ParamFileFamily = set;
  job.Settings.DensityWord = "Festigkeit";
  job.Settings.FrontWord = "vorne";
  job.Settings.BackWord = "hinten";
  job.Settings.Front1Word = "1. Fs vorne";
  job.Settings.Back1Word = "1. Fs hinten";
  job.Settings.Front2Word = "2. Fs vorne";
  job.Settings.Back2Word = "2. Fs hinten";
  // Entry 0 serves the default statements, so set 0 gets front register 11 and back register 21.
  for (int k = 0; k < 20; ++k) {
    lib.job.Texts.FrontDensityRegisters[k] = static_cast<uint16_t>(10 + k);
    lib.job.Texts.BackDensityRegisters[k] = static_cast<uint16_t>(20 + k);
  }
  lib.job.Texts.D45Text = kTemplate;
}

struct FamilyCase {
  uint8_t design;
  uint8_t set;
  std::string expected;
};

TEST(AddDensityStatementsTest, FamilyTable) {
  // Set 0 with defaults: the back and front defaults ($W20 and $W10) come first. Then b1 1250
  // gives "12" on $W21 and f1 1300 gives "13" on $W11. The front word "vorne" is padded by one
  // blank to the length of "hinten".
  const std::string w_long =
      Before("$Y", " $W20=01;\r\n $W10=01;\r\n $W21=12;{ Festigkeit [a] hinten }\r\n"
                   " $W11=13;{ Festigkeit [a] vorne  }\r\n");
  const std::string w_short =
      Before("$Y", "$W20=01;\r\n$W10=01;\r\n$W21=12;{ hinten }\r\n$W11=13;{ vorne  }\r\n");
  // NP has no default statements and goes in front of $W: 1250 gives "12.5" and 1300 gives "13.0".
  const std::string np =
      Before("$W", "$NP21=12.5,Festigkeit [a] hinten;\r\n$NP11=13.0,Festigkeit [a] vorne ;\r\n");
  // FD: f2 820 gives D08. The unused b2 0 gives D01 and, having no name, appears under its
  // translated word.
  const std::string fd =
      Before("$Y", " $FD[a]= D13 {Vorne1} - D12 {Hinten1} ,\r\n"
                   "          D08 {Rippe} - D01 { [a] 2. Fs hinten } ;\r\n");
  // A STOLL design: 1250 -> 3421, 1300 -> 3684, 820 -> 1157, 100 -> 0 (still "01"); the
  // W statements name the sides by the settings' names.
  const std::string stoll_w_long =
      Before("$Y", " $W20=01;\r\n $W10=01;\r\n $W21=34;{ Festigkeit [a] Hinten1 }\r\n"
                   " $W11=36;{ Festigkeit [a] Vorne1  }\r\n");
  const std::string stoll_w_short =
      Before("$Y", "$W20=01;\r\n$W10=01;\r\n$W21=34;{ Hinten1 }\r\n$W11=36;{ Vorne1  }\r\n");
  const std::string stoll_fd =
      Before("$Y", " $FD[a]= D36 {Vorne1} - D34 {Hinten1} ,\r\n"
                   "          D11 {Rippe} - D01 { [a] 2. Fs hinten } ;\r\n");
  // The last three rows use a design or set outside 1..5, so the text stays the template.
  const std::vector<FamilyCase> cases = {
      {1, 2, w_long},       {4, 1, w_long},        {3, 4, w_short},  {2, 5, np},
      {1, 3, fd},           {5, 2, stoll_w_long},  {5, 1, stoll_w_long},
      {5, 4, stoll_w_short}, {5, 5, np},           {5, 3, stoll_fd},
      {0, 2, kTemplate},    {2, 0, kTemplate},     {0, 0, kTemplate},
  };
  // b2 is unused, so the W and NP families write nothing for it, and f2 reaches only FD.
  const T_ModFsRec f1{1300, "Vorne1"}, f2{820, "Rippe"}, b1{1250, "Hinten1"}, b2{0, ""};
  for (const FamilyCase& c : cases) {
    Library lib;
    PrepareJob(lib, c.design, c.set);
    AddDensityStatements(lib, 0, f1, f2, b1, b2);
    EXPECT_EQ(lib.job.Texts.D45Text, c.expected)
        << "design " << int{c.design} << ", set " << int{c.set};
  }
}

TEST(AddDensityStatementsTest, DensAndStollNumbers) {
  EXPECT_EQ(Dens(1250), "12");
  EXPECT_EQ(Dens(1299), "12");
  EXPECT_EQ(Dens(99), "01");
  EXPECT_EQ(Dens(40), "01");
  EXPECT_EQ(Dens(0), "01");
  // The two-digit padding does not cut longer numbers.
  EXPECT_EQ(Dens(10000), "100");
  EXPECT_EQ(Stoll(2500), 10000u);
  EXPECT_EQ(Stoll(600), 0u);
  EXPECT_EQ(Stoll(100), 0u);
  EXPECT_EQ(Stoll(619), 100u);
  // 65535 - 600 = 64935, and 64935 * 100 / 19 gives 341763.
  EXPECT_EQ(Stoll(65535), 341763u);  // not wrapped to 16 bits

  // NP keeps the tenths digit only, not rounded.
  Library np;
  PrepareJob(np, 2, 5);
  // Index 1 is letter b and reads register entry 2: back 22, front 12.
  AddDensityStatements(np, 1, T_ModFsRec{1205, ""}, {}, T_ModFsRec{99, ""}, {});
  EXPECT_EQ(np.job.Texts.D45Text, Before("$W",
                                         "$NP22=01.9,Festigkeit [b] hinten;\r\n"
                                         "$NP12=12.0,Festigkeit [b] vorne ;\r\n"));

  // A STOLL design's 25.00 becomes register value 100 for a family 2 set.
  Library stoll;
  PrepareJob(stoll, 5, 2);
  // 2500 - 600 = 1900, and 190000 / 19 = 10000 hundredths, written as "100". Index 2 reads
  // register entry 3.
  AddDensityStatements(stoll, 2, {}, {}, T_ModFsRec{2500, "H"}, {});
  EXPECT_EQ(stoll.job.Texts.D45Text, Before("$Y", " $W23=100;{ Festigkeit [c] H }\r\n"));
}

TEST(AddDensityStatementsTest, SideFillsAndMissingRegisters) {
  Library lib;
  PrepareJob(lib, 1, 2);
  lib.job.Settings.FrontWord = "front";
  lib.job.Settings.BackWord = "back";
  lib.job.Texts.FrontDensityRegisters.fill(65535);  // a list that the parameter file lacks
  // The register 65535 is written as it stands. Index 4 reads back register entry 5, which is 25.
  // "back" is padded by one blank to the length of "front".
  AddDensityStatements(lib, 4, T_ModFsRec{500, ""}, {}, T_ModFsRec{600, ""}, {});
  EXPECT_EQ(lib.job.Texts.D45Text, Before("$Y",
                                          " $W25=06;{ Festigkeit [e] back  }\r\n"
                                          " $W65535=05;{ Festigkeit [e] front }\r\n"));

  // The fill never exceeds 17 blanks.
  Library wide;
  PrepareJob(wide, 3, 4);
  wide.job.Settings.FrontWord = "";
  wide.job.Settings.BackWord = std::string(30, 'h');
  AddDensityStatements(wide, 1, T_ModFsRec{500, ""}, {}, {}, {});
  // The empty front word against 30 letters is padded only up to the 17-blank cap.
  EXPECT_EQ(wide.job.Texts.D45Text, Before("$Y", "$W12=05;{ " + std::string(17, ' ') + " }\r\n"));
}

TEST(WriteDensityDefinitionsTest, DefaultsOnceAndUnusedSetsSilent) {
  // None of the expected texts below contains the "&END= [];" lines.
  const std::string program = "$W;\r\n$Y=11;\r\n&END= [];\r\n$V;\r\n&END= [];";

  // Set 0 unused still brings the defaults; set 3 uses only the back bed.
  Library w;
  PrepareJob(w, 1, 2);
  w.job.Texts.D45Text = program;
  // DensitySets[3][2] is back 1 of set 3: letter d, back register 24. No other set has a value,
  // yet the set 0 defaults are still written.
  w.job.Model.DensitySets[3][2] = T_ModFsRec{900, ""};
  WriteDensityDefinitions(w);
  EXPECT_EQ(w.job.Texts.D45Text,
            "$W;\r\n $W20=01;\r\n $W10=01;\r\n $W24=09;{ Festigkeit [d] hinten }\r\n"
            "$Y=11;\r\n\r\n$V;\r\n");

  // Only front setting 2 in use: one FD statement for the set, nothing else at all.
  Library fd;
  PrepareJob(fd, 2, 3);
  fd.job.Texts.D45Text = program;
  // Set 2 has only front 2 = 450. The FD statement names all four settings by their translated
  // words and writes the zeros as D01.
  fd.job.Model.DensitySets[2][1] = T_ModFsRec{450, ""};
  WriteDensityDefinitions(fd);
  EXPECT_EQ(fd.job.Texts.D45Text,
            "$W;\r\n $FD[c]= D01 { [c] 1. Fs vorne } - D01 { [c] 1. Fs hinten } ,\r\n"
            "          D04 { [c] 2. Fs vorne } - D01 { [c] 2. Fs hinten } ;\r\n"
            "$Y=11;\r\n\r\n$V;\r\n");

  // The same set for a W family writes nothing: front setting 2 has no W statement.
  Library only_f2;
  PrepareJob(only_f2, 2, 2);
  only_f2.job.Texts.D45Text = program;
  only_f2.job.Model.DensitySets[2][1] = T_ModFsRec{450, ""};
  WriteDensityDefinitions(only_f2);
  EXPECT_EQ(only_f2.job.Texts.D45Text, "$W;\r\n $W20=01;\r\n $W10=01;\r\n$Y=11;\r\n\r\n$V;\r\n");
}

TEST(WriteDensityDefinitionsTest, LaterSetOnTheSameRegisterReplacesInPlace) {
  Library lib;
  PrepareJob(lib, 3, 4);
  lib.job.Texts.D45Text = "$W;\r\n$Y=11;\r\n";
  lib.job.Texts.FrontDensityRegisters.fill(30);  // every set and the defaults share one register
  lib.job.Model.DensitySets[0][0] = T_ModFsRec{700, ""};
  lib.job.Model.DensitySets[5][0] = T_ModFsRec{1500, ""};
  WriteDensityDefinitions(lib);
  // The defaults write $W30=01, then set 0 writes 700 and set 5 writes 1500 to the same register.
  // Each replaces the line in place, so only the last value, 15 with its comment, stays where the
  // defaults put it.
  EXPECT_EQ(lib.job.Texts.D45Text, "$W;\r\n$W20=01;\r\n$W30=15;{ vorne  }\r\n$Y=11;\r\n");
}

}  // namespace
}  // namespace corvalin
