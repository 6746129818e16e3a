/*
 * These tests drive the row intake through the SimTest fixture and check what it leaves in the
 * job. Each case calls Start with a needle count and optional init settings, and that call resets
 * the counters: the second Start in the first test counts its rows from zero. Knit then takes in a
 * row header with its front and back codes. The checks read the Sim counters, the row records, and
 * the symbol, colour, loop and density planes, addressed by simulated row and column. They cover
 * the special rows that comb, clamp and cutter requests insert, the output row range, the
 * row-number and display limits, and the needle section codes.
 */
#include "sim/row_intake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/carriers.h"
#include "sim/queries.h"
#include "sim/selection.h"
#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

// RowAttributes and RowFlags compare as byte strings, so the codes are packed one byte each. Codes
// above 127 pass through the char cast and still compare equal byte for byte.
std::string AttributeBytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

// Adds nothing to SimTest. lib, messages and translate_ come from the fixture.
class RowIntakeTest : public SimTest {};

// Each taken row owns two simulated rows. The directions >, <, > count three direction changes, so
// the first row counts as one too.
TEST_F(RowIntakeTest, KnittingRowsOwnTwoSimulatedRowsEach) {
  Start(10);
  Knit(Row('>'), Blank(), Blank());
  Knit(Row('<'), Blank(), Blank());
  Knit(Row('>'), Blank(), Blank());
  EXPECT_EQ(lib.job.Sim.RowCount, 3);
  EXPECT_EQ(lib.job.Sim.SimRowCount, 6);
  EXPECT_EQ(lib.job.Sim.RowAttributes.size(), 6u);
  EXPECT_EQ(lib.job.Sim.RowFlags.size(), 6u);
  EXPECT_EQ(lib.job.Sim.DirectionChangeCount, 3);

  Start(10);
  RowHeader first = Row('>');
  first.CombRequest = 254;
  Knit(first, Blank(), Blank());
  Knit(Row('<'), Blank(), Blank());
  Knit(Row('>'), Blank(), Blank());
  // The comb request 254 inserts a comb row ahead of the first row: three taken rows become four,
  // with eight simulated rows.
  EXPECT_EQ(lib.job.Sim.RowCount, 4);
  EXPECT_EQ(lib.job.Sim.SimRowCount, 8);
  EXPECT_EQ(lib.job.Sim.RowAttributes.size(), 8u);
  EXPECT_EQ(lib.job.Sim.RowFlags.size(), 8u);
}

TEST_F(RowIntakeTest, CombNowBecomesTheRowBeforeTheRequestingRow) {
  translate_ = true;
  Start(100);
  // A record left from an earlier job must not show through: the special row's reads as after
  // a release.
  std::memset(lib.stores.Rows.Get(1), 0xAA, RowRecordView::kSize);
  RowHeader row = Row('>');
  row.CombRequest = 254;
  row.Highlight = 1;
  row.RowFlag = 5;
  row.Comment = "first";
  Knit(row, Blank(), Blank());

  // The comb row and the requesting row make two rows. Request 254 is used up at once, so CombSeen
  // is 1.
  EXPECT_EQ(lib.job.Sim.RowCount, 2);
  EXPECT_EQ(lib.job.Sim.SimRowCount, 4);
  EXPECT_EQ(lib.job.Sim.DirectionChangeCount, 1);
  EXPECT_EQ(lib.job.Sim.CombSeen, 1);
  EXPECT_EQ(lib.job.Sim.RowComments, (std::vector<std::string>{"< Kamm>", "first"}));
  // Highlight marks the comb row's two simulated rows as well as its own, with 213. RowFlag 5
  // lands only on the requesting row's second simulated row.
  EXPECT_EQ(lib.job.Sim.RowAttributes, AttributeBytes({213, 213, 213, 213}));
  EXPECT_EQ(lib.job.Sim.RowFlags, AttributeBytes({0, 0, 0, 5}));
  // Every byte of record 1 must read 0 again after the 0xAA fill.
  for (size_t i = 0; i < RowRecordView::kSize; ++i) EXPECT_EQ(lib.stores.Rows.Get(1)[i], 0) << i;
  EXPECT_EQ(Record(2).Direction(), '>');
  EXPECT_EQ(Record(2).CombRow(), 0);  // the request was used up as "now"

  // Margin 0: columns 1 to 99 take the pattern "01" in turn; column 0 stays empty.
  EXPECT_EQ(Symbol(1, 0), 45);
  EXPECT_EQ(Symbol(2, 0), 46);
  EXPECT_EQ(Colour(1, 0), 208);
  // With the "now" table, a '0' shows 33 in front and leaves the back empty (46). A '1' shows 24
  // in front and 26 in back. Both set colour 207.
  EXPECT_EQ(Symbol(1, 1), 33);
  EXPECT_EQ(Symbol(2, 1), 46);
  EXPECT_EQ(Colour(2, 1), 207);
  EXPECT_EQ(Symbol(1, 2), 24);
  EXPECT_EQ(Symbol(2, 2), 26);
  EXPECT_EQ(Colour(1, 2), 207);
  EXPECT_EQ(Symbol(1, 99), 33);  // the 99th column takes the 99th character, a 0
  // The comb row carries no loop: 255 stands for an empty needle.
  EXPECT_EQ(Loop(1, 5), 255);
}

