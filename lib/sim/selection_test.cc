#include "sim/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

// Row 1 is a blank row; the row under test is row 2: front row 3, back row 4, loops after it in
// rows 5 (front) and 6 (back), loops before it in rows 3 and 4.
class SelectionTest : public SimTest {
 protected:
  void StartWithBlankRow(uint16_t needles, uint8_t racking_bed) {
    Start(needles, [&](InitSettings& s) { s.RackingBed = racking_bed; });
    Knit(Row('<'), Blank(), Blank());
  }
  static std::string At(int column, char code) { return std::string(column, '.') + code; }
};

TEST_F(SelectionTest, KnitOnEveryFrontNeedle) {
  Start(20);
  RowHeader row = Row('>');
  row.Densities[0].Value = 12;
  Knit(row, Codes(std::string(20, 'M')), Blank());
  EXPECT_EQ(lib.job.Sim.SimRowCount, 2);
  for (int c = 0; c < 20; ++c) {
    ASSERT_EQ(Symbol(1, c), 18);
    ASSERT_EQ(Colour(1, c), 207);
    ASSERT_EQ(Density(1, c), 12);
    ASSERT_EQ(Symbol(2, c), 46);
    ASSERT_EQ(Colour(2, c), 208);
    ASSERT_EQ(Density(2, c), 0);
    ASSERT_EQ(Loop(3, c), 255);
  }
  EXPECT_EQ(lib.job.Sim.HoldBuffer, std::vector<uint8_t>(21, 255));
}

TEST_F(SelectionTest, CodeTableOnBothBeds) {
  struct Case {
    char code;
    uint8_t front_symbol, back_symbol;
    uint8_t colour;
    int16_t front_density, back_density;
    uint8_t loop;  // the loop 7 is kept, or emptied
  };
  const Case cases[] = {
      {'M', 18, 19, 207, 11, 21, 255}, {'m', 75, 76, 207, 12, 22, 255},
      {'F', 20, 21, 207, 11, 21, 7},   {'f', 77, 78, 207, 12, 22, 7},
      {'G', 0, 82, 208, 11, 21, 255},  {'g', 4, 6, 208, 12, 22, 255},
      {'S', 16, 17, 208, 11, 21, 7},   {'s', 16, 17, 208, 12, 22, 7},
      {'-', 45, 68, 207, 1, 1, 7},     {'x', 45, 46, 208, 0, 0, 7},
      {'\0', 45, 46, 208, 0, 0, 7},
  };
  const int n = sizeof(cases) / sizeof(cases[0]);
  StartWithBlankRow(n, 0);
  std::string codes;
  for (int c = 0; c < n; ++c) {
    codes.push_back(cases[c].code == '\0' ? '.' : cases[c].code);
    SetLoop(3, c, 7);
    SetLoop(4, c, 7);
  }
  RowHeader row = Row('>');
  row.Densities = {DensitySetting{11, ""}, DensitySetting{12, ""}, DensitySetting{21, ""},
                   DensitySetting{22, ""}};
  Knit(row, Codes(codes), Codes(codes));
  for (int c = 0; c < n; ++c) {
    SCOPED_TRACE(std::string(1, cases[c].code));
    EXPECT_EQ(Symbol(3, c), cases[c].front_symbol);
    EXPECT_EQ(Symbol(4, c), cases[c].back_symbol);
    EXPECT_EQ(Colour(3, c), cases[c].colour);
    EXPECT_EQ(Colour(4, c), cases[c].colour);
    EXPECT_EQ(Density(3, c), cases[c].front_density);
    EXPECT_EQ(Density(4, c), cases[c].back_density);
    EXPECT_EQ(Loop(5, c), cases[c].loop);
    EXPECT_EQ(Loop(6, c), cases[c].loop);
  }
}

