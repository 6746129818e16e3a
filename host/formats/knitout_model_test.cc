/*
 * Tests a knitout reader and a machine model that replays what the reader produced. The Model
 * helper reads a body behind a two-line header into a Program and runs a Machine over it. Tests
 * then compare what the machine reports: held loops and the lines that formed them, the first
 * error with its line and column, carrier and hook state, observations and settings. Reader tests
 * call ReadKnitout directly, then run a Machine on the result to show it stops at the same error.
 * A last test runs every ".k" file of a shared corpus folder, if present, to its end or to a
 * located fault.
 */
#include "formats/knitout_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "base/text_util.h"

namespace host::knitout_model {
namespace {

// Two header lines: the first operation of a body is on line 3.
constexpr char kHead[] = ";!knitout-2\n;;Carriers: 1 2 3\n";
constexpr int kBody = 2;

// A program and its machine, run to the end unless told otherwise.
struct Model {
  // head false reads body as a whole file, for tests that write their own magic line; run false
  // leaves the machine at its start, so a test can advance it with RunThroughLine or Step. "t.k"
  // is the file name that prefixes error text, as in "t.k:6:9: ...".
  explicit Model(const std::string& body, bool run = true, bool head = true)
      : program(ReadKnitout(head ? kHead + body : body, "t.k")), machine(program) {
    if (run) machine.RunToEnd();
  }
  // Members are initialized in declaration order, so program must stay declared before machine,
  // which is built from it in the initializer list.
  Program program;
  Machine machine;
};

// Builds needles by bed: F, B, FS and BS give the front, back, front slider and back slider needle
// of a number, so BS(2) is bs2.
Needle N(Bed bed, int32_t number) { return Needle{bed, number}; }
Needle F(int32_t n) { return N(Bed::kFront, n); }
Needle B(int32_t n) { return N(Bed::kBack, n); }
Needle FS(int32_t n) { return N(Bed::kFrontSlider, n); }
Needle BS(int32_t n) { return N(Bed::kBackSlider, n); }

// "f2=1 b2=1": every needle and slider that holds loops, with its count.
std::string Held(const Machine& m) {
  std::string text;
  for (const HeldLoops& h : m.Holding()) {
    // A space goes only between entries, never before the first.
    if (!text.empty()) text += ' ';
    text += h.needle.ToString() + "=" + std::to_string(h.count);
  }
  return text;
}

// The lines of the operations that formed a needle's loops, the first to arrive first.
std::vector<int> LoopLines(const Machine& m, Needle needle) {
  std::vector<int> lines;
  for (const uint32_t loop : m.LoopsAt(needle)) lines.push_back(m.LoopOrigin(loop).line);
  return lines;
}

// Gives printable text for failure messages even when the machine has no error.
std::string ErrorText(const Machine& m) { return m.error() ? m.error()->ToString() : "no error"; }

// Keeps only observations of one code, in the order the machine recorded them, so tests can index
// them.
std::vector<Observation> Observed(const Machine& m, ObservationCode code) {
  std::vector<Observation> out;
  for (const Observation& o : m.observations()) {
    if (o.code == code) out.push_back(o);
  }
  return out;
}

// At racking R, bN faces f(N+R): at racking 2, b1 faces f3; at -1, b2 faces f1. At a racking that
// is not a whole number of needles, no pair is aligned. Sliders are placed like the needles of
// their own bed.
TEST(KnitoutModelRacking, BackNeedleFacesFrontNeedlePlusRackingAndOnlyWholeRackingsAlign) {
  // Each body brings carrier 1 in and puts one loop on the source first (line 4); the transfer
  // is on the last line. At racking R, bN faces f(N+R): "at racking 2, it is possible to
  // transfer from f3 to b1".
  const struct {
    const char* source_setup;  // makes the loop to move
    const char* racking;
    const char* xfer;
    // An empty string marks a case in which the transfer must fail with an alignment error.
    const char* held_after;    // empty: the transfer is refused
  } kCases[] = {
      {"tuck + f2 1", "0", "f2 b2", "b2=1"},
      {"tuck + b2 1", "0", "b2 f2", "f2=1"},
      {"tuck + f2 1", "0", "f2 b3", ""},
      {"tuck + f3 1", "2", "f3 b1", "b1=1"},
      {"tuck + b1 1", "2", "b1 f3", "f3=1"},
      {"tuck + f1 1", "2", "f1 b3", ""},  // the mirrored reading
      {"tuck + b2 1", "1", "b2 f3", "f3=1"},
      {"tuck + b2 1", "1", "b2 f1", ""},
      {"tuck + b2 1", "+1", "b2 f3", "f3=1"},
      {"tuck + b2 1", "-1", "b2 f1", "f1=1"},
      {"tuck + b2 1", "-1", "b2 f3", ""},
      {"tuck + f1 1", "-1", "f1 b2", "b2=1"},
      {"tuck + f1 1", "-2", "f1 b3", "b3=1"},
      {"tuck + f3 1", "-2", "f3 b1", ""},
      {"tuck + f3 1", "2.0", "f3 b1", "b1=1"},
      // Quarter pitch and half pitch: no needles are aligned at all.
      {"tuck + f2 1", "0.25", "f2 b2", ""},
      {"tuck + f2 1", "0.25", "f2 b1", ""},
      {"tuck + f2 1", "0.25", "f2 b3", ""},
      {"tuck + f2 1", "-0.75", "f2 b2", ""},
      {"tuck + f2 1", "-0.75", "f2 b3", ""},
      {"tuck + f1 1", "-0.75", "f1 b2", ""},
      {"tuck + b2 1", "1.25", "b2 f3", ""},
      {"tuck + b2 1", "-1.75", "b2 f0", ""},
      {"tuck + b2 1", "0.5", "b2 f2", ""},
      // Sliders stand where their beds' needles stand.
      {"tuck + f3 1\nxfer f3 bs3", "2", "bs3 f5", "f5=1"},
      {"tuck + f3 1", "2", "f3 bs1", "bs1=1"},
      {"tuck + b1 1\nxfer b1 fs1", "2", "fs1 b-1", "b-1=1"},
      {"tuck + b1 1\nxfer b1 fs1", "2", "fs1 bs-1", "bs-1=1"},
      {"tuck + b1 1\nxfer b1 fs1", "2", "fs1 b1", ""},
      {"tuck + f3 1", "0.25", "f3 bs3", ""},
  };
  for (const auto& c : kCases) {
    const std::string body = std::string("in 1\n") + c.source_setup + "\nrack " + c.racking + "\nxfer " + c.xfer + "\n";
    SCOPED_TRACE(body);
    Model m(body);
    // A non-empty held_after is read as a case that must succeed.
    if (*c.held_after) {
      EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
      EXPECT_EQ(Held(m.machine), c.held_after);
      continue;
    }
    ASSERT_TRUE(m.machine.error());
    // The xfer is the last operation, so its line is the line the error must name.
    const Operation& xfer = m.program.ops.back();
    EXPECT_EQ(m.machine.error()->line, xfer.line);
    // The error points at the second needle. "xfer " is five characters and columns start at 1, so
    // the second needle begins at 7 plus the index of the space; "f2 b3" gives column 9.
    EXPECT_EQ(m.machine.error()->column, 7 + static_cast<int>(std::string(c.xfer).find(' ')));
    // The racking is kept in quarter needles and printed by RackingText, so the message holds the
    // text as written, such as "-0.75".
    EXPECT_NE(m.machine.error()->message.find("not aligned at racking " + RackingText(m.machine.racking())),
              std::string::npos)
        << ErrorText(m.machine);
    // The refused transfer changed nothing: the loop is still where it was.
    EXPECT_EQ(m.machine.Holding().size(), 1u);
    // xfer.needle is the source; its single loop is still there.
    EXPECT_EQ(m.machine.LoopCount(xfer.needle), 1u);
  }
}

TEST(KnitoutModelRacking, MessagesNameWhatTheSourceFacesAndWhyQuarterPitchHasNone) {
  // At racking 1, b1 faces f2, so f2 is said to face b1, not b2.
  Model whole("in 1\ntuck + f2 1\nrack 1\nxfer f2 b2\n");
  EXPECT_EQ(ErrorText(whole.machine),
            "t.k:6:9: f2 and b2 are not aligned at racking 1: f2 faces b1 (at racking R, bN faces f(N+R))");
  Model quarter("in 1\ntuck + b2 1\nrack -0.75\nxfer b2 f1\n");
  EXPECT_EQ(ErrorText(quarter.machine),
            "t.k:6:9: b2 and f1 are not aligned at racking -0.75: at a racking that is not whole no needles are aligned");
  Model side("in 1\ntuck + f2 1\nxfer f2 fs2\n");
  EXPECT_EQ(ErrorText(side.machine), "t.k:5:9: f2 and fs2 are both on the front bed; xfer goes to the opposite bed");
  Model back("in 1\ntuck + b2 1\nxfer b2 bs2\n");
  EXPECT_EQ(ErrorText(back.machine), "t.k:5:9: b2 and bs2 are both on the back bed; xfer goes to the opposite bed");
  // "split + f2 " is eleven characters, so b2 starts at column 12. At racking -2, b4 faces f2.
  Model split("in 1\ntuck + f2 1\nrack -2\nsplit + f2 b2 1\n");
  EXPECT_EQ(ErrorText(split.machine),
            "t.k:6:12: f2 and b2 are not aligned at racking -2: f2 faces b4 (at racking R, bN faces f(N+R))");
}

// Knitting is fine at any racking; only transfers need alignment.
TEST(KnitoutModelRacking, KnittingAtQuarterPitchIsFineAndTheRackingIsKept) {
  Model m("in 1\nrack 0.25\nknit + f1 1\nknit + b1 1\nknit + f2 1\nknit + b2 1\nrack -1.75\n");
  EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
  EXPECT_EQ(Held(m.machine), "f1=1 f2=1 b1=1 b2=1");
  EXPECT_EQ(m.machine.racking(), -7);
  EXPECT_EQ(m.machine.racking_line(), kBody + 7);
  EXPECT_EQ(RackingText(-7), "-1.75");
  EXPECT_EQ(RackingText(1), "0.25");
  EXPECT_EQ(RackingText(10), "2.5");
}

// Each slider keeps its own loops apart from its needle's, so knitting b2 drops only b2's loops.
TEST(KnitoutModelSliders, ASliderHoldsLoopsApartFromItsNeedle) {
  // b2 holds a loop of its own; the slider bs2 holds f2's loop while b2 is knitted.
  Model m(
      "in 1\n"
      "tuck + f2 1\n"   // line 4: f2's old loop
      "tuck + b2 1\n"   // line 5: b2's own
      "xfer f2 bs2\n"   // line 6
      "knit + b2 1\n"   // line 7: b2's new loop, through b2's own only
      "xfer bs2 f2\n",  // line 8
      false);
  // RunThroughLine takes a file line; it runs every operation up to and including that line.
  m.machine.RunThroughLine(6);
  EXPECT_EQ(Held(m.machine), "b2=1 bs2=1");
  EXPECT_EQ(LoopLines(m.machine, BS(2)), std::vector<int>{4});
  m.machine.RunThroughLine(7);
  EXPECT_EQ(Held(m.machine), "b2=1 bs2=1");
  EXPECT_EQ(LoopLines(m.machine, B(2)), std::vector<int>{7});
  EXPECT_EQ(LoopLines(m.machine, BS(2)), std::vector<int>{4});
  m.machine.RunToEnd();
  EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
  EXPECT_EQ(Held(m.machine), "f2=1 b2=1");
  EXPECT_EQ(LoopLines(m.machine, F(2)), std::vector<int>{4});
  EXPECT_EQ(LoopLines(m.machine, B(2)), std::vector<int>{7});
  EXPECT_EQ(m.machine.LoopCount(BS(2)), 0u);
  // The front slider the same way round.
  Model front("in 1\ntuck + b5 1\nxfer b5 fs5\nknit - f5 1\nxfer fs5 b5\n");
  EXPECT_FALSE(front.machine.error()) << ErrorText(front.machine);
  EXPECT_EQ(Held(front.machine), "f5=1 b5=1");
  EXPECT_EQ(LoopLines(front.machine, B(5)), std::vector<int>{4});
  EXPECT_EQ(LoopLines(front.machine, F(5)), std::vector<int>{6});
}

// Each column is that of the first needle, the one on which a loop would be formed; "split + " is
// eight characters, so fs1 is at 9.
TEST(KnitoutModelSliders, NoLoopIsFormedOnASlider) {
  const struct {
    const char* op;
    int column;
  } kRefused[] = {{"knit + fs1 1", 8}, {"tuck - bs1 1", 8}, {"split + fs1 b1 1", 9}, {"knit - bs-4 1 2", 8}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.op);
    // "in 1 2" marks both carriers, so the only fault left is the slider.
    Model m(std::string("in 1 2\n") + c.op + "\n");
    ASSERT_TRUE(m.machine.error());
    EXPECT_EQ(m.machine.error()->line, kBody + 2);
    EXPECT_EQ(m.machine.error()->column, c.column);
    EXPECT_NE(m.machine.error()->message.find("a slider holds loops only in transfers"), std::string::npos)
        << ErrorText(m.machine);
    // carrier(0) is the first carrier of the header. It is still only marked, so the refused
    // stitch did not bring it into action.
    EXPECT_EQ(m.machine.carrier(0).status, CarrierStatus::kMarkedIn);  // the refused stitch used nothing
  }
  // Without yarn nothing is formed: a drop, an a-miss and a split into a slider are fine.
  Model fine("in 1\ntuck + f1 1\ntuck + f2 1\nxfer f1 bs1\ndrop bs1\nknit + fs3\namiss fs3\ntuck - bs2\nsplit + f2 bs2 1\n");
  EXPECT_FALSE(fine.machine.error()) << ErrorText(fine.machine);
  EXPECT_EQ(Held(fine.machine), "f2=1 bs2=1");
  EXPECT_EQ(LoopLines(fine.machine, F(2)), std::vector<int>{kBody + 9});
  EXPECT_EQ(LoopLines(fine.machine, BS(2)), std::vector<int>{kBody + 3});
}

TEST(KnitoutModelLoops, SplitFormsALoopOnNAndMovesTheOldOnesOntoN2) {
  // File lines: tucks on f1 at 4 and 5, the tuck on b1 at 6, the split with a carrier at 7, and
  // the carrier-less split at 8.
  Model m("in 1\ntuck + f1 1\ntuck + f1 1\ntuck - b1 1\nsplit - f1 b1 1\nsplit + f1 b1\n", false);
  m.machine.RunThroughLine(kBody + 5);
  EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
  EXPECT_EQ(LoopLines(m.machine, F(1)), std::vector<int>{7});
  EXPECT_EQ(LoopLines(m.machine, B(1)), (std::vector<int>{6, 4, 5}));
  const auto stacked = Observed(m.machine, ObservationCode::kLoopsStacked);
  ASSERT_EQ(stacked.size(), 2u);  // the second tuck on f1, then b1
  EXPECT_EQ(stacked[1].line, 7);
  EXPECT_EQ(stacked[1].needle, B(1));
  EXPECT_EQ(stacked[1].value, 3);
  // Without carriers a split is a transfer.
  m.machine.RunToEnd();
  EXPECT_EQ(Held(m.machine), "b1=4");
  EXPECT_EQ(LoopLines(m.machine, B(1)), (std::vector<int>{6, 4, 5, 7}));
  EXPECT_EQ(ActsAs(m.program.ops.back()), OpKind::kXfer);
  // position_line stays 7, the line of the last split that used the carrier.
  EXPECT_EQ(m.machine.carrier(0).position_line, 7);  // the transfer moved no carrier
}

TEST(KnitoutModelLoops, TransfersStackTheMovedLoopsOnWhatTheTargetHolds) {
  Model m("in 1\ntuck + f1 1\ntuck + f2 1\ntuck + f2 1\nxfer f2 b2\nrack -1\nxfer b2 f1\n");
  EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
  EXPECT_EQ(Held(m.machine), "f1=3");
  EXPECT_EQ(LoopLines(m.machine, F(1)), (std::vector<int>{4, 5, 6}));
  const auto held = m.machine.Holding();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(m.machine.LoopOrigin(held[0].top).line, 6);     // the last to arrive
  EXPECT_EQ(m.machine.LoopOrigin(held[0].newest).line, 6);  // and the last formed
  const auto stacked = Observed(m.machine, ObservationCode::kLoopsStacked);
  // Moving two loops onto an empty b2 still counts as stacking, value 2; landing on f1 gives 3.
  ASSERT_EQ(stacked.size(), 3u);  // the second tuck on f2, both loops onto b2, then onto f1
  EXPECT_EQ(stacked[1].value, 2);
  EXPECT_EQ(stacked[2].line, 9);
  EXPECT_EQ(stacked[2].needle, F(1));
  EXPECT_EQ(stacked[2].value, 3);

  // The newest loop is not always on top: an old loop moved onto a newer one.
  Model older("in 1\ntuck + b1 1\ntuck + f1 1\nxfer b1 f1\n");
  const auto h = older.machine.Holding();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(older.machine.LoopOrigin(h[0].top).line, 4);
  EXPECT_EQ(older.machine.LoopOrigin(h[0].newest).line, 5);
}

TEST(KnitoutModelLoops, KnitDropsTheOldLoopsAndTuckAddsOne) {
  Model m("in 1\ntuck + f1 1\ntuck + f1 1\nknit - f1 1\ntuck + f1 1\n");
  EXPECT_EQ(LoopLines(m.machine, F(1)), (std::vector<int>{6, 7}));
  // loop_total here is 4, one for each of the four loops formed, counting the three that were
  // later dropped.
  EXPECT_EQ(m.machine.loop_total(), 4u);
}

// A kStitchOnEmpty observation's other_line is the line of the drop that emptied the needle, or 0
// when it was emptied some other way or never held loops.
TEST(KnitoutModelLoops, DropAndEmptyKnitEmptyTheNeedleAndTheNextStitchKnowsIt) {
  Model m(
      "in 1\n"
      "tuck + f1 1\ntuck + f2 1\ntuck + f3 1\ntuck + f4 1\n"  // lines 4-7: cast on (on empty needles)
      "drop f1\n"        // 8
      "knit + f2\n"      // 9: knit with no carriers drops
      "tuck + f3\n"      // 10: tuck with no carriers pulls and changes nothing
      "amiss f3\n"       // 11
      "xfer f4 b4\n"     // 12: f4 empties by a transfer, not by a drop
      "knit - f4 1\n"    // 13
      "knit - f3 1\n"    // 14
      "knit - f2 1\n"    // 15
      "knit - f1 1\n");  // 16
  EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
  EXPECT_EQ(Held(m.machine), "f1=1 f2=1 f3=1 f4=1 b4=1");
  // ops[6] is "knit + f2" without carriers, which acts as a drop; ops[7] is the carrier-less tuck,
  // which acts as an a-miss.
  EXPECT_EQ(ActsAs(m.program.ops[6]), OpKind::kDrop);
  EXPECT_EQ(ActsAs(m.program.ops[7]), OpKind::kAmiss);
  const auto empty = Observed(m.machine, ObservationCode::kStitchOnEmpty);
  std::map<int, int> drop_line_of;  // stitch line -> the drop it follows
  for (const Observation& o : empty) drop_line_of[o.line] = o.other_line;
  EXPECT_EQ(drop_line_of, (std::map<int, int>{{4, 0}, {5, 0}, {6, 0}, {7, 0}, {13, 0}, {15, 9}, {16, 8}}));
  // A drop followed by a tuck and a transfer away is no longer "emptied by a drop".
  Model again("in 1\ntuck + f1 1\ndrop f1\ntuck + f1 1\nxfer f1 b1\nknit + f1 1\n");
  const auto e = Observed(again.machine, ObservationCode::kStitchOnEmpty);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].other_line, 5);
  EXPECT_EQ(e[2].other_line, 0);
}

