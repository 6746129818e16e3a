#include "model/export_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "job/library.h"

namespace corvalin {
namespace {

constexpr char kCarrierBlock[] =
    "  \r\n"
    " {INTARSIADEFINITIONS}\r\n"
    " [a],YC-NOFUN,\r\n {NOFUN}=.1009\\40;\r\n \r\n"
    " [n],YC-HPGL,\r\n {FLOAT HPGL}=.1009\\41;\r\n \r\n"
    " [o],YC-HPGR,\r\n {FLOAT HPGR}=.1009\\42;\r\n \r\n"
    " [l],YC-HPML,\r\n {FLOAT HPML}=.1009\\43;\r\n \r\n"
    " [m],YC-HPMR,\r\n {FLOAT HPMR}=.1009\\44;\r\n \r\n"
    " [d],YC-KPGL,\r\n {FLOAT KPGL}=.1009\\45;\r\n \r\n"
    " [e],YC-KPGR,\r\n {FLOAT KPGR}=.1009\\46;\r\n \r\n"
    " [b],YC-KPML,\r\n {FLOAT KPML}=.1009\\47;\r\n \r\n"
    " [c],YC-KPMR,\r\n {FLOAT KPMR}=.1009\\48;\r\n \r\n";

constexpr char kHeadLines[] =
    " {-------------------}\r\n"
    " { Import from VK900 }\r\n"
    " {-------------------}\r\n"
    " \r\n";

// A model image of `rows` picture rows whose needle cells hold `needle` and whose control
// cells hold `control`.
void FillSymbolPlane(Library& lib, uint16_t needles, uint16_t rows, uint8_t needle,
                     uint8_t control) {
  lib.job.Settings.NeedleCount = needles;
  lib.job.Model.ModelRowCount = rows;
  T_ModBild& plane = lib.stores.ModelSymbolPlane;
  plane.SetWidth(needles + 100u);
  for (uint16_t r = 1; r <= rows; ++r) {
    uint8_t* cells = plane.Get(r);
    std::memset(cells, control, needles + 100u);
    std::memset(cells + 50, needle, needles);
  }
}

TEST(BuildExportHeadTest, DefaultSectionIsTheUsedWidth) {
  Library lib;
  lib.job.Model.ModelWidth = 120;
  lib.job.Model.ModelRowCount = 300;
  BuildExportHead(lib);
  EXPECT_EQ(lib.job.Model.ExportHead, std::string(kHeadLines) +
                                          " AN=120;\r\n KL=300x1x0;\r\n \r\n PF=1;\r\n \r\n"
                                          " NeedleDev=120[e];\r\n \r\n");
  ASSERT_EQ(lib.job.Sim.NeedleSections.size(), 1u);
  EXPECT_EQ(lib.job.Sim.NeedleSections[0].Needles, 120);
  EXPECT_EQ(lib.job.Sim.NeedleSections[0].Code, 4);
}

struct ReduceCase {
  uint16_t reduce;
  std::string list;
  std::vector<uint16_t> counts_after;
};

TEST(BuildExportHeadTest, ReductionComesOffTheFrontSections) {
  const std::vector<ReduceCase> cases = {
      {0, "10[i],20[j],5[n];", {10, 20, 5}},
      {12, "18[j],5[n];", {0, 18, 5}},
      {30, "5[n];", {0, 0, 5}},
      // Every section used up: the line still has its '=' and states an empty list.
      {35, ";", {0, 0, 0}},
      {60000, ";", {0, 0, 0}},
  };
  for (const ReduceCase& c : cases) {
    Library lib;
    lib.job.Model.ModelWidth = 35;
    lib.job.Model.ModelRowCount = 2;
    lib.job.Sim.NeedleSections = {{10, 8}, {20, 9}, {5, 13}};
    lib.job.Settings.NeedleDevReduce = c.reduce;
    BuildExportHead(lib);
    const std::string& head = lib.job.Model.ExportHead;
    EXPECT_EQ(head.substr(head.find(" NeedleDev=")), " NeedleDev=" + c.list + "\r\n \r\n")
        << "reduce " << c.reduce;
    std::vector<uint16_t> counts;
    for (const NeedleSection& s : lib.job.Sim.NeedleSections) counts.push_back(s.Needles);
    EXPECT_EQ(counts, c.counts_after) << "reduce " << c.reduce;
  }
}

TEST(BuildSymbolDefinitionsTest, OnlyEmptyNeedles) {
  Library lib;
  FillSymbolPlane(lib, 30, 4, 13, 40);
  BuildSymbolDefinitions(lib);
  EXPECT_EQ(lib.job.Model.SymbolDefinitions,
            std::string(" \r\n \r\n  [n]\r\n  {NO KNITTING}=.1009\\5;\r\n") + kCarrierBlock);
}

TEST(BuildSymbolDefinitionsTest, OrderedByUseLowerIndexOnTies) {
  Library lib;
  // 20 rows of 50 needles: 25 'r' (17) and 25 'v' (21) each, so 500 cells apiece.
  FillSymbolPlane(lib, 50, 20, 17, 40);
  for (uint16_t r = 1; r <= 20; ++r) std::memset(lib.stores.ModelSymbolPlane.Get(r) + 75, 21, 25);
  // Control cells never count: enough 'v' there would put it first.
  std::memset(lib.stores.ModelSymbolPlane.Get(1), 21, 50);
  // Fewer uses come later; a symbol without a definition (0) is left out.
  uint8_t* row2 = lib.stores.ModelSymbolPlane.Get(2);
  row2[50] = 31;  // '6', a "WIHTOUT" name
  row2[51] = 31;
  row2[52] = 43;  // the backslash
  row2[75] = 0;  // three each out of the 'r' and the 'v' cells keep the tie
  row2[76] = 0;
  row2[77] = 0;
  BuildSymbolDefinitions(lib);
  EXPECT_EQ(lib.job.Model.SymbolDefinitions,
            std::string(" \r\n") +
                " \r\n  [r]\r\n  {ALL KNIT}=.1009\\16;\r\n"
                " \r\n  [v]\r\n  {STITCH FRONT}=.1009\\1;\r\n"
                " \r\n  [6]\r\n  {SHORT TUCK FRONT STITCH REAR WIHTOUT YF}=.1009\\39;\r\n"
                " \r\n  [\\]\r\n  {SPLIT TO FRONT}=.1009\\36;\r\n" +
                kCarrierBlock);
}

TEST(BuildSymbolDefinitionsTest, EveryNeedleCellCountsWhateverTheWidth) {
  // 7 needles: the cells are counted four at a time, and the last three must count as well.
  // Each row holds 'v' (21) in cells 0 to 3 and 'r' (17) in cells 4 to 6; the right control
  // cells beside them never count.
  for (int tail_r : {3, 5}) {
    Library lib;
    FillSymbolPlane(lib, 7, 2, 21, 40);
    for (uint16_t r = 1; r <= 2; ++r) {
      uint8_t* row = lib.stores.ModelSymbolPlane.Get(r);
      std::memset(row + 54, 17, 3);
      std::memset(row + 57, 17, 50);
    }
    // Two more 'r' in row 1 turn the order: 6 'v' against 8 'r'.
    if (tail_r == 5) std::memset(lib.stores.ModelSymbolPlane.Get(1) + 52, 17, 2);
    BuildSymbolDefinitions(lib);
    const std::string r = " \r\n  [r]\r\n  {ALL KNIT}=.1009\\16;\r\n";
    const std::string v = " \r\n  [v]\r\n  {STITCH FRONT}=.1009\\1;\r\n";
    EXPECT_EQ(lib.job.Model.SymbolDefinitions,
              " \r\n" + (tail_r == 5 ? r + v : v + r) + kCarrierBlock)
        << tail_r;
  }
}

TEST(BuildSymbolDefinitionsTest, NoRowsGivesOnlyTheCarrierBlock) {
  Library lib;
  lib.job.Settings.NeedleCount = 20;
  lib.job.Model.ModelRowCount = 0;
  BuildSymbolDefinitions(lib);
  EXPECT_EQ(lib.job.Model.SymbolDefinitions, std::string(" \r\n") + kCarrierBlock);
}

}  // namespace
}  // namespace corvalin