struct CombCase {
  const char* name;
  // Each pair is a direction and a comb request. 255 stands for no request, as the last case
  // shows.
  std::vector<std::pair<char, uint8_t>> rows;  // direction, comb request
  // The expected comments in order. " Kamm" marks where the comb row lands among the rows r1, r2,
  // ….
  std::vector<std::string> comments;
};

// Requests 0 and 1 wait for direction changes. The first row counts as one, so request 0 on it
// places the comb row at once, while request 1 waits for one more turn.
TEST_F(RowIntakeTest, CombLaterCountsDirectionChanges) {
  const std::vector<CombCase> cases = {
      {"request 0 without a turn waits for the next turn",
       {{'>', 255}, {'>', 0}, {'<', 255}},
       {"r1", "r2", " Kamm", "r3"}},
      {"request 0 in a turning row comes before that row",
       {{'>', 0}, {'<', 255}},
       {" Kamm", "r1", "r2"}},
      {"request 1 in a turning row waits for the next turn",
       {{'>', 1}, {'>', 255}, {'<', 255}},
       {"r1", "r2", " Kamm", "r3"}},
      {"request 1 then an immediate turn",
       {{'>', 1}, {'<', 255}, {'>', 255}},
       {"r1", " Kamm", "r2", "r3"}},
      {"no request", {{'>', 255}, {'<', 255}}, {"r1", "r2"}},
  };
  for (const CombCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(10);
    int k = 0;
    // Rows are numbered r1, r2, … so the comb row's place shows in RowComments.
    for (auto [direction, request] : c.rows) {
      RowHeader row = Row(direction);
      row.CombRequest = request;
      row.Comment = "r" + std::to_string(++k);
      Knit(row, Blank(), Blank());
    }
    EXPECT_EQ(lib.job.Sim.RowComments, c.comments);
  }
  // The later table: the back symbol of a 1 is 25.
  Start(10);
  // Request 0 on the first row places the comb row through the later table. There a '1' shows 25
  // in back, where the "now" table gives 26.
  RowHeader row = Row('>');
  row.CombRequest = 0;
  Knit(row, Blank(), Blank());
  EXPECT_EQ(Symbol(1, 2), 24);
  EXPECT_EQ(Symbol(2, 2), 25);
}