// Each fault is on the body's last line and its column is that of the offending token; in "in 2
// 1", carrier 1 is at column 6.
TEST(KnitoutModelCarriers, FaultsOfCarriersStopTheMachineAtTheirToken) {
  const struct {
    const char* body;
    int line, column;  // line in the body
    const char* message;
  } kCases[] = {
      {"knit + f1 1", 1, 11, "carrier 1 is used before it is brought in (in or inhook 1)"},
      {"in 1\ntuck + f1 1 2", 2, 13, "carrier 2 is used before it is brought in (in or inhook 2)"},
      {"in 1\nknit + f1 1\nout 1\nknit + f2 1", 4, 11, "carrier 1 is used after it went out at line 5; bring it in again first"},
      {"in 1\nknit + f1 1\nmiss + f3 3", 3, 11, "carrier 3 is used before it is brought in (in or inhook 3)"},
      {"in 1\nknit + f1 1\nin 2 1", 3, 6, "in 1: carrier 1 is already in action (since line 4)"},
      {"in 1\nin 1", 2, 4, "in 1: carrier 1 is already marked by in at line 3"},
      {"in 1\ninhook 1", 2, 8, "inhook 1: carrier 1 is already marked by in at line 3"},
      {"out 2", 1, 5, "out 2: carrier 2 is not in action: it was never brought in"},
      {"in 2\nout 2", 2, 5, "out 2: carrier 2 is not in action: it is marked by in at line 3 but has not been used since"},
      {"in 1\nknit + f1 1\nout 1\nouthook 1", 4, 9, "outhook 1: carrier 1 is not in action: it went out at line 5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    Model m(std::string(c.body) + "\n");
    ASSERT_TRUE(m.machine.error());
    EXPECT_EQ(m.machine.error()->line, kBody + c.line);
    EXPECT_EQ(m.machine.error()->column, c.column);
    EXPECT_EQ(m.machine.error()->message, c.message);
    // next_op is the index of the faulty operation, the last one, so the machine stopped without
    // consuming it.
    EXPECT_EQ(m.machine.next_op(), m.program.ops.size() - 1);  // stopped at the faulty operation
  }
  // A carrier may come in again after it went out; a miss brings a marked carrier into action.
  Model again("in 1\nknit + f1 1\nout 1\nin 1\nknit + f1 1\nin 2\nmiss - f0 2\nout 2\n");
  EXPECT_FALSE(again.machine.error()) << ErrorText(again.machine);
  EXPECT_EQ(again.machine.carrier(0).status, CarrierStatus::kInAction);
  EXPECT_EQ(again.machine.carrier(0).in_action_line, kBody + 5);
  EXPECT_EQ(again.machine.carrier(1).status, CarrierStatus::kOut);
  EXPECT_EQ(again.machine.carrier(1).out_line, kBody + 8);
}

TEST(KnitoutModelCarriers, TheYarnIsAttachedAtTheLastStitchOrMiss) {
  // carrier(1) is carrier 2, the second in the header. File lines: in at 3, knit at 4, miss at 5.
  Model m("in 2\nknit + f1 2\nmiss + f2 2\n", false);
  m.machine.RunThroughLine(kBody + 1);
  EXPECT_EQ(m.machine.carrier(1).status, CarrierStatus::kMarkedIn);
  EXPECT_EQ(m.machine.carrier(1).marked_line, kBody + 1);
  // Before any stitch, a marked carrier has no position.
  EXPECT_FALSE(m.machine.carrier(1).has_position);
  m.machine.RunThroughLine(kBody + 2);
  EXPECT_EQ(m.machine.carrier(1).status, CarrierStatus::kInAction);
  EXPECT_EQ(m.machine.carrier(1).needle, F(1));
  EXPECT_EQ(m.machine.carrier(1).direction, Direction::kPlus);
  m.machine.RunThroughLine(kBody + 3);
  EXPECT_EQ(m.machine.carrier(1).needle, F(2));
  EXPECT_EQ(m.machine.carrier(1).position_line, kBody + 3);
  // loops_made stays 1: the knit formed the only loop.
  EXPECT_EQ(m.machine.carrier(1).loops_made, 1u);  // a miss forms no loop
}

TEST(KnitoutModelHook, ReleasehookFollowsItsInhookAndAStitch) {
  const struct {
    const char* body;
    int line, column;  // 0: no fault
    const char* message;
  } kCases[] = {
      {"inhook 1\ntuck + f1 1\nreleasehook 1", 0, 0, ""},
      {"inhook 1 2\nknit + f1 2 1\nreleasehook 2 1", 0, 0, ""},  // the same set in another order
      {"inhook 1 2\nknit + f1 2\nreleasehook 1 2", 0, 0, ""},    // one knitting operation will do
      {"releasehook 1", 1, 1, "releasehook 1 without a matching inhook: the inserting hook holds no yarn"},
      {"inhook 1\nreleasehook 1", 2, 1, "releasehook 1 before any knit, tuck or split with it since the inhook at line 3"},
      {"inhook 1\nmiss + f1 1\nreleasehook 1", 3, 1,
       "releasehook 1 before any knit, tuck or split with it since the inhook at line 3"},
      {"inhook 1 2\nknit + f1 1 2\nreleasehook 1", 3, 1, "releasehook 1 does not match the inhook of 1 2 at line 3"},
      {"inhook 1\nknit + f1 1\nreleasehook 1\nreleasehook 1", 4, 1,
       "releasehook 1 without a matching inhook: the inserting hook holds no yarn"},
      {"inhook 1\nknit + f1 1\ninhook 2", 3, 1, "inhook 2: the inserting hook still holds 1 (inhook at line 3); releasehook first"},
      {"in 2\nknit + f2 2\ninhook 1\nknit + f1 1\nouthook 2", 5, 1,
       "outhook 2 needs the inserting hook, which still holds 1 (inhook at line 5)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    Model m(std::string(c.body) + "\n");
    if (c.line == 0) {
      EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
      EXPECT_FALSE(m.machine.hook().busy);
      continue;
    }
    ASSERT_TRUE(m.machine.error());
    EXPECT_EQ(m.machine.error()->line, kBody + c.line);
    EXPECT_EQ(m.machine.error()->column, c.column);
    EXPECT_EQ(m.machine.error()->message, c.message);
  }
}

TEST(KnitoutModelHook, TheHookHoldsTheYarnFromTheFirstStitchUntilReleased) {
  // File lines: inhook at 3, tuck at 4, knit at 5, releasehook at 6.
  Model m("inhook 1\ntuck + f1 1\nknit + f2 1\nreleasehook 1\n", false);
  m.machine.RunThroughLine(kBody + 1);
  EXPECT_EQ(m.machine.carrier(0).status, CarrierStatus::kMarkedInhook);
  EXPECT_TRUE(m.machine.hook().busy);
  // first_stitch_line is 0 while the hooked carrier has made no stitch.
  EXPECT_EQ(m.machine.hook().first_stitch_line, 0);
  m.machine.RunThroughLine(kBody + 3);
  EXPECT_EQ(m.machine.carrier(0).status, CarrierStatus::kInAction);
  EXPECT_TRUE(m.machine.carrier(0).held_by_hook);
  EXPECT_EQ(m.machine.hook().first_stitch_line, kBody + 2);
  m.machine.RunToEnd();
  EXPECT_FALSE(m.machine.carrier(0).held_by_hook);
  EXPECT_FALSE(m.machine.hook().busy);

  // Taken out while still hooked: noted, and the hook is free again.
  Model out("inhook 1\nknit + f1 1\nouthook 1\ninhook 2\nknit + f1 2\n");
  EXPECT_FALSE(out.machine.error()) << ErrorText(out.machine);
  const auto hook = Observed(out.machine, ObservationCode::kHookNotReleased);
  ASSERT_EQ(hook.size(), 2u);
  EXPECT_EQ(hook[0].line, kBody + 3);
  EXPECT_EQ(hook[0].other_line, kBody + 1);
  // op is the operation index of the outhook: in, knit, outhook is index 2.
  EXPECT_EQ(hook[0].op, 2u);
  // ... and at the end, for the second inhook.
  EXPECT_EQ(hook[1].op, kNoOperation);
  EXPECT_EQ(hook[1].line, kBody + 4);
}

TEST(KnitoutModelObservations, FloatsAreDistancesFromTheCarriersPreviousStitchAtTheRackingNow) {
  Model m(
      "in 1\n"
      "knit + f1 1\n"   // 4: nothing before
      "knit + f5 1\n"   // 5: 4 needles
      "rack 1\n"
      "knit - b2 1\n"   // 7: b2 faces f3: 2 needles from f5
      "miss + f10 1\n"  // 8: 7 needles
      "knit - f9 1\n"   // 9: 1 needle
      "rack 0.25\n"
      "knit + b9 1\n"   // 11: a quarter
      "rack -3\n"
      "knit + b12 1\n"  // 13: from b9, on the same bed: 3 needles at any racking
      "in 2\n"
      "knit + b13 1 2\n"  // 15: 1 needle for carrier 1, nothing for carrier 2 (it comes in)
      "out 2\n"
      "in 2\n"
      "knit - f0 1 2\n");  // 18: carrier 1 only; carrier 2 came in again
  EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
  // Collected as tuples so one comparison checks the whole sequence in order.
  std::vector<std::tuple<int, int, int, int>> floats;  // line, carrier, previous line, quarters
  for (const Observation& o : Observed(m.machine, ObservationCode::kFloat)) {
    floats.emplace_back(o.line, o.carrier, o.other_line, o.value);
  }
  EXPECT_EQ(floats, (std::vector<std::tuple<int, int, int, int>>{
                        {5, 0, 4, 16}, {7, 0, 5, 8}, {8, 0, 7, 28}, {9, 0, 8, 4}, {11, 0, 9, 1}, {13, 0, 11, 12}, {15, 0, 13, 4}, {18, 0, 15, 40}}));
}

TEST(KnitoutModelObservations, EmptyTransfersStackedLoopsAndCarriersLeftAreRecordedAsData) {
  // File lines: in 1 2 3 at 3, the empty xfer at 4, tuck at 5, miss at 6, out 2 at 7, split at 8,
  // rack at 9, xfer at 10, in 2 at 11.
  Model m(
      "in 1 2 3\n"
      "xfer f7 b7\n"      // 4: nothing to move
      "tuck + f7 1\n"     // 5
      "miss + f8 2\n"     // 6: carrier 2 comes into action but forms no loop
      "out 2\n"           // 7
      "split + f7 b7 1\n" // 8
      "rack 1\n"
      "xfer b7 f8\n"      // 10
      "in 2\n");          // 11: marked, never used
  EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
  const auto empty = Observed(m.machine, ObservationCode::kTransferFromEmpty);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].line, kBody + 2);
  EXPECT_EQ(empty[0].needle, F(7));
  // op is the index of the empty xfer, second after the in.
  EXPECT_EQ(empty[0].op, 1u);
  const auto out = Observed(m.machine, ObservationCode::kOutWithoutStitch);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].carrier, 1);
  EXPECT_EQ(out[0].line, kBody + 5);
  EXPECT_EQ(out[0].other_line, kBody + 4);
  // No stack observation is made: the split at 8 moves one loop onto an empty b7, and that loop
  // alone moves to f8.
  EXPECT_TRUE(Observed(m.machine, ObservationCode::kLoopsStacked).empty());  // one loop at a time
  // At the end: carrier 1 in action (last stitch line 8), 2 marked at line 11, 3 marked at line 3.
  const auto in = Observed(m.machine, ObservationCode::kCarrierInAtEnd);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].carrier, 0);
  // For a carrier still in action, line is its last stitch (8) and other_line its in (3); op is
  // kNoOperation because the check runs at the end.
  EXPECT_EQ(in[0].line, kBody + 6);
  EXPECT_EQ(in[0].other_line, kBody + 3);
  EXPECT_EQ(in[0].op, kNoOperation);
  const auto marked = Observed(m.machine, ObservationCode::kCarrierMarkedAtEnd);
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(marked[0].carrier, 1);
  EXPECT_EQ(marked[0].line, kBody + 9);
  EXPECT_EQ(marked[1].carrier, 2);
  EXPECT_EQ(marked[1].line, kBody + 1);
  // f7 holds the split's new loop; at racking 1, b7 faces f8, so b7's loop went to f8.
  EXPECT_EQ(Held(m.machine), "f7=1 f8=1");
}