TEST_F(SelectionTest, TransfersWithAndWithoutPartner) {
  struct Case {
    const char* name;
    uint8_t racking_bed;
    char front, back;  // codes at column 10
    uint8_t front_symbol, back_symbol;
    uint8_t front_loop_after, back_loop_after;  // loop 5 starts on the front, 6 on the back
  };
  const Case cases[] = {
      {"pair front to back", 1, 24, 25, 32, 28, 255, 5},
      {"pair back to front", 1, 25, 24, 31, 29, 6, 255},
      {"front sends, nobody receives", 1, 24, 0, 18, 46, 255, 5},
      {"back receives, nobody sends", 1, 0, 25, 45, 21, 5, 6},
      {"split without partner, back bed racks", 1, 'C', 0, 20, 46, 5, 5},
      {"split without partner, front bed racks", 0, 'C', 0, 18, 46, 5, 5},
      {"split into a receiving needle", 0, 'C', 25, 123, 28, 5, 5},
      {"a knitting back needle drops what the front sent", 1, 24, 'M', 18, 19, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithBlankRow(20, c.racking_bed);
    SetLoop(3, 10, 5);
    SetLoop(4, 10, 6);
    std::vector<uint8_t> front = Blank(), back = Blank();
    front[10] = static_cast<uint8_t>(c.front);
    back[10] = static_cast<uint8_t>(c.back);
    Knit(Row('>'), front, back);
    EXPECT_EQ(Symbol(3, 10), c.front_symbol);
    EXPECT_EQ(Symbol(4, 10), c.back_symbol);
    if (c.front != 0) {
      EXPECT_EQ(Colour(3, 10), 207);
    }
    if (c.back != 0) {
      EXPECT_EQ(Colour(4, 10), 207);
    }
    EXPECT_EQ(Loop(5, 10), c.front_loop_after);
    EXPECT_EQ(Loop(6, 10), c.back_loop_after);
    EXPECT_EQ(Density(3, 10), c.front == 0 ? 0 : 1);
  }
}

TEST_F(SelectionTest, RackingShiftsTheBackRowWithoutTransfers) {
  struct Case {
    uint8_t racking_bed;
    int8_t racking;
    std::string back, front;
    std::string expected;  // back symbols: K for 19, . for 46, A for 30, B for 114
  };
  const Case cases[] = {
      {1, 2, "M....M....", "", "K.K....K.."},  // columns 0 and 1 keep theirs
      {1, -2, "....M....M", "", "..K....K.K"},  // the last two keep theirs
      {0, 2, "....M....M", "", "..K....K.K"},   // the front bed racks: the other way
      {0, -2, "M....M....", "", "K.K....K.."},
      // A transfer stops the shift; the racked back row shows the needles next to it.
      {1, 2, "M....M....", ".........\x18", "K....K..AB"},
      {1, 0, "M....M....", "", "K....K...."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.racking_bed) << " " << int(c.racking));
    StartWithBlankRow(10, c.racking_bed);
    SetLoop(4, 3, 9);
    RowHeader row = Row('>');
    row.Racking = c.racking;
    Knit(row, Codes(c.front), Codes(c.back));
    std::string got;
    for (int col = 0; col < 10; ++col) {
      const uint8_t s = Symbol(4, col);
      got.push_back(s == 19 ? 'K' : s == 46 ? '.' : s == 30 ? 'A' : s == 114 ? 'B' : '?');
      EXPECT_EQ(Colour(4, col), s == 46 ? 208 : 207) << col;
    }
    EXPECT_EQ(got, c.expected);
    // The loop state before the row moves with the symbols; the state after it does not.
    const bool shifted = c.front.empty();
    const int k = !shifted ? 0 : (c.racking_bed == 1 ? c.racking : -c.racking);
    EXPECT_EQ(Loop(4, 3 + k), 9);
    EXPECT_EQ(Loop(6, 3), 9);
  }
}

TEST_F(SelectionTest, RackingChangeNeedleSplitsTheRow) {
  struct Case {
    char direction;
    int8_t racking, after;
    int receive_high, receive_low;  // back needles facing the front transfers at 60 and 40
  };
  const Case cases[] = {
      {'<', 3, 1, 57, 39},  // left: above 50 the racking, up to 50 the racking after
      {'>', 3, 1, 59, 37},  // right: the other way round
      {'<', 0, 5, 60, 40},  // no racking: no racking anywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    StartWithBlankRow(100, 1);
    SetLoop(3, 60, 1);
    SetLoop(3, 40, 2);
    std::vector<uint8_t> front = Blank(), back = Blank();
    front[60] = front[40] = 24;
    back[c.receive_high] = back[c.receive_low] = 25;
    RowHeader row = Row(c.direction);
    row.Racking = c.racking;
    row.RackingAfter = c.after;
    Knit(row, front, back, 50);
    EXPECT_EQ(Record(2).RackingChangeNeedle(), 50);
    EXPECT_EQ(Symbol(3, 60), 32);  // both transfers found their partner
    EXPECT_EQ(Symbol(3, 40), 32);
    EXPECT_EQ(Loop(6, c.receive_high), 1);
    EXPECT_EQ(Loop(6, c.receive_low), 2);
    EXPECT_EQ(Loop(5, 60), 255);
  }
}