// The margin m leaves columns 0 to m empty. Pattern columns run from m + 1 while they stay below
// 100 - m, so m = 50 leaves none and m = 49 leaves 50 and 51.
TEST_F(RowIntakeTest, CombMarginAndPatternLimits) {
  // 2 x 50 + 1 > 100: no comb symbols, but the rows are initialised.
  Start(100, [](InitSettings& s) { s.CombMargin = 50; });
  RowHeader row = Row('>');
  row.CombRequest = 254;
  Knit(row, Blank(), Blank());
  for (int c = 0; c < 100; ++c) {
    ASSERT_EQ(Symbol(1, c), 45) << c;
    ASSERT_EQ(Symbol(2, c), 46) << c;
    ASSERT_EQ(Colour(1, c), 208) << c;
    ASSERT_EQ(Loop(1, c), 255) << c;
  }
  // Margin 49 leaves columns 50 and 51.
  Start(100, [](InitSettings& s) { s.CombMargin = 49; });
  // Margin 49: column 50 takes the pattern's '0' (33), column 51 its '1' (24), and column 52 falls
  // outside (45).
  Knit(row, Blank(), Blank());
  EXPECT_EQ(Symbol(1, 49), 45);
  EXPECT_EQ(Symbol(1, 50), 33);
  EXPECT_EQ(Symbol(1, 51), 24);
  EXPECT_EQ(Symbol(1, 52), 45);

  // Characters other than 0 and 1 leave their column empty; the pattern still advances.
  Start(6, [](InitSettings& s) { s.CombPattern = "0x1"; });
  Knit(row, Blank(), Blank());
  // Pattern "0x1" from column 1: '0' gives 33, 'x' leaves 45, '1' gives 24. The pattern then
  // starts over at column 4 with '0', and column 5 takes 'x'.
  const uint8_t expected_front[6] = {45, 33, 45, 24, 33, 45};
  const uint8_t expected_back[6] = {46, 46, 46, 26, 46, 46};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(Symbol(1, c), expected_front[c]) << c;
    EXPECT_EQ(Symbol(2, c), expected_back[c]) << c;
  }
  // None of these patterns holds a 0 or a 1, so every front column keeps the empty symbol 45.
  for (const char* pattern : {"", "9", "\xFF"}) {
    Start(6, [&](InitSettings& s) { s.CombPattern = pattern; });
    Knit(row, Blank(), Blank());
    for (int c = 0; c < 6; ++c) EXPECT_EQ(Symbol(1, c), 45) << pattern << c;
  }
}

TEST_F(RowIntakeTest, ClampRowMarksBothSides) {
  Start(100, [](InitSettings& s) {
    s.LeftMargin = 10;
    s.ClampPositions = "0123";
  });
  RowHeader first = Row('>');
  first.Clamps = {'C', 0, 'O', 0};
  first.Comment = "r1";
  Knit(first, Blank(), Blank());
  // The clamp request on row 1 starts a countdown of 1. The clamp row waits for the next direction
  // change, which row 3 brings.
  EXPECT_EQ(lib.job.Sim.ClampCountdown, 1);
  RowHeader second = Row('>');
  second.Comment = "r2";
  Knit(second, Blank(), Blank());
  EXPECT_EQ(lib.job.Sim.ClampSeen, 1);
  RowHeader third = Row('<');
  third.Comment = "r3";
  Knit(third, Blank(), Blank());

  // The clamp row sits between r2 and r3. It therefore takes simulated rows 5 and 6.
  EXPECT_EQ(lib.job.Sim.RowComments, (std::vector<std::string>{"r1", "r2", " Klemme", "r3"}));
  // Clamp row 3: closed clamp at 10 - 3 (digit 2 at position 3), open at 100 - 10 + 4.
  EXPECT_EQ(Symbol(5, 7), 43);
  // A closed clamp shows 43 in front and 44 in back, an open one 41 and 42; both set colour 207.
  // Columns 8 and 93 stay empty, so each mark covers one column.
  EXPECT_EQ(Symbol(6, 7), 44);
  EXPECT_EQ(Colour(5, 7), 207);
  EXPECT_EQ(Symbol(5, 94), 41);
  EXPECT_EQ(Symbol(6, 94), 42);
  EXPECT_EQ(Colour(6, 94), 207);
  EXPECT_EQ(Symbol(5, 8), 45);
  EXPECT_EQ(Symbol(6, 93), 46);
  const ClampSettingRecord& clamp = lib.job.Model.ClampSetting;
  // The stored clamp setting turns the 0 bytes of the request into spaces and is marked as
  // defined.
  EXPECT_EQ(clamp.Clamps, (std::array<uint8_t, 4>{'C', ' ', 'O', ' '}));
  EXPECT_EQ(clamp.Defined, 1);
}