TEST(KnitoutModelSettings, StitchValuesAndMachineSettingsAreRecordedAndChangeNoLoop) {
  Model m(
      "x-stitch-number 5\nx-speed-number +03\nx-roller-advance 0.102\nx-add-roller-advance 31.2\n"
      "x-presser-mode auto\nstitch 1.3 -.5\nin 1\ntuck + f1 1\nx-stitch-number 48\npause\n");
  EXPECT_FALSE(m.machine.error()) << ErrorText(m.machine);
  const Settings& s = m.machine.settings();
  EXPECT_EQ(s.stitch_number.value, 48);
  EXPECT_EQ(s.stitch_number.line, kBody + 9);
  EXPECT_EQ(s.speed_number.value, 3);
  EXPECT_DOUBLE_EQ(s.roller_advance.value, 0.102);
  EXPECT_DOUBLE_EQ(s.add_roller_advance.value, 31.2);
  EXPECT_TRUE(s.presser_set);
  EXPECT_EQ(s.presser, PresserMode::kAuto);
  EXPECT_DOUBLE_EQ(s.stitch_leading.value, 1.3);
  EXPECT_DOUBLE_EQ(s.stitch_trailing.value, -0.5);
  EXPECT_EQ(Held(m.machine), "f1=1");
  // speed_number.set is false when no x-speed-number line was read.
  EXPECT_FALSE(Model("in 1\n").machine.settings().speed_number.set);
}

