#include "check/model_findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

namespace km = knitout_model;

// "code@line" of every finding.
std::vector<std::string> Found(const std::string& body, CheckLimits limits = {}) {
  const km::Program program = km::ReadKnitout(";!knitout-2\n;;Carriers: A B\n" + body, "t.k");
  std::vector<std::string> out;
  for (const ModelFinding& f : FindModelFindings(program, limits)) out.push_back(std::string(f.code) + "@" + std::to_string(f.line));
  return out;
}

// Lines 3 to 9: A knits f0 to f5; lines 10 on are the case's own.
const std::string kJersey = "in A\nknit + f0 A\nknit + f1 A\nknit + f2 A\nknit + f3 A\nknit + f4 A\nknit + f5 A\n";
const std::string kOut = "out A\n";

struct Case {
  const char* name;
  std::string body;
  std::vector<std::string> found;
};

class ModelFindingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ModelFindingsTest, FindsWhatLosesYarnOrFabric) { EXPECT_EQ(Found(GetParam().body), GetParam().found); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelFindingsTest,
    ::testing::Values(
        Case{"CleanJersey", kJersey + "knit - f5 A\nknit - f4 A\n" + kOut, {}},
        Case{"TransferFromAnEmptyNeedle", kJersey + "xfer f8 b8\nxfer f5 b5\n" + kOut, {"xfer-empty@10"}},
        // Ten needles is the limit; the turn of a pass and a miss lay no float.
        Case{"Floats", kJersey + "knit + f15 A\nknit + f27 A\nmiss + f40 A\nknit - f38 A\n" + kOut, {"float@11"}},
        Case{"StackedLoops",
             kJersey + "xfer f1 b1\nrack -1\nxfer b1 f0\nrack 0\nxfer f2 b2\nrack -2\nxfer b2 f0\nrack 0\nxfer f3 b3\n"
                       "rack -3\nxfer b3 f0\nrack 0\n" + kOut,
             {"stacked@20"}},
        // Every loop dropped, then the same yarn knits on: nothing holds it. A yarn brought in
        // after the drop starts a piece of its own; a drop beside fabric is a ladder, no fault.
        Case{"KnitAfterDrop", kJersey + "drop f0\ndrop f1\ndrop f2\ndrop f3\ndrop f4\ndrop f5\nknit + f2 A\n" + kOut,
             {"knit-after-drop@16"}},
        Case{"CastOnAfterDrop", kJersey + "drop f0\ndrop f1\ndrop f2\ndrop f3\ndrop f4\ndrop f5\nin B\ntuck + f2 B\n"
                                          "out B\n" + kOut,
             {}},
        Case{"LadderBesideFabric", kJersey + "drop f2\nknit - f2 A\n" + kOut, {}},
        // The last loop of A (f5) goes to f3 and A knits f4 going on from f5: its yarn crosses
        // f4. A bind-off moves it to the next stitch's own needle: no crossing.
        Case{"CarrierMoved", kJersey + "xfer f5 b5\nrack -2\nxfer b5 f3\nrack 0\nknit - f4 A\n" + kOut,
             {"carrier-moved@14"}},
        Case{"BindOff", kJersey + "xfer f5 b5\nrack -1\nxfer b5 f4\nrack 0\nknit - f4 A\n" + kOut, {}},
        Case{"CarriersLeft", kJersey + "in B\nmiss + f3 B\nout B\ninhook B\n",
             {"carrier-left-in@9", "out-without-stitch@12", "carrier-never-used@13", "hook-not-released@13"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(ModelFindings, LimitsComeFromTheCommandLine) {
  const std::string body = kJersey + "knit + f11 A\n" + kOut;  // a float of 6 needles
  EXPECT_EQ(Found(body), std::vector<std::string>{});
  CheckLimits tight;
  tight.max_float = 5;
  EXPECT_EQ(Found(body, tight), std::vector<std::string>{"float@10"});
}

}  // namespace
}  // namespace host