TEST_F(RowIntakeTest, CutterRowFollowsCutterAndClampDelay) {
  Start(100, [](InitSettings& s) {
    s.LeftMargin = 10;
    s.ClampPositions = "0123";
  });
  RowHeader first = Row('>');
  first.Clamps = {'C', ' ', ' ', ' '};
  first.ClampDelay = 1;
  first.CutterSides = 3;
  first.CutterDelay = 2;
  first.Comment = "r1";
  Knit(first, Blank(), Blank());
  // The stored cutter delay (4) is not the requested CutterDelay (2). The sides pass through as 3.
  EXPECT_EQ(lib.job.Model.CutterSetting.Delay, 4);
  EXPECT_EQ(lib.job.Model.CutterSetting.Sides, 3);
  const char directions[] = {'<', '>', '<', '>'};
  for (int k = 0; k < 4; ++k) {
    RowHeader row = Row(directions[k]);
    row.Comment = "r" + std::to_string(k + 2);
    Knit(row, Blank(), Blank());
  }
  // The clamp row again comes before r3. The cutter row follows after r4, before r5.
  EXPECT_EQ(lib.job.Sim.RowComments,
            (std::vector<std::string>{"r1", "r2", " Klemme", "r3", "r4", " Schere", "r5"}));
  // Clamp row 3 (simulated rows 5, 6); cutter row 6 (11, 12) with the digit 1 at position 2.
  EXPECT_EQ(Symbol(5, 7), 43);
  // The cutter marks both sides (sides 3) with 39 in front and 40 in back. They stand at columns 8
  // and 92 of simulated rows 11 and 12.
  EXPECT_EQ(Symbol(11, 8), 39);
  EXPECT_EQ(Symbol(12, 8), 40);
  EXPECT_EQ(Symbol(11, 92), 39);
  EXPECT_EQ(Symbol(12, 92), 40);
  EXPECT_EQ(Colour(12, 92), 207);
}

TEST_F(RowIntakeTest, UnmarkableSpecialRowStillPassesTheLoops) {
  // No digit in the clamp positions and a margin that puts every mark outside the bed.
  for (const char* positions : {"", "2"}) {
    // With no usable digit, or a margin of 0, every clamp mark falls outside the 10 needles.
    SCOPED_TRACE(positions);
    Start(10, [&](InitSettings& s) {
      s.ClampPositions = positions;
      s.LeftMargin = 0;
    });
    RowHeader first = Row('>');
    first.Clamps = {'C', ' ', ' ', ' '};
    Knit(first, Blank(), Blank());
    // Loop rows 3 and 4 hold the loops after row 1. Here they receive loop 7 at column 4 and loop
    // 8 at column 6.
    SetLoop(3, 4, 7);  // loops after row 1, as a carrier would have laid them
    SetLoop(4, 6, 8);
    Knit(Row('<'), Blank(), Blank());  // clamp row 2 comes first, this is row 3
    // Rows 1 and 3 are taken in, with clamp row 2 between them.
    EXPECT_EQ(lib.job.Sim.RowCount, 3);
    // The clamp row's simulated rows are emptied, yet loops 7 and 8 reach the loop rows 7 and 8
    // after row 3 unchanged. The blank codes of row 3 keep them there.
    EXPECT_EQ(Symbol(3, 4), 45);
    EXPECT_EQ(Loop(3, 4), 255);
    EXPECT_EQ(Loop(7, 4), 7);
    EXPECT_EQ(Loop(8, 6), 8);
  }
}

TEST_F(RowIntakeTest, MarksBeyondTheBedAreDropped) {
  Start(20, [](InitSettings& s) {
    s.LeftMargin = 200;
    s.ClampPositions = "0123";
  });
  RowHeader first = Row('>');
  first.Clamps = {'C', 'O', 'O', 'C'};
  first.CutterSides = 3;
  Knit(first, Blank(), Blank());
  for (int k = 0; k < 6; ++k) Knit(Row(k % 2 ? '>' : '<'), Blank(), Blank());
  // Seven taken rows, a clamp row and a cutter row make nine.
  EXPECT_EQ(lib.job.Sim.RowCount, 9);
  // A left margin of 200 puts every clamp and cutter mark past the 20 needles. No cell of any
  // simulated row takes colour 207.
  for (uint16_t r = 1; r <= lib.job.Sim.SimRowCount; ++r) {
    for (int c = 0; c < 20; ++c) ASSERT_NE(Colour(r, c), 207) << r << " " << c;
  }
}

