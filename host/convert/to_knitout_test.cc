#include "convert/to_knitout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "readback/fabric_rows.h"
#include "testing/synthetic_set.h"
#include "testing/test_dir.h"

namespace host {
namespace {

// Planes by the order of the files.
constexpr int kCarriers = 0, kSymbols = 2, kDensities = 3, kTracks = 4;

// A set of `rows` machine rows over `needles` needles, every row at speed slot a, take-down
// slot a and density set a, without a comb in the job.
SyntheticSet Base(uint32_t needles, uint32_t rows) {
  SyntheticSet set(needles, rows);
  for (uint32_t r = 1; r <= rows; ++r) {
    set.Left(kSymbols, r, 19) = set.Left(kSymbols, r, 20) = 0;
    set.Left(kSymbols, r, 21) = set.Left(kSymbols, r, 22) = 0;
    set.Left(kSymbols, r, 40) = r == 1 ? 6 : 21;
  }
  // "NO KNITTING" first: the idle columns of the job's bed count too.
  set.d12 = " \r\n  [n]\r\n  {NO KNITTING}=.1009\\5;\r\n \r\n  [v]\r\n  {STITCH FRONT}=.1009\\1;\r\n \r\n  [h]\r\n"
            "  {STITCH REAR}=.1009\\19;\r\n  \r\n {INTARSIADEFINITIONS}\r\n";
  return set;
}

// Row r knits with carrier `slot` in direction `dir` over needles first..last, `symbol` on each.
void Knit(SyntheticSet* set, uint32_t r, char dir, uint8_t slot, uint32_t first, uint32_t last, uint8_t symbol) {
  set->Left(kSymbols, r, 49) = 0;
  set->SetNeedles(kSymbols, r, first, last, symbol);
  set->SetNeedles(kCarriers, r, first, last, slot);
  set->SetNeedles(kTracks, r, first, last, 6);
  set->Left(kTracks, r, 29) = set->Left(kTracks, r, 30) = dir == '>' ? 35 : 34;
}

class ToKnitoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir();
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The set written and read back, then to-knitout.
  bool Convert(const SyntheticSet& synthetic, ToKnitoutResult* result, std::string* error,
               const ToKnitoutOptions& options = {}) {
    FileSet set;
    if (!LoadFileSet(synthetic.Write(dir_, "S"), &set) || !set.problems.empty()) {
      *error = "the synthetic set cannot be read";
      return false;
    }
    return SetToKnitout(set, options, result, error);
  }

  // The operations and settings, without the header and comments.
  static std::vector<std::string> Body(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(text)) {
      if (!line.empty() && line[0] != ';') lines.push_back(line);
    }
    return lines;
  }

  static bool HasNote(const ToKnitoutResult& result, const std::string& text, uint32_t row) {
    for (const ToKnitoutNote& note : result.notes) {
      if (note.text.find(text) != std::string::npos &&
          (row == 0 || std::find(note.rows.begin(), note.rows.end(), row) != note.rows.end())) {
        return true;
      }
    }
    return false;
  }

  std::filesystem::path dir_;
};

TEST_F(ToKnitoutTest, WritesAPassAMachineRowWithItsSettingsAndCarrier) {
  SyntheticSet set = Base(4, 3);
  Knit(&set, 1, '>', 1, 1, 4, 21);  // STITCH FRONT
  set.Left(kSymbols, 2, 49) = 1;    // transfer
  set.Needle(kSymbols, 2, 2) = 18;  // TRANSFER TO REAR
  Knit(&set, 3, '<', 1, 1, 4, 7);   // STITCH REAR
  ToKnitoutResult result;
  std::string error;
  ASSERT_TRUE(Convert(set, &result, &error)) << error;
  const std::vector<std::string> expected = {
      "x-speed-number 600", "x-roller-advance 10", "in 1",        "x-stitch-number 11", "knit + f0 1",
      "knit + f1 1",        "knit + f2 1",         "knit + f3 1", "xfer f1 b1",         "knit - b3 1",
      "knit - b2 1",        "knit - b1 1",         "knit - b0 1"};
  EXPECT_EQ(Body(result.text), expected) << result.text;
  EXPECT_EQ(result.rows, 3u);
  EXPECT_EQ(result.passes, 3u);
  EXPECT_EQ(result.text.rfind(";!knitout-2\n", 0), 0u);
  for (const char* header : {";;Width: 4\n", ";;Position: Keep\n", ";;Carriers: 1\n", "; machine row 2: transfer\n"}) {
    EXPECT_NE(result.text.find(header), std::string::npos) << header;
  }
}

