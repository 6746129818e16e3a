// The diff in knitting terms over programs run through the linked-in core: one change of the
// fabric is found at its lines on both sides, and what changes no stitch is no difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "commands/fabric_source.h"
#include "driver/linked_core.h"
#include "readback/fabric_diff.h"
#include "testing/test_dir.h"

namespace host {
namespace {

// Knitting, a transfer pass, racked transfers and knitting, a pass of two carriers and a
// second stitch value; the line numbers below are this text's.
constexpr char kBase[] =
    ";!knitout-2\n"
    ";;Machine: BREMWALDE VK1\n"
    ";;Carriers: 1 2\n"
    ";;Width: 12\n"
    ";;Position: Keep\n"
    "; a small fabric for the comparison tables\n"
    "x-stitch-number 11\n"
    "x-speed-number 600\n"
    "x-roller-advance 100\n"
    "in 1\n"
    "knit + f0 1\n"  // line 11
    "knit + f1 1\n"
    "knit + f2 1\n"
    "knit + f3 1\n"  // 14
    "knit + f4 1\n"
    "knit + f5 1\n"
    "knit + f6 1\n"
    "knit + f7 1\n"
    "knit - f7 1\n"  // 19
    "knit - f6 1\n"
    "knit - f5 1\n"
    "knit - f4 1\n"
    "knit - f3 1\n"
    "knit - f2 1\n"
    "knit - f1 1\n"
    "knit - f0 1\n"
    "xfer f1 b1\n"  // 27
    "xfer f3 b3\n"
    "xfer f5 b5\n"
    "rack 1\n"
    "xfer b1 f2\n"  // 31
    "xfer b3 f4\n"
    "xfer b5 f6\n"
    "knit + f0 1\n"  // 34
    "knit + f2 1\n"
    "knit + f4 1\n"
    "knit + f6 1\n"
    "rack 0\n"
    "in 2\n"
    "knit - f7 1 2\n"  // 40
    "knit - f6 1 2\n"
    "knit - f5 1 2\n"
    "knit - f4 1 2\n"
    "knit - f3 1 2\n"
    "knit - f2 1 2\n"
    "knit - f1 1 2\n"
    "knit - f0 1 2\n"
    "x-stitch-number 12\n"
    "knit + f0 2\n"  // 49
    "knit + f1 2\n"
    "knit + f2 2\n"
    "knit + f3 2\n"
    "knit + f4 2\n"
    "knit + f5 2\n"
    "knit + f6 2\n"
    "knit + f7 2\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Every line that matches `pattern` whole becomes `to` (with $1 for the first group).
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& to) {
  const std::regex re(pattern);
  std::string out;
  for (const std::string& line : SplitLines(text)) out += (std::regex_match(line, re) ? std::regex_replace(line, re, to) : line) + "\n";
  return out;
}

struct PairCase {
  const char* name;
  std::function<std::string(const std::string&)> edit;
  std::vector<std::string> differences;  // the diff's lines, exactly; none: the same fabric
};

std::ostream& operator<<(std::ostream& os, const PairCase& c) { return os << c.name; }

class FabricPairs : public ::testing::TestWithParam<PairCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(LinkedCore(), nullptr);
    library_.UseLinked(*LinkedCore());
    dir_ = ScratchDir();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "a");
    std::filesystem::create_directories(dir_ / "b");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  FabricDiffResult Diff(const std::string& a, const std::string& b) {
    const std::string pa = (dir_ / "a.k").string(), pb = (dir_ / "b.k").string();
    EXPECT_TRUE(WriteFileReplacing(pa, a));
    EXPECT_TRUE(WriteFileReplacing(pb, b));
    FabricSide sa, sb;
    EXPECT_TRUE(ReadFabric(pa, "", &library_.exports(), (dir_ / "a").string(), &sa));
    EXPECT_TRUE(ReadFabric(pb, "", &library_.exports(), (dir_ / "b").string(), &sb));
    return DiffFabrics(sa, sb);
  }

  LoadedLibrary library_;
  std::filesystem::path dir_;
};

TEST_P(FabricPairs, FindsEachChangeAtItsLinesAndNothingElse) {
  const PairCase& c = GetParam();
  const FabricDiffResult result = Diff(kBase, c.edit(kBase));
  EXPECT_EQ(result.equal, c.differences.empty());
  EXPECT_EQ(result.lines, c.differences);
}

const PairCase kOneChange[] = {
    {"KnitMadeATuck", [](const std::string& s) { return Replace(s, "knit + f3 1\n", "tuck + f3 1\n"); },
     {"row 1 (A line 14, B line 14): needle 4 stitch STITCH FRONT -> TUCK FRONT"}},
    // The needle that sent keeps nothing on the one side and sends on the other: each names
    // the line of its own transfer, the other side the line its pass starts at.
    {"TransferMoved", [](const std::string& s) { return Replace(s, "xfer f3 b3\n", "xfer f4 b4\n"); },
     {"row 3 (A line 28, B line 27): needle 4 stitch TRANSFER TO REAR -> NO KNITTING",
      "row 3 (A line 27, B line 28): needle 5 stitch NO KNITTING -> TRANSFER TO REAR"}},
    {"CarrierSwapped", [](const std::string& s) { return ReplaceAll(s, "knit \\+ f(\\d) 2", "knit + f$1 1"); },
     {"row 7 (A line 49, B line 49): needles 1-8 carrier 2 -> 1"}},
    // The racked knitting pass at 2 instead of 1; its transfers stay at 1.
    {"RackingChanged", [](const std::string& s) { return Replace(s, "xfer b5 f6\nknit", "xfer b5 f6\nrack 2\nknit"); },
     {"row 5 (A line 34, B line 35): racking 1 -> 2"}},
    {"DensityChanged", [](const std::string& s) { return Replace(s, "x-stitch-number 12", "x-stitch-number 13"); },
     {"row 7 (A line 49, B line 49): needles 1-8 density front 1200 N12 (-), back - (-) -> front 1300 N13 (-), "
      "back - (-)"}},
};
INSTANTIATE_TEST_SUITE_P(OneChange, FabricPairs, ::testing::ValuesIn(kOneChange),
                         [](const auto& info) { return std::string(info.param.name); });

const PairCase kNoChange[] = {
    {"TransfersOfAPassInAnotherOrder",
     [](const std::string& s) { return Replace(s, "xfer f1 b1\nxfer f3 b3\nxfer f5 b5\n", "xfer f5 b5\nxfer f1 b1\nxfer f3 b3\n"); },
     {}},
    {"CarrierOrderWithinAPass", [](const std::string& s) { return ReplaceAll(s, "knit - f(\\d) 1 2", "knit - f$1 2 1"); },
     {}},
    {"Comments",
     [](const std::string& s) {
       return ReplaceAll(ReplaceAll(s, "(xfer .*)", "$1 ; why"), "(knit \\+ f3 .*)", "$1\n; a note of the writer");
     },
     {}},
    {"BlankLines", [](const std::string& s) { return ReplaceAll(s, "(rack .*)", "\n$1\n"); }, {}},
    // The same needles on a wider bed, the headers in another order.
    {"EquivalentHeader",
     [](const std::string& s) {
       return Replace(s, ";;Carriers: 1 2\n;;Width: 12\n;;Position: Keep\n", ";;Position: Keep\n;;Width: 16\n;;Carriers: 1 2\n");
     },
     {}},
};
INSTANTIATE_TEST_SUITE_P(NoChange, FabricPairs, ::testing::ValuesIn(kNoChange),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host
