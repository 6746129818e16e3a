/*
 * Builds file sets with SyntheticSet, writes them to a scratch directory, loads them back and
 * checks the exact lines DiffFileSets gives. The tests also check the diff command's exit status
 * and stdout. DiffTest clears the scratch directory around each test. Its Load expects every set
 * to load without problems, and its Command runs the command with "diff --files" prepended and
 * captures stdout. The cases cover named stitch and density changes, equal sets under other names,
 * control cells, row limits, mismatched widths, narrow images, text diffs, bad input and control
 * cell names.
 */
#include "commands/commands.h"
#include "readback/diff.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/synthetic_set.h"
#include "testing/test_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class DiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes leftovers first, so files from an earlier run are never loaded as part of a set.
    dir_ = ScratchDir();
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Uses EXPECT rather than ASSERT, so a failed load is reported and the partly filled set is
  // still returned.
  FileSet Load(const SyntheticSet& s, const std::string& stem) {
    FileSet set;
    EXPECT_TRUE(LoadFileSet(s.Write(dir_, stem), &set));
    EXPECT_TRUE(set.problems.empty());
    return set;
  }
  // Runs the command on the sets' files (diff --files); its output in `out`.
  int Command(const std::vector<std::string>& args, std::string* out) {
    std::vector<char*> argv;
    std::vector<std::string> all = {"corvalin_host", "diff", "--files"};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of all, which must stay alive until DiffCommand returns.
    for (std::string& a : all) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    const int status = DiffCommand(static_cast<int>(argv.size()), argv.data());
    *out = ::testing::internal::GetCapturedStdout();
    return status;
  }
  fs::path dir_;
};

// Two sets of a 1x1 rib over 4 needles, two rows.
SyntheticSet Rib() {
  // Both rows are built alike, so two Rib() sets written under any stems hold the same cells and
  // texts.
  SyntheticSet s(4, 2);
  for (uint32_t row = 1; row <= 2; ++row) {
    for (uint32_t n = 1; n <= 4; ++n) s.Needle(2, row, n) = n % 2 ? 21 : 7;
    s.Left(2, row, 49) = 0;
    s.Left(2, row, 19) = s.Left(2, row, 21) = 0;
    s.SetNeedles(0, row, 1, 4, 1);
    s.SetNeedles(4, row, 1, 4, 6);
  }
  return s;
}

TEST_F(DiffTest, OneStitchAndOneDensityAreNamedByRowNeedleAndMeaning) {
  const FileSet a = Load(Rib(), "A");
  SyntheticSet b = Rib();
  // B differs in one stitch, in row 1's densities and in new lines appended to D09 and D12.
  b.Needle(2, 2, 3) = 12;  // TUCK FRONT instead of STITCH FRONT
  b.SetNeedles(3, 1, 1, 4, 1);
  b.d09 += " Farbe [b]: vorne: 01200N12 (00000) hinten: 01100N11 (00000)\r\n";
  b.d12 += " \r\n  [m]\r\n  {TUCK FRONT}=.1009\\3;\r\n";
  const DiffResult r = DiffFileSets(a, Load(b, "B"));
  EXPECT_FALSE(r.equal);
  // Plane lines come before text lines, in the order DiffFileSets checks them, and the appended
  // D12 lines are numbered in B.
  const std::vector<std::string> expected = {
      "D03 stitches row 2: needle 3 STITCH FRONT -> TUCK FRONT",
      "D05 densities row 1: needles 1-4 density a -> density b",
      "D09 line 10 +  Farbe [b]: vorne: 01200N12 (00000) hinten: 01100N11 (00000)",
      "D12 line 14 +  ",
      "D12 line 15 +   [m]",
      "D12 line 16 +   {TUCK FRONT}=.1009\\3;",
  };
  EXPECT_EQ(r.lines, expected);

  std::string out;
  // The command exits with 1 when the sets differ.
  EXPECT_EQ(Command({(dir_ / "A.IDX").string(), (dir_ / "B.IDX").string()}, &out), 1);
  EXPECT_NE(out.find("D03 stitches row 2: needle 3 STITCH FRONT -> TUCK FRONT\n"), std::string::npos) << out;
  EXPECT_NE(out.find("the sets differ\n"), std::string::npos);
}