// A second pass of the same kind, direction and carrier would join the first in the import:
// the knitout closes the row between them.
TEST_F(ToKnitoutTest, ClosesTheRowBetweenPassesTheImportWouldJoin) {
  SyntheticSet set = Base(4, 2);
  Knit(&set, 1, '>', 1, 1, 2, 21);
  Knit(&set, 2, '>', 1, 3, 4, 21);
  ToKnitoutResult result;
  std::string error;
  ASSERT_TRUE(Convert(set, &result, &error)) << error;
  const std::vector<std::string> body = Body(result.text);
  const auto at = std::find(body.begin(), body.end(), "x-add-roller-advance 0");
  ASSERT_NE(at, body.end()) << result.text;
  EXPECT_EQ(*(at - 1), "knit + f1 1");
  EXPECT_EQ(*(at + 1), "knit + f2 1");
}

// A move with density 6 in every cell is a row the job end put in (a return stroke): the
// import and the library make it again, so the knitout has no pass for it.
TEST_F(ToKnitoutTest, LeavesTheJobEndsMovesToIt) {
  SyntheticSet set = Base(4, 3);
  Knit(&set, 1, '>', 1, 1, 2, 21);
  set.Left(kSymbols, 2, 49) = 4;
  set.Needle(kCarriers, 2, 2) = 1;
  set.Left(kTracks, 2, 29) = set.Left(kTracks, 2, 30) = 34;
  set.SetNeedles(kDensities, 2, 1, 4, 6);
  Knit(&set, 3, '>', 1, 3, 4, 21);
  ToKnitoutResult result;
  std::string error;
  ASSERT_TRUE(Convert(set, &result, &error)) << error;
  EXPECT_EQ(result.passes, 2u);
  EXPECT_NE(result.text.find("; machine row 2: carrier 1 moves <, which the job end puts in itself\n"), std::string::npos)
      << result.text;
  EXPECT_EQ(result.text.find("miss"), std::string::npos) << result.text;
}

// What the control cells and the list text hold that knitout cannot say is named, by row.
TEST_F(ToKnitoutTest, NamesWhatTheKnitoutCannotGiveBack) {
  SyntheticSet set = Base(4, 2);
  Knit(&set, 1, '>', 1, 1, 4, 21);
  Knit(&set, 2, '<', 1, 1, 4, 21);
  set.Right(kSymbols, 1, 4) = 0;  // a comb
  set.Right(kSymbols, 2, 6) = 2;  // clamp 1 closes
  set.d09 = " \r\nGeschwindigkeit:\r\n Farbe[a]: 600\r\n \r\nWarenabzug:\r\n Farbe [a]: W10\r\n \r\nFestigkeit:\r\n"
            " Farbe [a]: vorne: 01150N11 (00000) hinten: 00000 (00000)\r\n";
  set.d11 = " AN=4;\r\n NeedleDev=2[j],2[i];\r\n \r\n";
  ToKnitoutResult result;
  std::string error;
  ASSERT_TRUE(Convert(set, &result, &error)) << error;
  EXPECT_TRUE(HasNote(result, "a comb", 1));
  EXPECT_TRUE(HasNote(result, "clamps", 2));
  EXPECT_TRUE(HasNote(result, "a stitch density that knitout cannot name: 1150 N11", 1));
  EXPECT_TRUE(HasNote(result, "needle sections: 2[j],2[i]", 0));
  EXPECT_FALSE(HasNote(result, "a cutter", 0));
}

TEST_F(ToKnitoutTest, NamesTheParameterSetOnlyWhenAskedTo) {
  SyntheticSet set = Base(4, 1);
  Knit(&set, 1, '>', 1, 1, 4, 21);
  ToKnitoutResult result;
  std::string error;
  ToKnitoutOptions options;
  options.machine_file = "VK1.D10";
  options.machine = "BREMWALDE VK1";
  ASSERT_TRUE(Convert(set, &result, &error, options)) << error;
  EXPECT_NE(result.text.find(";;Machine: BREMWALDE VK1\n"), std::string::npos);
  EXPECT_NE(result.text.find(";;X-Machine-File: VK1.D10\n"), std::string::npos);
  ASSERT_TRUE(Convert(set, &result, &error)) << error;
  EXPECT_EQ(result.text.find("X-Machine-File"), std::string::npos);
}