TEST_F(RowIntakeTest, RowRecordTakesTheHeaderAndTheRepeatSection) {
  Start(10, [](InitSettings& s) { s.RackingBed = 1; });
  lib.job.Settings.ParamFileFamily = 2;
  std::memset(lib.stores.Rows.Get(1), 0xAA, RowRecordView::kSize);
  // The repeat section starts before row 1. Row 1 therefore carries RepeatStart 1 and RepeatNumber
  // 3.
  BeginnWs(lib, RepeatStart{3, 2, "x"});
  RowHeader row = Row('>');
  row.Racking = 2;
  row.FrontOffset = -1;
  row.MoveDistance = 4;
  row.Reserved = 7;
  row.RackingAfter = 1;
  row.Speed = 500;
  row.TakeDown = "T1";
  row.CombRequest = 3;
  row.Densities = {DensitySetting{12, "a"}, DensitySetting{13, "b"}, DensitySetting{-14, "c"},
                   DensitySetting{15, ""}};
  Knit(row, Blank(), Blank());

  RowRecordView r = Record(1);
  EXPECT_EQ(r.Direction(), '>');
  EXPECT_EQ(r.Racking(), 2);
  EXPECT_EQ(r.FrontOffset(), -1);
  EXPECT_EQ(r.MoveDistance(), 4);
  EXPECT_EQ(r.Reserved(), 7);
  EXPECT_EQ(r.RackingAfter(), 1);
  // No racking change needle was given, so the record holds 65535.
  EXPECT_EQ(r.RackingChangeNeedle(), 65535);
  EXPECT_EQ(r.Speed(), 500);
  EXPECT_EQ(RowTakeDown(lib.job, r), "T1");
  // Comb request 3 counts three direction changes. Rows 2, 3 and 4 each turn, so the comb row
  // comes before row 4, and the record holds CombRow 1.
  EXPECT_EQ(r.CombRow(), 1);
  EXPECT_EQ(r.FirstCarrierEntry(), 0);
  EXPECT_EQ(r.LastCarrierEntry(), 0);
  EXPECT_EQ(r.ImageMark(0), 0);
  EXPECT_EQ(r.ImageMark(1), 0);
  EXPECT_EQ(r.RepeatStart(), 1);
  EXPECT_EQ(r.RepeatNumber(), 3);
  const T_ModFs d = RowDensities(lib.job, r);
  EXPECT_EQ(d[0].Value, 12);
  EXPECT_EQ(d[0].Name, "a");
  EXPECT_EQ(d[2].Value, -14);
  EXPECT_EQ(d[2].Name, "c");
  EXPECT_EQ(d[3].Name, "");
  // The repeat flag is used up by row 1, so row 2 shows RepeatStart 0 while still in the section.
  EXPECT_EQ(lib.job.Sim.RepeatFlag, 0);

  Knit(Row('<'), Blank(), Blank());
  EXPECT_EQ(Record(2).RepeatStart(), 0);
  EXPECT_EQ(Record(2).RepeatNumber(), 3);
  // After EndeWs the next row carries RepeatNumber 0.
  EndeWs(lib);
  Knit(Row('>'), Blank(), Blank());
  EXPECT_EQ(Record(3).RepeatNumber(), 0);
  RowHeader highlighted = Row('<');
  highlighted.Highlight = 1;
  highlighted.Racking = 1;
  Knit(highlighted, Blank(), Blank());
  RowHeader racked = Row('>');
  racked.Racking = -1;
  Knit(racked, Blank(), Blank());
  // Front displaced by its offset, back by the racking of the back bed. The comb request 3 of
  // row 1 puts a comb row before the highlighted row, with that row's codes.
  EXPECT_EQ(lib.job.Sim.RowAttributes,
            AttributeBytes({212, 212, 210, 210, 208, 208, 213, 213, 213, 213, 208, 211}));
  // Traced codes: row 1 gives 212 twice (in the repeat, front offset -1, back racked by 2 on the
  // racking back bed); row 2 gives 210. Row 3 gives 208. The comb row and row 4 take 213 from the
  // highlight, which outranks the racking. Row 5 gives 208 in front and 211 in back, since only
  // the back bed racks.
  EXPECT_EQ(lib.job.Sim.RowComments[3], " Kamm");
}