TEST_F(DiffTest, SetsUnderOtherNamesAreEqualWhenTheirBytesAre) {
  Load(Rib(), "A");
  Load(Rib(), "OTHERNAME");
  std::string out;
  // This passes only because index names are compared from the first dot onward.
  EXPECT_EQ(Command({(dir_ / "A.IDX").string(), (dir_ / "OTHERNAME.IDX").string()}, &out), 0);
  EXPECT_NE(out.find("the sets are equal\n"), std::string::npos) << out;
}

TEST_F(DiffTest, ControlCellsRowCountsAndLongListsAreSaidPlainly) {
  SyntheticSet a = Rib();
  a.d09 = " \r\nG:\r\n Farbe[a]: 600\r\n Farbe[b]: 300\r\n \r\nW:\r\n Farbe [a]: W10\r\n";
  SyntheticSet b = a;
  b.Left(2, 1, 19) = 1;     // speed slot b
  b.Right(2, 2, 7) = 2;     // clamp 2 closes
  b.Left(2, 2, 0) = 7;
  const FileSet fa = Load(a, "A");
  DiffResult r = DiffFileSets(fa, Load(b, "B"));
  // Changes in one row are listed in column order, left cells before right cells.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "D03 stitches row 1: left cell 19 (speed) 0 (600) -> 1 (300)",
                         "D03 stitches row 2: left cell 0 40 -> 7; right cell 7 (clamp 2) 40 -> 2",
                     }));

  // A third row in B, and every row different, listed up to the limit.
  SyntheticSet c(4, 3);
  // Every row of C carries carrier 5, so C also has one more row than A.
  for (uint32_t row = 1; row <= 3; ++row) c.SetNeedles(0, row, 1, 4, 5);
  DiffLimits limits;
  limits.rows_per_plane = 1;
  r = DiffFileSets(fa, Load(c, "C"), limits);
  const std::vector<std::string> planes(r.lines.begin() + 21, r.lines.begin() + 24);
  // With rows_per_plane set to 1, row 1 is listed, row 2 is only counted and row 3 is reported as
  // only in B.
  EXPECT_EQ(planes, (std::vector<std::string>{"D01 carriers: A has 2 rows, B has 3; row 3 is only in B",
                                              "D01 carriers row 1: needles 1-4 carrier 1 -> carrier 5",
                                              "D01 carriers: 1 more rows differ"}));
  // Each record's lengths differ: ImageLength, RowsPerStrip and StripByteCounts.
  EXPECT_EQ(r.lines[0], "index: record 1 (file 1) entry 257: 2 -> 3");
  EXPECT_EQ(r.lines[2], "index: record 1 (file 1) entry 279: 8 -> 12");

  // Different widths: the cells are not compared.
  r = DiffFileSets(fa, Load(SyntheticSet(6, 2), "D"));
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "D03 stitches: A has 4 needles, B has 6; the cells are not compared"),
            r.lines.end());
}

TEST_F(DiffTest, ImagesNarrowerThanTheirControlCellsHaveNoNeedlesToName) {
  const FileSet a = Load(Rib(), "A");
  const FileSet b = Load(Rib(), "B");
  // A 120-byte row is narrower than the row overhead, so it has no needles. Column 10 is left cell
  // 10 and column 80 is right cell 10.
  std::vector<uint8_t> row(120, 40);
  SyntheticSet::Save(dir_ / "A.D01", SyntheticSet::ImageFile({row}));
  row[10] = 7;
  row[80] = 9;
  SyntheticSet::Save(dir_ / "B.D01", SyntheticSet::ImageFile({row}));
  FileSet na, nb;
  ASSERT_TRUE(LoadFileSet((dir_ / "A.IDX").string(), &na));
  ASSERT_TRUE(LoadFileSet((dir_ / "B.IDX").string(), &nb));
  const DiffResult r = DiffFileSets(na, nb);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"D01 carriers row 1: left cell 10 40 -> 7; right cell 10 40 -> 9"}));
  // a and b were loaded before the D01 files were overwritten, so they still compare equal.
  EXPECT_TRUE(DiffFileSets(a, b).equal);
}