// A take-down form of families 2 and 3 makes the machine one of them, so that the import writes
// the same texts.
TEST_F(ToKnitoutTest, TakesTheMachineFromTheFormOfTheTakeDowns) {
  SyntheticSet set = Base(4, 1);
  Knit(&set, 1, '>', 1, 1, 4, 21);
  set.d09 = " \r\nGeschwindigkeit:\r\n Farbe[a]: 600\r\n \r\nWarenabzug:\r\n Farbe [a]: WA:080%\r\n \r\nFestigkeit:\r\n"
            " Farbe [a]: vorne: 01100N11 (00000) hinten: 00000 (00000)\r\n";
  ToKnitoutResult result;
  std::string error;
  ASSERT_TRUE(Convert(set, &result, &error)) << error;
  EXPECT_NE(result.text.find(";;Machine: BREMWALDE VK3\n"), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("\nx-roller-advance 80\n"), std::string::npos) << result.text;
}

TEST_F(ToKnitoutTest, RefusesASetWithoutItsListText) {
  SyntheticSet set = Base(4, 1);
  Knit(&set, 1, '>', 1, 1, 4, 21);
  FileSet read;
  ASSERT_TRUE(LoadFileSet(set.Write(dir_, "S"), &read));
  read.texts.erase("D09");
  ToKnitoutResult result;
  std::string error;
  EXPECT_FALSE(SetToKnitout(read, {}, &result, &error));
  EXPECT_EQ(error, "the set has no readable D09 list text");
  read.planes[kSymbolPlane].reset();
  EXPECT_FALSE(SetToKnitout(read, {}, &result, &error));
  EXPECT_EQ(error, "the set has no readable D03 file");
}

struct DensityCase {
  const char* text;
  bool ok;
  int value;
  const char* name;
};

class DensityValueTest : public ::testing::TestWithParam<DensityCase> {};

TEST_P(DensityValueTest, ReadsTheValueZeroPaddedAndItsName) {
  const DensityCase& c = GetParam();
  Density s;
  ASSERT_EQ(ParseDensityValue(c.text, &s), c.ok) << c.text;
  if (!c.ok) return;
  EXPECT_EQ(s.value, c.value);
  EXPECT_EQ(s.name, c.name);
}

INSTANTIATE_TEST_SUITE_P(Texts, DensityValueTest,
                         ::testing::Values(DensityCase{"01100N11", true, 1100, "N11"}, DensityCase{"00000", true, 0, ""},
                                           DensityCase{"01100", true, 1100, ""}, DensityCase{"32767x", true, 32767, "x"},
                                           DensityCase{"0-100", true, -100, ""}, DensityCase{"-10000", true, -10000, ""},
                                           DensityCase{"1100", false, 0, ""}, DensityCase{"0a100N1", false, 0, ""},
                                           DensityCase{"-0-10", false, 0, ""}, DensityCase{"", false, 0, ""}));

TEST(FabricRows, GivesTheCodesOfEverySymbolOfThePairTable) {
  uint8_t front = 0, back = 0;
  ASSERT_TRUE(CodesOfSymbol(17, &front, &back));
  EXPECT_EQ(front, 'M');
  EXPECT_EQ(back, 'M');
  ASSERT_TRUE(CodesOfSymbol(18, &front, &back));
  EXPECT_EQ(front, 24);
  EXPECT_EQ(back, 0);
  ASSERT_TRUE(CodesOfSymbol(41, &front, &back));
  EXPECT_EQ(front, 0);
  EXPECT_EQ(back, 'f');
  ASSERT_TRUE(CodesOfSymbol(43, &front, &back));
  EXPECT_EQ(front, 'S');
  EXPECT_EQ(back, 'G');
  // The symbols of knitting without yarn and the unknown pairs' 6 come from no pair but 'g'.
  EXPECT_FALSE(CodesOfSymbol(32, &front, &back));
  EXPECT_FALSE(CodesOfSymbol(99, &front, &back));
}

}  // namespace
}  // namespace host