TEST_F(RowIntakeTest, SpeedIsScaledOutsideTheOwnFamilies) {
  struct Case {
    uint8_t family;
    uint16_t percent, speed, stored;
  };
  // Families 1 to 3 store the speed as sent. The others store speed × percent / 100 with the
  // fraction dropped: 500 × 80 / 100 = 400, 1000 × 150 / 100 = 1500, 10 × 33 / 100 = 3.
  const Case cases[] = {{1, 80, 500, 500}, {2, 80, 500, 500}, {3, 80, 500, 500},
                        {4, 80, 500, 400}, {0, 80, 500, 400}, {5, 150, 1000, 1500},
                        {4, 33, 10, 3}};
  for (const Case& c : cases) {
    Start(4);
    lib.job.Settings.ParamFileFamily = c.family;
    lib.job.Texts.SpeedPercent = c.percent;
    RowHeader row = Row('>');
    row.Speed = c.speed;
    Knit(row, Blank(), Blank());
    EXPECT_EQ(Record(1).Speed(), c.stored) << int(c.family) << " " << c.speed;
  }
}

TEST_F(RowIntakeTest, OutputRowRangeDecidesWhichRowsAreStored) {
  // The output path gives the model image a file. The range is rows 5 to 8 of the counter.
  const std::string path = ::testing::TempDir() + "/MUSTER.IDX";
  for (int excluded : {0, 6}) {
    SCOPED_TRACE(excluded);
    Start(4, [&](InitSettings& s) {
      s.SimulationOn = 0;
      s.ModelImageOn = 1;
      s.OutputPath = path;
      s.FirstOutputRow = 5;
      s.LastOutputRow = 8;
    });
    // Before row 5 comes, rows are skipped from the start.
    EXPECT_EQ(lib.job.Sim.RowsSkipped, 1);
    std::vector<std::string> expected;
    for (int k = 1; k <= 10; ++k) {
      RowHeader row = Row(k % 2 ? '>' : '<');
      row.AdvancesRangeCounter = 1;
      row.ExcludeFromRange = k == excluded ? 1 : 0;
      row.Comment = "r" + std::to_string(k);
      // Each row's front codes repeat the letter 'A' + k, so the codes left in the job tell which
      // row was last taken in.
      Knit(row, Codes(std::string(4, static_cast<char>('A' + k))), Blank());
      // Row 6, when excluded, is dropped even though it lies in the range.
      if (k >= 5 && k <= 8 && k != excluded) expected.push_back(row.Comment);
    }
    EXPECT_EQ(lib.job.Sim.RowComments, expected);
    EXPECT_EQ(lib.job.Sim.RowCount, expected.size());
    // After row 8 the counter passes the range, and rows 9 and 10 are skipped again.
    EXPECT_EQ(lib.job.Sim.RowsSkipped, 1);
    // The skipped rows 9 and 10 left the codes of row 8.
    EXPECT_EQ(lib.job.Sim.FrontCodes, Codes("IIII"));
  }
  // A row that does not advance the counter shares the counter of the row before it.
  Start(4, [&](InitSettings& s) {
    s.SimulationOn = 0;
    s.ModelImageOn = 1;
    s.OutputPath = path;
    s.FirstOutputRow = 2;
    s.LastOutputRow = 2;
  });
  for (int k = 1; k <= 4; ++k) {
    RowHeader row = Row('>');
    // Row 3 does not advance, so it shares counter 2 with row 2. Rows 2 and 3 both fall in the
    // range 2 to 2, and rows 1, 2 and 4 bring the counter to 3.
    row.AdvancesRangeCounter = k != 3;
    AddNeueZeile(lib, row);
  }
  EXPECT_EQ(lib.job.Sim.RowCount, 2);
  EXPECT_EQ(lib.job.Sim.OutputRows.Counter, 3);
}

TEST_F(RowIntakeTest, NeedleSectionCodesAlternate) {
  Start(4);
  const NeedleSectionRequest requests[] = {{10, 0, 0, ""}, {0, 5, 5, ""}, {20, 0, 5, ""},
                                           {30, 4, 0, ""}, {40, 0, 7, ""}, {50, 1, 1, ""},
                                           {60, 2, 2, ""}};
  // The request with 0 needles makes no section. The other six keep their needle counts, with the
  // codes listed below.
  for (const NeedleSectionRequest& r : requests) AddNZeile(lib, r);
  std::vector<std::pair<int, int>> got;
  for (const NeedleSection& s : lib.job.Sim.NeedleSections) got.emplace_back(s.Needles, s.Code);
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{
                     {10, 13}, {20, 3}, {30, 9}, {40, 3}, {50, 9}, {60, 8}}));
}