TEST(DiffText, ChangedLinesAreFoundWhereverTheyStand) {
  const struct {
    const char* a;
    const char* b;
    std::vector<std::string> lines;
  } kCases[] = {
      {"x\r\ny\r\n", "x\r\ny\r\n", {}},
      {"x\r\ny\r\nz\r\n", "x\r\nz\r\n", {"T line 2 - y"}},
      {"x\r\nz\r\n", "x\r\ny\r\nz\r\n", {"T line 2 + y"}},
      {"a\r\nb\r\nc\r\nd\r\n", "a\r\nB\r\nc\r\nD\r\n", {"T line 2 - b", "T line 2 + B", "T line 4 - d", "T line 4 + D"}},
      {"x\r\ny\r\n", "x\ny\n", {"T: the line ends differ"}},
      {"", "only\r\n", {"T line 1 + only"}},
  };
  // equal must be true exactly when no lines are expected, which makes the line-end case count as
  // unequal.
  for (const auto& c : kCases) {
    bool equal = false;
    EXPECT_EQ(DiffTextLines("T", c.a, c.b, 10, &equal), c.lines) << c.a;
    EXPECT_EQ(equal, c.lines.empty());
  }
  // Texts too long for the line table: the changed block is listed as it stands.
  std::string long_a, long_b;
  // 2100 lines per side are enough to exceed the line table limit. Of the 4200 changes, 2 are
  // listed and 4198 counted.
  for (int i = 0; i < 2100; ++i) long_a += "a" + std::to_string(i) + "\n", long_b += "b" + std::to_string(i) + "\n";
  bool equal = true;
  EXPECT_EQ(DiffTextLines("T", "x\n" + long_a + "y\n", "x\n" + long_b + "y\n", 2, &equal),
            (std::vector<std::string>{"T line 2 - a0", "T line 3 - a1", "T: and 4198 more changed lines"}));
  EXPECT_FALSE(equal);
  // Small texts go through the table instead. All six lines differ, the three "-" lines come first
  // and 4 are counted.
  EXPECT_EQ(DiffTextLines("T", "1\n2\n3\n", "4\n5\n6\n", 2, &equal),
            (std::vector<std::string>{"T line 1 - 1", "T line 2 - 2", "T: and 4 more changed lines"}));
}

TEST_F(DiffTest, AnUnreadableSetOrWrongArgumentsExitWithTwo) {
  Load(Rib(), "A");
  SyntheticSet b = Rib();
  b.Write(dir_, "B");
  // Overwriting B.D05 makes set B unreadable, so the command exits with 2.
  SyntheticSet::Save(dir_ / "B.D05", "II*");
  std::string out;
  EXPECT_EQ(Command({(dir_ / "A.IDX").string(), (dir_ / "B.IDX").string()}, &out), 2);
  EXPECT_EQ(Command({(dir_ / "A.IDX").string(), (dir_ / "NONE.IDX").string()}, &out), 2);
  EXPECT_EQ(Command({(dir_ / "A.IDX").string()}, &out), 2);
  EXPECT_EQ(Command({(dir_ / "A.IDX").string(), "--x"}, &out), 2);
  // out is replaced on each call, so this checks only the last call's stdout.
  EXPECT_EQ(out, "");
}

TEST(DiffCells, ControlCellsAreNamedByWhatTheyHold) {
  const struct {
    int plane;
    uint32_t column;
    const char* name;
  } kCases[] = {
      {kSymbolPlane, 49, "left cell 49 (row state)"}, {kSymbolPlane, 24, "left cell 24 (racking)"},
      {kSymbolPlane, 100, "fill byte 100"},           {kSymbolPlane, 150, ""},
      {kSymbolPlane, 159, ""},                        {kSymbolPlane, 160, "fill byte 160"},
      {kSymbolPlane, 265, "right cell 5 (cutter)"},   {kTrackPlane, 29, "left cell 29 (direction)"},
      {kCarrierPlane, 29, "left cell 29"},            {kDensityPlane, 47, "left cell 47 (density change)"},
  };
  // With width 310, columns 150 to 159 are needles and come back empty.
  for (const auto& c : kCases) EXPECT_EQ(ControlCellName(c.plane, c.column, 310), c.name) << c.column;
}

}  // namespace
}  // namespace host