// Each case is a whole file whose first fault the reader must locate; columns start at 1.
TEST(KnitoutModelReader, FaultsOfTheTextNameTheirLineAndColumn) {
  const struct {
    const char* text;  // a whole file
    int line, column;
    const char* message;
  } kCases[] = {
      {"", 1, 1, "not a knitout file: it must begin with the line ';!knitout-2' (the magic line), not ''"},
      {";;Carriers: 1\nin 1\n", 1, 1,
       "not a knitout file: it must begin with the line ';!knitout-2' (the magic line), not ';;Carriers: 1'"},
      {" ;!knitout-2\n", 1, 1,
       "not a knitout file: it must begin with the line ';!knitout-2' (the magic line), not ' ;!knitout-2'"},
      {";!knitout-two\n", 1, 11, "the magic line is ';!knitout-' and a whole version number, not ';!knitout-two'"},
      {";!knitout-2\n;;Carriers: 1\nin 1\nknit * f1 1\n", 4, 6, "'*' is not a direction (+ or -)"},
      {";!knitout-2\n;;Carriers: 1\nknit + g1 1\n", 3, 8,
       "'g1' is not a needle (f, b, fs or bs and a whole number, as in f12 or b-3)"},
      {";!knitout-2\n;;Carriers: 1\nknit + f1.5 1\n", 3, 8,
       "'f1.5' is not a needle (f, b, fs or bs and a whole number, as in f12 or b-3)"},
      {";!knitout-2\n;;Carriers: 1\nknit + f+1 1\n", 3, 8,
       "'f+1' is not a needle (f, b, fs or bs and a whole number, as in f12 or b-3)"},
      {";!knitout-2\n;;Carriers: 1\nknit + f100001 1\n", 3, 8,
       "needle 'f100001' is past the needles this model holds (-100000 to 100000)"},
      {";!knitout-2\n;;Carriers: 1\n  knit +   ; no needle\n", 3, 9, "knit needs a needle after the direction"},
      {";!knitout-2\nknit\n", 2, 5, "knit needs a direction (+ or -), a needle and carriers"},
      {";!knitout-2\nxfer f1\n", 2, 8, "xfer needs a second needle"},
      {";!knitout-2\nxfer f1 b1 1\n", 2, 12, "xfer takes two needles; '1' is one token too many"},
      {";!knitout-2\ndrop f1 f2\n", 2, 9, "drop takes one needle; 'f2' is one token too many"},
      {";!knitout-2\nrack\n", 2, 5, "rack needs a racking value (as in 1, -2 or 0.25)"},
      {";!knitout-2\nrack left\n", 2, 6, "'left' is not a racking value (a number, as in 1, -2 or 0.25)"},
      {";!knitout-2\nrack 1e2\n", 2, 6, "'1e2' is not a racking value (a number, as in 1, -2 or 0.25)"},
      {";!knitout-2\nrack 0.3\n", 2, 6, "racking '0.3' is not a whole number of quarter needles"},
      {";!knitout-2\nrack 1 2\n", 2, 8, "rack takes one racking value; '2' is one token too many"},
      {";!knitout-2\nstitch 5\n", 2, 9, "stitch needs two stitch values (before and after forming a loop)"},
      {";!knitout-2\nstitch 5 y\n", 2, 10, "'y' is not a stitch value (a number, as in 30 or -7.5)"},
      {";!knitout-2\nx-speed-number fast\n", 2, 16, "x-speed-number takes a number, not 'fast'"},
      {";!knitout-2\nx-stitch-number\n", 2, 16, "x-stitch-number needs a number"},
      {";!knitout-2\nx-presser-mode maybe\n", 2, 16, "x-presser-mode takes on, off or auto, not 'maybe'"},
      {";!knitout-2\npause now\n", 2, 7, "pause takes nothing; 'now' is one token too many"},
      {";!knitout-2\nKnit + f1 1\n", 2, 1, "'Knit' is not a knitout operation"},
      {";!knitout-2\n;;Carriers: 1\n\tin\t\n", 3, 4, "in needs at least one carrier"},
      {";!knitout-2\nin 1\n", 2, 4,
       "carrier '1' is not named: the file has no Carriers header (';;Carriers: 1 2 3' after the magic line)"},
      {";!knitout-2\n;;Carriers: 1 2\nin 3\n", 3, 4, "carrier '3' is not named by the Carriers header (1 2, line 2)"},
      {";!knitout-2\n;;Carriers: 1 2\nin 1 2 1\n", 3, 8, "carrier '1' is named twice in the set"},
      {";!knitout-2\n;;Carriers:\n", 2, 3, "the Carriers header names no carrier"},
      {";!knitout-2\n;;Carriers: A B A\n", 2, 3, "the Carriers header names carrier 'A' twice"},
      {";!knitout-2\n;;Carriers: 1\n;;Carriers: 2\n", 3, 3, "a second Carriers header (the first is at line 2)"},
      // Columns count characters, a tab as one.
      {";!knitout-2\n;;Carriers: \xC3\xA4 1\nin \xC3\xA4 x\n", 3, 6,
       "carrier 'x' is not named by the Carriers header (\xC3\xA4 1, line 2)"},
      {";!knitout-2\n;;Carriers: 1\nin 1\ntuck\t+\tf1\tq\n", 4, 11, "carrier 'q' is not named by the Carriers header (1, line 2)"},
  };
  // The error must be the same whether found by the reader or reported by a machine replaying the
  // read program.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const Program p = ReadKnitout(c.text, "t.k");
    ASSERT_TRUE(p.error);
    EXPECT_EQ(p.error->line, c.line);
    EXPECT_EQ(p.error->column, c.column);
    EXPECT_EQ(p.error->message, c.message);
    // The machine gets there and stops at it.
    Machine m(p);
    m.RunToEnd();
    ASSERT_TRUE(m.error());
    EXPECT_EQ(m.error()->ToString(), p.error->ToString());
  }
}