TEST_F(RowIntakeTest, RowNumbersEndAt65535) {
  Start(2);
  const std::vector<uint8_t> knit = Codes("MM");
  for (int k = 0; k < 65540; ++k) Knit(Row(k % 2 ? '<' : '>'), knit, knit);
  // Taken rows stop at 65535. The last five of the 65540 rows are dropped, and rows are skipped
  // from then on.
  EXPECT_EQ(lib.job.Sim.RowCount, 65535);
  EXPECT_EQ(lib.job.Sim.RowComments.size(), 65535u);
  // The simulation stops where two more rows and their loop state no longer have numbers.
  EXPECT_EQ(lib.job.Sim.SimRowCount, 65532);
  // The simulation stops at 32766 rows, that is 65532 simulated rows. The last row's loop state
  // fills loop rows 65533 and 65534.
  EXPECT_EQ(lib.stores.LoopPlane.Count, 65534);
  EXPECT_EQ(lib.job.Sim.RowsSkipped, 1);
  // The "MM" codes give the front knit symbol 18 in the last simulated front row.
  EXPECT_EQ(Symbol(65531, 0), 18);
  // Each limit is told once, with the first row it concerns.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Simulation voll, nicht mehr dargestellt ab Strickzeile: 32767",
                          "Zeilenzahl voll, nicht mehr aufgenommen ab Strickzeile: 65536"}));
}

// Row 32,767 gets no display rows: neither its strokes nor its densities may land in the
// display rows of row 32,766, whether or not the host sent its selection; the limit is told once.
TEST_F(RowIntakeTest, RowPastTheSimulationTouchesNoDisplayRow) {
  for (bool with_selection : {true, false}) {
    SCOPED_TRACE(with_selection ? "with its selection" : "without its selection");
    messages.clear();
    Start(10, [](InitSettings& s) { s.LeftMargin = 2; });
    const std::vector<uint8_t> knit = Codes("..MMMM");
    for (int k = 0; k < 32766; ++k) Knit(Row(k % 2 ? '<' : '>'), knit, Blank());
    ASSERT_EQ(lib.job.Sim.SimRowCount, 65532);
    struct Rows {
      std::vector<uint8_t> symbols, colours;
      std::vector<int16_t> densities;
      bool operator==(const Rows&) const = default;
    };
    auto snapshot = [&] {
      Rows r;
      for (uint16_t row : {uint16_t{65531}, uint16_t{65532}}) {
        for (int c = 0; c < 10; ++c) {
          r.symbols.push_back(Symbol(row, c));
          r.colours.push_back(Colour(row, c));
          r.densities.push_back(Density(row, c));
        }
      }
      return r;
    };
    // The snapshot covers the two display rows of row 32766: symbols, colours and densities at all
    // ten needles.
    const Rows before = snapshot();

    AddNeueZeile(lib, Row('>'));
    if (with_selection) AddSelektion(lib, Selection{knit, Blank(), kNoRackingChange});
    CarrierStroke stroke;
    stroke.Rail = 1;
    stroke.Slot = 1;
    stroke.FirstEnd = 0;
    stroke.SecondEnd = 9;
    // The stroke's entry index is overwritten on intake. It reads 1 afterwards.
    stroke.EntryIndex = 65535;
    AddFf(lib, &stroke);
    EXPECT_EQ(stroke.EntryIndex, 1);  // still taken in for the machine files
    // Both densities, 99 in front and 98 in back, must stay out of display rows 65531 and 65532.
    AddFsDynamisch(lib, DynamicDensityRow{0, std::vector<int16_t>(10, 99)});
    AddFsDynamisch(lib, DynamicDensityRow{1, std::vector<int16_t>(10, 98)});
    ZeileFertig(lib);

    EXPECT_EQ(lib.job.Sim.RowCount, 32767);
    EXPECT_EQ(lib.job.Sim.SimRowCount, 65532);
    // Row 32767 is still counted, but SimRowCount does not move and the display rows are
    // untouched.
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(messages, std::vector<std::string>{
                            "Simulation voll, nicht mehr dargestellt ab Strickzeile: 32767"});
  }
}