TEST_F(SelectionTest, RackedBackBedSymbols) {
  struct Case {
    const char* name;
    uint8_t racking_bed;
    int8_t racking;
    std::string front, back;
    int column;
    uint8_t symbol;
  };
  const std::string t24 = "\x18", t25 = "\x19";
  const Case cases[] = {
      {"receiving needle, own code in T", 1, 1, At(5, 24), At(4, 25), 4, 108},
      {"facing a sending front needle", 1, 1, At(5, 24), At(4, 25), 5, 114},
      {"nothing around", 1, 1, At(5, 24), At(4, 25), 3, 46},
      {"split uses table C", 1, 1, At(11, 25), At(10, 'C'), 10, 120},
      {"a transfer between the needles", 1, 3, At(5, 24), "", 4, 30},
      {"a transfer two needles on", 1, 3, At(5, 24), "", 3, 30},
      {"transfers out of reach", 1, 3, At(5, 24), "", 2, 46},
      {"front bed racks: flags swap", 0, 1, At(5, 24), "", 5, 113},
      {"negative racking: flags swap", 1, -1, At(5, 24), "", 5, 113},
      {"front bed racks: search the other way", 0, 2, At(4, 24), "", 5, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithBlankRow(12, c.racking_bed);
    RowHeader row = Row('>');
    row.Racking = c.racking;
    Knit(row, Codes(c.front), Codes(c.back));
    EXPECT_EQ(Symbol(4, c.column), c.symbol);
    EXPECT_EQ(Colour(4, c.column), c.symbol == 46 ? 208 : 207);
  }
  // The partners found across the racking keep their transfer symbols and move the loops.
  StartWithBlankRow(12, 1);
  SetLoop(3, 5, 4);
  SetLoop(4, 10, 3);
  RowHeader row = Row('>');
  row.Racking = 1;
  std::vector<uint8_t> front = Codes(At(5, 24) + ".....\x19");
  std::vector<uint8_t> back = Codes(At(4, 25) + ".....C");
  Knit(row, front, back);
  EXPECT_EQ(Symbol(3, 5), 32);
  EXPECT_EQ(Symbol(3, 11), 31);
  EXPECT_EQ(Loop(6, 4), 4);
  EXPECT_EQ(Loop(5, 11), 3);
  EXPECT_EQ(Loop(6, 10), 3);  // a split keeps its own loop
}

TEST_F(SelectionTest, HoldBufferMoves) {
  StartWithBlankRow(30, 1);
  SetLoop(3, 20, 9);
  SetLoop(3, 2, 6);
  RowHeader out = Row('>');
  out.MoveDistance = 4;
  Knit(out, Codes(At(2, 'H') + std::string(17, '.') + "H"), Blank());
  EXPECT_EQ(lib.job.Sim.HoldBuffer[16], 9);
  EXPECT_EQ(Loop(5, 20), 255);
  EXPECT_EQ(Loop(5, 2), 6);  // its buffer entry would lie before the bed
  EXPECT_EQ(Symbol(3, 20), 32);
  EXPECT_EQ(Symbol(4, 20), 35);
  EXPECT_EQ(Colour(4, 20), 207);

  RowHeader in = Row('<');
  in.MoveDistance = 4;
  Knit(in, Codes(std::string(20, '.') + "h"), Blank());
  EXPECT_EQ(Loop(7, 20), 9);
  EXPECT_EQ(lib.job.Sim.HoldBuffer[16], 255);
  EXPECT_EQ(Symbol(5, 20), 31);
  EXPECT_EQ(Symbol(6, 20), 34);

  // Back bed, racked by 1: the buffer entry moves by the racking; the front row gets 37.
  SetLoop(8, 20, 8);
  RowHeader back = Row('>');
  back.MoveDistance = 4;
  back.Racking = 1;
  Knit(back, Blank(), Codes(std::string(20, '.') + "H"));
  EXPECT_EQ(lib.job.Sim.HoldBuffer[17], 8);
  EXPECT_EQ(Loop(10, 20), 255);
  EXPECT_EQ(Symbol(7, 20), 37);

  // The front offset moves the front bed's entry.
  RowHeader offset = Row('<');
  offset.MoveDistance = 4;
  offset.FrontOffset = 1;
  Knit(offset, Codes(std::string(20, '.') + "h"), Blank());
  EXPECT_EQ(Loop(11, 20), 8);  // entry 17
  EXPECT_EQ(lib.job.Sim.HoldBuffer[17], 255);
}

TEST_F(SelectionTest, HoldBufferExistsAfterLeadingSpecialRows) {
  Start(30);
  RowHeader row = Row('>');
  row.CombRequest = 254;
  row.MoveDistance = 4;
  Knit(row, Codes(std::string(20, '.') + "H"), Blank());
  ASSERT_EQ(lib.job.Sim.SimRowCount, 4);
  EXPECT_EQ(lib.job.Sim.HoldBuffer.size(), 31u);
  EXPECT_EQ(lib.job.Sim.HoldBuffer[16], 255);
  // The first knitting row starts from empty needles, not from the comb row's blank rows.
  EXPECT_EQ(Loop(3, 5), 255);
  EXPECT_EQ(Loop(4, 5), 255);
  EXPECT_EQ(Loop(6, 5), 255);
}

TEST_F(SelectionTest, RackingChangeValueCutsTheCodes) {
  struct Case {
    uint16_t value;
    int first_kept, last_kept;  // columns whose codes survive
    uint16_t counter;
  };
  const Case cases[] = {
      {32768 + 40, 0, 39, 0}, {40, 40, 99, 1}, {32768 + 100, 0, 99, 0},
      {32768 + 101, 0, 99, 1}, {65535, 0, 99, 1}, {0, 0, 99, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Start(100);
    RowHeader row = Row('>');
    row.AdvancesRangeCounter = 1;
    Knit(row, Codes(std::string(100, 'M')), Codes(std::string(100, 'F')), c.value);
    for (int col = 0; col < 100; ++col) {
      const bool kept = col >= c.first_kept && col <= c.last_kept;
      ASSERT_EQ(lib.job.Sim.FrontCodes[col], kept ? 'M' : 0) << col;
      ASSERT_EQ(lib.job.Sim.BackCodes[col], kept ? 'F' : 0) << col;
      ASSERT_EQ(Symbol(1, col), 18) << col;  // simulated from the full codes
    }
    EXPECT_EQ(lib.job.Sim.OutputRows.Counter, c.counter);
  }
  // A counter at 0 stays there rather than wrapping to the top of the range.
  Start(100);
  Knit(Row('>'), Blank(), Blank(), 32768 + 40);
  EXPECT_EQ(lib.job.Sim.OutputRows.Counter, 0);
}

TEST_F(SelectionTest, PerNeedleDensitiesReplaceTheRow) {
  Start(5);
  AddNeueZeile(lib, Row('>'));
  AddFsDynamisch(lib, DynamicDensityRow{0, {9, 9, 9, 9, 9}});
  EXPECT_EQ(lib.stores.DensityPlane.Count, 0);  // no simulated row yet
  AddNeueZeile(lib, Row('<'));
  EXPECT_EQ(lib.job.Sim.DynamicDensities[0].Flag, 0);

  RowHeader row = Row('>');
  row.Densities[0].Value = 11;
  row.Densities[2].Value = 21;
  Knit(row, Codes("MMMMM"), Codes("FFFFF"));
  AddFsDynamisch(lib, DynamicDensityRow{0, {1, 2, 3, 4, 5}});
  AddFsDynamisch(lib, DynamicDensityRow{7, {-1, -2, -3, -4, -5}});
  AddFsDynamisch(lib, DynamicDensityRow{0, {}});  // no address: nothing given
  const uint16_t a = lib.job.Sim.SimRowCount;
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(Density(a - 1, c), c + 1);
    EXPECT_EQ(Density(a, c), -(c + 1));
  }
  EXPECT_EQ(lib.job.Sim.DynamicDensities[0].Flag, 1);
  EXPECT_EQ(lib.job.Sim.DynamicDensities[1].Flag, 1);
  EXPECT_EQ(lib.job.Sim.DynamicDensities[1].Values, (std::vector<int16_t>{-1, -2, -3, -4, -5}));
}

TEST_F(SelectionTest, MissingCodesReadAsNoAction) {
  Start(8);
  Knit(Row('>'), Codes("MMMMMMMM"), Codes("MMMMMMMM"));
  Knit(Row('<'), {}, {});
  EXPECT_EQ(lib.job.Sim.FrontCodes, Blank());
  EXPECT_EQ(lib.job.Sim.BackCodes, Blank());
  EXPECT_EQ(Symbol(3, 0), 45);
  EXPECT_EQ(Symbol(4, 7), 46);
}

}  // namespace
}  // namespace corvalin