TEST(KnitoutModelReader, TheFirstFaultInTheFileStopsTheMachineWhicheverFindsIt) {
  // A fault of the machine on line 4 comes before the reader's on line 5.
  const std::string text = ";!knitout-2\n;;Carriers: 1\nin 1\nout 1\nknit * f1 1\n";
  Model m(text, false, false);
  ASSERT_TRUE(m.program.error);
  EXPECT_EQ(m.program.error->line, 5);
  m.machine.RunThroughLine(3);
  EXPECT_FALSE(m.machine.finished());
  // A line past the end of the file just runs until the machine stops.
  m.machine.RunThroughLine(9);
  EXPECT_EQ(ErrorText(m.machine), "t.k:4:5: out 1: carrier 1 is not in action: it is marked by in at line 3 but has not been used since");
  // The operations before a reader's fault run; the fault comes when they are done.
  Model later(";!knitout-2\n;;Carriers: 1\nin 1\ntuck + f1 1\nbogus\n", false, false);
  later.machine.RunThroughLine(4);
  EXPECT_FALSE(later.machine.error());
  EXPECT_EQ(Held(later.machine), "f1=1");
  later.machine.RunThroughLine(5);
  EXPECT_EQ(ErrorText(later.machine), "t.k:5:1: 'bogus' is not a knitout operation");
  // Step returns false once the machine has stopped at an error.
  EXPECT_FALSE(later.machine.Step());
}