// Rows taken in with the model image alone end at the row numbers too, and say so.
TEST_F(RowIntakeTest, RowLimitWithoutSimulationIsToldOnce) {
  Start(2, [](InitSettings& s) {
    s.SimulationOn = 0;
    s.ModelImageOn = 1;
  });
  for (int k = 0; k < 65537; ++k) {
    RowHeader row = Row(k % 2 ? '<' : '>');
    row.AdvancesRangeCounter = 1;
    AddNeueZeile(lib, row);
  }
  // Without the simulation, the row count, the range counter, the model rows and the direction
  // changes are all held at 65535. Only the row limit is told.
  EXPECT_EQ(lib.job.Sim.RowCount, 65535);
  EXPECT_EQ(lib.job.Sim.OutputRows.Counter, 65535);  // held, not wrapped
  EXPECT_EQ(lib.job.Model.ModelRowCount, 65535);
  EXPECT_EQ(lib.job.Sim.DirectionChangeCount, 65535);  // held at the limit
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Zeilenzahl voll, nicht mehr aufgenommen ab Strickzeile: 65536"});
}

// A special row that no longer fits the simulation is told about as the simulation's limit.
TEST_F(RowIntakeTest, SpecialRowPastTheSimulationIsTold) {
  Start(2);
  // Setting SimRowCount past its maximum makes the comb row not fit. The limit is told with row
  // 32767, one past RowCount.
  lib.job.Sim.SimRowCount = kMaxSimRowCount + 1;
  lib.job.Sim.RowCount = 32766;
  RowHeader row = Row('>');
  row.CombRequest = 254;
  AddNeueZeile(lib, row);
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Simulation voll, nicht mehr dargestellt ab Strickzeile: 32767"});
}

// A bar zone so high that it and the simulated rows pass the 65535 display rows: the display
// height stays at the limit, and the person running the job hears of it once.
TEST_F(RowIntakeTest, BarZoneTooHighForTheDisplayIsToldOnce) {
  Start(1, [](InitSettings& s) { s.RailCount = 32000; });
  // This rail count gives a bar zone of 64001 display rows.
  ASSERT_EQ(lib.job.Settings.BarRows, 64001);
  FfEinAus(lib, 1);
  // 767 rows make 1534 simulated rows: with the zone exactly 65535 display rows.
  for (int k = 0; k < 767; ++k) Knit(Row('>'), Blank(), Blank());
  // 767 rows make 1534 simulated rows, and 1534 + 64001 = 65535 stays within the limit. Row 768
  // adds two more rows and passes it.
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(GetSimHoehe(lib).Height, 65535);
  for (int k = 0; k < 3; ++k) Knit(Row('>'), Blank(), Blank());
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Fadenf\xFChrerbereich zu hoch f\xFCr die Anzeige ab Strickzeile: 768"});
  // The height reported for the display is held at 65535.
  EXPECT_EQ(GetSimHoehe(lib).Height, 65535);
}

TEST_F(RowIntakeTest, NoNeedlesAtAll) {
  // With no needles, the comb, clamp and cutter requests still make special rows.
  Start(0, [](InitSettings& s) { s.ClampPositions = "0123"; s.LeftMargin = 3; });
  RowHeader row = Row('>');
  row.CombRequest = 254;
  row.Clamps = {'C', 'O', 'O', 'C'};
  row.CutterSides = 3;
  Knit(row, {}, {});
  for (int k = 0; k < 4; ++k) Knit(Row(k % 2 ? '>' : '<'), Bytes("HhC"), Bytes("\x18\x19H"));
  AddFsDynamisch(lib, DynamicDensityRow{0, {1, 2, 3}});
  ZeileFertig(lib);
  // Five taken rows plus a comb, a clamp and a cutter row make eight.
  EXPECT_EQ(lib.job.Sim.RowCount, 8);
  // The codes are fitted to the needle count of 0, so the given codes leave nothing.
  EXPECT_TRUE(lib.job.Sim.FrontCodes.empty());
  // The holding buffer holds needle count + 1 entries, which here is one.
  EXPECT_EQ(lib.job.Sim.HoldBuffer.size(), 1u);
}

}  // namespace
}  // namespace corvalin
