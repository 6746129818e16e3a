/*
 * Tests DiffFabrics on small synthetic sets written to a scratch directory and loaded back. The
 * cases are an identical pair, settings compared by value rather than by slot, neighbouring
 * needles grouped into one line, alignment around an added row, and the cap on listed rows. Each
 * test edits copies of the set Plain builds.
 */
#include "readback/fabric_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/synthetic_set.h"
#include "testing/test_dir.h"

namespace host {
namespace {

// Plane numbers in the form SyntheticSet's accessors take them.
constexpr int kCarriers = 0, kSymbols = 2, kDensities = 3, kTracks = 4;

// Four rows of plain knitting over 6 needles, back and forth with carrier 1.
SyntheticSet Plain(uint32_t rows = 4) {
  // Left cell 49 of the symbol plane holds the row state (0, knitting with a carrier), and cells
  // 19 and 21 the speed and take-down slots. Track cells 29 and 30 alternate between 35 and 34,
  // which ReadFabricRow reads as '>' on odd rows and '<' on even ones.
  SyntheticSet set(6, rows);
  for (uint32_t r = 1; r <= rows; ++r) {
    set.Left(kSymbols, r, 49) = 0;
    set.Left(kSymbols, r, 19) = set.Left(kSymbols, r, 21) = 0;
    set.SetNeedles(kSymbols, r, 1, 6, 21);
    set.SetNeedles(kCarriers, r, 1, 6, 1);
    set.Left(kTracks, r, 29) = set.Left(kTracks, r, 30) = r % 2 ? 35 : 34;
  }
  return set;
}

class FabricDiffTest : public ::testing::Test {
 protected:
  // Starts from an empty directory so that files left by an earlier run cannot be loaded.
  void SetUp() override {
    dir_ = ScratchDir();
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Both sides are plain sets, not programs, so no line numbers appear in the result lines.
  FabricDiffResult Diff(const SyntheticSet& a, const SyntheticSet& b) {
    FabricSide sa, sb;
    EXPECT_TRUE(LoadFileSet(a.Write(dir_ / "a", "A"), &sa.set));
    EXPECT_TRUE(LoadFileSet(b.Write(dir_ / "b", "B"), &sb.set));
    return DiffFabrics(sa, sb);
  }

  std::filesystem::path dir_;
};

TEST_F(FabricDiffTest, SameSetIsTheSameFabric) {
  const FabricDiffResult result = Diff(Plain(), Plain());
  EXPECT_TRUE(result.equal);
  EXPECT_TRUE(result.lines.empty());
}

// Sets number their density sets and speeds in the order of first use: the values decide.
TEST_F(FabricDiffTest, ComparesSettingsByValueNotBySlot) {
  SyntheticSet a = Plain(), b = Plain();
  b.d09 = " \r\nGeschwindigkeit:\r\n Farbe[a]: 300\r\n Farbe[b]: 600\r\n \r\nWarenabzug:\r\n Farbe [a]: W10\r\n \r\n"
          "Festigkeit:\r\n Farbe [a]: vorne: 01200N12 (00000) hinten: 00000 (00000)\r\n"
          " Farbe [b]: vorne: 01100N11 (00000) hinten: 01100N11 (00000)\r\n";
  // B's rows use speed slot 1 and density set 1; the first expectation holds only if those values
  // in B's list text equal what A's slot 0 and set 0 resolve to.
  for (uint32_t r = 1; r <= 4; ++r) {
    b.Left(kSymbols, r, 19) = 1;
    b.SetNeedles(kDensities, r, 1, 6, 1);
  }
  EXPECT_TRUE(Diff(a, b).equal);
  // Putting row 3 back on slot 0 gives it B's slot-0 speed of 300, a difference in that one row
  // only.
  b.Left(kSymbols, 3, 19) = 0;
  const FabricDiffResult result = Diff(a, b);
  EXPECT_FALSE(result.equal);
  EXPECT_EQ(result.lines, std::vector<std::string>{"row 3: speed 600 -> 300"});
}

TEST_F(FabricDiffTest, NamesTheNeedlesOfAChangedStitchTogether) {
  SyntheticSet a = Plain(), b = Plain();
  // Needles 3 and 4 of row 2 get the same new symbol, so they share one line; neither set names
  // symbol 12, so it prints as its letter.
  b.SetNeedles(kSymbols, 2, 3, 4, 12);
  b.Needle(kCarriers, 4, 6) = 2;
  const FabricDiffResult result = Diff(a, b);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"row 2: needles 3-4 stitch STITCH FRONT -> symbol m",
                                                    "row 4: needle 6 carrier 1 -> 2"}));
}

// A row more on one side is that row, not a change of every row after it.
TEST_F(FabricDiffTest, AlignsRowsSoThatARowMoreIsOneDifference) {
  SyntheticSet a = Plain(4), b = Plain(5);
  // B's row 3 becomes a carriers-only row (state 4) of empty symbols running '>', a row A lacks.
  b.SetNeedles(kSymbols, 3, 1, 6, 13);
  b.Left(kSymbols, 3, 49) = 4;
  b.Left(kTracks, 3, 29) = b.Left(kTracks, 3, 30) = 35;
  // B's rows 4 and 5 go as A's 3 and 4.
  b.Left(kTracks, 4, 29) = b.Left(kTracks, 4, 30) = 35;
  b.Left(kTracks, 5, 29) = b.Left(kTracks, 5, 30) = 34;
  const FabricDiffResult result = Diff(a, b);
  EXPECT_EQ(result.lines, std::vector<std::string>{"B row 3: only in B: carriers only >, carrier 1"});
}

TEST_F(FabricDiffTest, CountsWhatItDoesNotList) {
  SyntheticSet a = Plain(), b = Plain();
  for (uint32_t r = 1; r <= 4; ++r) b.Left(kSymbols, r, 19) = 1;
  b.d09 = " \r\nGeschwindigkeit:\r\n Farbe[a]: 600\r\n Farbe[b]: 300\r\n \r\nWarenabzug:\r\n Farbe [a]: W10\r\n \r\n"
          "Festigkeit:\r\n Farbe [a]: vorne: 01100N11 (00000) hinten: 01100N11 (00000)\r\n";
  FabricSide sa, sb;
  ASSERT_TRUE(LoadFileSet(a.Write(dir_ / "a", "A"), &sa.set));
  ASSERT_TRUE(LoadFileSet(b.Write(dir_ / "b", "B"), &sb.set));
  FabricDiffLimits limits;
  // Only two rows are listed; the other two rows that differ are counted in the closing line.
  limits.differences = 2;
  const FabricDiffResult result = DiffFabrics(sa, sb, limits);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"row 1: speed 600 -> 300", "row 2: speed 600 -> 300",
                                                    "... and 2 more rows with differences"}));
}

}  // namespace
}  // namespace host