TEST(KnitoutModelReader, HeadersCommentsAndExtensionsAreReadAndNoted) {
  // The file opens with a byte-order mark, uses CR-LF endings, asks for version 3 and ends without
  // a newline.
  const std::string text =
      "\xEF\xBB\xBF;!knitout-3\r\n"
      "\r\n"
      "; a comment in the header\r\n"
      ";;Machine: SWG091N2\r\n"
      ";;Gauge: 15\r\n"
      ";;Carriers: 1 2 3\r\n"
      ";;Yarn-2: 50-50 Rust\r\n"
      ";;Position: Right\r\n"
      ";;X-Presser: on\r\n"
      ";;Width: 530\r\n"
      ";;just a remark\r\n"
      "  ;;Gauge: 7\r\n"
      ";;Gauge: 14\r\n"
      "in 1 ; operation and comment\r\n"
      ";;Position: Left\r\n"
      "x-vis-color #ff0000 1\r\n"
      "x-end-pass\r\n"
      "x-vis-color cyan 2\r\n"
      "miss + f1\r\n"
      "knit + f1 1;no space\r\n"
      "pause";
  const Program p = ReadKnitout(text, "t.k");
  ASSERT_FALSE(p.error) << p.error->ToString();
  // A later version is read and noted, not refused.
  EXPECT_EQ(p.version, 3);
  EXPECT_EQ(p.carriers, (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_NE(p.FindHeader("Gauge"), nullptr);
  EXPECT_EQ(p.FindHeader("Gauge")->value, "14");
  EXPECT_EQ(p.FindHeader("Position")->value, "Right");  // the later line is a comment
  EXPECT_EQ(p.FindHeader("Yarn-2")->value, "50-50 Rust");
  std::vector<std::tuple<std::string, int, std::string>> notes;
  for (const Note& n : p.notes) notes.emplace_back(NoteName(n.code), n.line, n.detail);
  // Notes come in line order; "cr-lf" reports 20 lines, the file's full line count.
  EXPECT_EQ(notes, (std::vector<std::tuple<std::string, int, std::string>>{
                       {"byte-order-mark", 1, ""},
                       {"cr-lf", 1, "20 lines"},
                       {"later-version", 1, "3"},
                       {"extension-header", 9, "X-Presser"},
                       {"unknown-header", 10, "Width"},
                       {"not-a-header", 11, ""},
                       {"not-a-header", 12, ""},
                       {"repeated-header", 13, "Gauge"},
                       {"header-after-operations", 15, "Position"},
                       {"extension-opcode", 16, "x-vis-color"},
                       {"extension-opcode", 17, "x-end-pass"},
                       {"extension-opcode", 18, "x-vis-color"},
                       {"miss-without-carriers", 19, ""},
                   }));
  // Seven operations: in, the three extensions, miss, knit and pause.
  ASSERT_EQ(p.ops.size(), 7u);
  EXPECT_EQ(p.ops[1].kind, OpKind::kExtension);
  // An extension operation's arg is an index into extension_names.
  EXPECT_EQ(p.extension_names.at(p.ops[1].arg), "x-vis-color");
  EXPECT_EQ(p.extension_names.at(p.ops[2].arg), "x-end-pass");
  // ops[5] is the knit; the comment after "1" is cut off even without a space before ';'.
  EXPECT_EQ(p.ops[5].line, 20);
  EXPECT_EQ(p.ops[5].needle, F(1));
  EXPECT_EQ(p.CarrierText(p.ops[5]), "1");
  EXPECT_EQ(p.ops[6].kind, OpKind::kPause);
  Machine m(p);
  m.RunToEnd();
  EXPECT_FALSE(m.error()) << ErrorText(m);
  EXPECT_EQ(Held(m), "f1=1");
}

TEST(KnitoutModelReader, OperationsKeepWhatTheySayAndWhere) {
  // Carrier names need not be numbers; their header order gives indexes A 0, B 1, C 2.
  const Program p = ReadKnitout(";!knitout-2\n;;Carriers: A B C\n  split - fs-3 b12 C A ;x\nrack +0.75\n", "t.k");
  ASSERT_FALSE(p.error) << p.error->ToString();
  ASSERT_EQ(p.ops.size(), 2u);
  const Operation& s = p.ops[0];
  EXPECT_EQ(s.kind, OpKind::kSplit);
  EXPECT_EQ(s.direction, Direction::kMinus);
  EXPECT_EQ(s.needle, FS(-3));
  EXPECT_EQ(s.needle2, B(12));
  EXPECT_EQ(s.line, 3);
  // column 3 is after the two leading spaces; fs-3 starts at 11 and b12 at 16.
  EXPECT_EQ(s.column, 3);
  EXPECT_EQ(s.needle_column, 11);
  EXPECT_EQ(s.needle2_column, 16);
  EXPECT_EQ(p.CarrierText(s), "C A");
  // CarriersOf gives header indexes in the order written, C then A.
  EXPECT_EQ(std::vector<uint16_t>(p.CarriersOf(s).begin(), p.CarriersOf(s).end()), (std::vector<uint16_t>{2, 0}));
  // rack +0.75 is kept as 3 quarter needles; a rack names no needle, so its needle is f0.
  EXPECT_EQ(p.ops[1].arg, 3);
  EXPECT_EQ(p.ops[1].needle.ToString(), "f0");
}

// The programs that the open knitout-to-machine back end accepted, by SOURCES.tsv: what it
// refused here it refused for its own machine's carriers, not for the knitout.
std::vector<std::string> AcceptedByTheOpenBackEnd(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  const auto table = ReadFileBytes((folder / "SOURCES.tsv").string());
  if (!table) return names;
  for (const std::string& row : SplitLines(*table)) {
    const size_t tab = row.find('\t');
    // The size check keeps compare in range for rows shorter than the suffix.
    if (tab != std::string::npos && row.size() >= 9 && row.compare(row.size() - 9, 9, "\taccepted") == 0) {
      names.push_back(row.substr(0, tab));
    }
  }
  return names;
}

// Every program of the corpus written by others runs through the model to its end or to a fault
// with a line, without a crash; those the open back end accepted run to their end. The log
// shows one line a program.
TEST(KnitoutModelCorpus, EveryProgramEndsAtItsEndOrAtAFaultWithALine) {
  // CORVALIN_SOURCE_DIR comes from the build; a missing folder skips the test rather than failing
  // it.
  const std::filesystem::path folder = std::filesystem::path(CORVALIN_SOURCE_DIR) / ".." / "shared" / "knitout-corpus";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder.string();
  const std::vector<std::string> accepted_elsewhere = AcceptedByTheOpenBackEnd(folder);
  EXPECT_FALSE(accepted_elsewhere.empty()) << "SOURCES.tsv names no accepted program";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".k") files.push_back(entry.path());
  }
  // directory_iterator has no set order; sorting keeps the log and failures in a repeatable order.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int accepted = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto text = ReadFileBytes(path.string());
    ASSERT_TRUE(text.has_value());
    const Program program = ReadKnitout(*text, path.filename().string());
    Machine machine(program);
    std::vector<HeldLoops> held;
    size_t steps = 0;
    // Step is called one operation at a time; the loop ends when the machine finishes or stops.
    while (machine.Step()) {
      // Querying as a comparison would, now and then, must not disturb the run.
      if (++steps % 997 == 0) machine.Holding(&held);
    }
    EXPECT_TRUE(machine.finished());
    // A file with n newlines has n + 1 lines, counting a last line without a newline, so this
    // bounds any line an error may name.
    const int32_t lines = static_cast<int32_t>(std::count(text->begin(), text->end(), '\n')) + 1;
    if (machine.error()) {
      EXPECT_GE(machine.error()->line, 1);
      EXPECT_LE(machine.error()->line, lines);
      EXPECT_GE(machine.error()->column, 1);
      EXPECT_FALSE(machine.error()->message.empty());
    } else {
      ++accepted;
      // A clean run has consumed every operation of the program.
      EXPECT_EQ(machine.next_op(), program.ops.size());
    }
    // A file the table marks as accepted must run without a fault here.
    if (std::find(accepted_elsewhere.begin(), accepted_elsewhere.end(), path.filename().string()) !=
        accepted_elsewhere.end()) {
      EXPECT_FALSE(machine.error()) << "the open back end accepts it: " << machine.error()->ToString();
    }
    std::printf("corpus %s: %zu operations, %zu loops, %zu observations, %s\n", path.filename().string().c_str(),
                program.ops.size(), machine.loop_total(), machine.observations().size(),
                machine.error() ? ("stops: " + machine.error()->ToString()).c_str() : "accepted");
  }
  // The total counts programs run without a fault.
  std::printf("corpus: %d of %zu programs accepted\n", accepted, files.size());
}

}  // namespace
}  // namespace host::knitout_model
