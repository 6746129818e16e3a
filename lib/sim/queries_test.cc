/*
 * Tests the host's queries on a simulation built by the shared fixture: Start sets up a job, Knit
 * adds knitting rows, and Stroke adds carrier strokes. The tests then check the heights that
 * GetSimHoehe reports, the row addresses and bytes that GetSimInfo hands out, and the carrier
 * letters and extras. They also cover how rows fold into jacquard rows. Pointer comparisons
 * against the stores' own rows show that the host gets addresses into the planes, not copies.
 */
#include "sim/queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/carriers.h"
#include "sim/collision.h"
#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

// Stands for addresses the host sent in the block.
const uint8_t kSentRow[4] = {};

class QueryTest : public SimTest {
 protected:
  // Fills every output field with a recognisable value (99, 98, kSentRow) before the query, so a
  // test can tell which fields GetSimInfo overwrites and which it leaves as the host sent them.
  SimInfoResult Info(uint16_t display_row, uint8_t scale = 1, int16_t bar_row = 0) {
    SimInfoRequest request;
    request.DisplayRow = display_row;
    request.Scale = scale;
    request.BarRow = bar_row;
    SimInfoResult result;
    result.DisplayRow = display_row;
    result.Attribute = 99;  // as sent
    result.Flag = 98;
    result.LoopRow = kSentRow;
    result.DensityRow = kSentRow;
    GetSimInfo(lib, request, &result);
    return result;
  }
  // Rail defaults to 1, so strokes share a rail unless a test passes another.
  void Stroke(uint8_t slot, int16_t from, int16_t to, uint8_t rail = 1) {
    CarrierStroke s;
    s.Rail = rail;
    s.Slot = slot;
    s.FirstEnd = from;
    s.SecondEnd = to;
    s.EntryIndex = 65535;
    AddFf(lib, &s);
  }
  // Returns the plane's own row address, which GetSimInfo's pointers are compared against.
  const uint8_t* SymbolRow(uint16_t r) { return lib.stores.SymbolPlane.Get(r); }
  const uint8_t* ColourRow(uint16_t r) { return lib.stores.ColourPlane.Get(r); }
};

TEST_F(QueryTest, HeightReportsTheFirstChangedRow) {
  Start(10);
  // Each knitting row yields two simulated rows, so three rows give a height of 6.
  for (char d : {'>', '<', '>'}) Knit(Row(d), Blank(), Blank());
  SimHeight h = GetSimHoehe(lib);
  EXPECT_EQ(h.Height, 6);
  EXPECT_EQ(h.FirstChanged, 1);
  EXPECT_EQ(h.BarRows, 0);
  // The first call stored 6 as reported height, so the next one reports 7 as the first changed
  // row.
  h = GetSimHoehe(lib);
  EXPECT_EQ(h.Height, 6);
  EXPECT_EQ(h.FirstChanged, 7);
  Knit(Row('<'), Blank(), Blank());
  // Still 7, because that is computed from the height reported before this row was added.
  EXPECT_EQ(GetSimHoehe(lib).FirstChanged, 7);
}

TEST_F(QueryTest, BarZoneRowsFollowTheKnittingRows) {
  Start(10, [](InitSettings& s) { s.RailCount = 2; });
  for (char d : {'>', '<', '>'}) Knit(Row(d), Blank(), Blank());
  FfEinAus(lib, 1);
  const SimHeight h = GetSimHoehe(lib);
  // 6 simulated rows plus the 5 bar rows shown on top.
  EXPECT_EQ(h.Height, 11);
  EXPECT_EQ(h.BarRows, 5);

  // Display row 7 lies past the 6 simulated rows, so it reads bar row 7 - 6 = 1. Scale 6 is
  // ignored there, because bar rows carry flag 0.
  SimInfoResult r = Info(7, 6);
  EXPECT_EQ(r.DisplayRow, 7);
  EXPECT_EQ(r.SymbolRow, lib.stores.BarSymbolPlane.Get(1));
  EXPECT_EQ(r.ColourRow, lib.stores.BarColourPlane.Get(1));
  EXPECT_EQ(r.LoopRow, lib.stores.BarPathPlane.Get(1));
  EXPECT_EQ(r.DensityRow, lib.stores.DensityPlane.Get(1));
  EXPECT_EQ(r.Attribute, 208);
  EXPECT_EQ(r.Flag, 0);
  EXPECT_EQ(r.SymbolRow[0], '7');
  // A requested bar row counts from the bottom, whatever the display row.
  r = Info(2, 1, 1);
  EXPECT_EQ(r.SymbolRow, lib.stores.BarSymbolPlane.Get(5));
  r = Info(2, 1, 6);  // not a bar row: the display row holds
  EXPECT_EQ(r.SymbolRow, SymbolRow(2));
  // 12 exceeds 6 + 5 rows, so the display row comes back as 0.
  EXPECT_EQ(Info(12).DisplayRow, 0);

  FfEinAus(lib, 0);
  EXPECT_EQ(GetSimHoehe(lib).Height, 6);
  r = Info(2, 1, 1);  // no zone shown: the bar row request is ignored
  EXPECT_EQ(r.SymbolRow, SymbolRow(2));
  EXPECT_EQ(Info(7).DisplayRow, 0);
}

TEST_F(QueryTest, KnittingRowPointersAttributeAndScaledFlag) {
  Start(10);
  RowHeader row = Row('>');
  row.RowFlag = 3;
  row.Highlight = 1;
  Knit(row, Blank(), Blank());
  // Scale position 12 maps to a factor of 5, so flag 3 reads as 15.
  SimInfoResult r = Info(2, 12);
  EXPECT_EQ(r.SymbolRow, SymbolRow(2));
  EXPECT_EQ(r.ColourRow, ColourRow(2));
  EXPECT_EQ(r.LoopRow, lib.stores.LoopPlane.Get(2));
  EXPECT_EQ(r.DensityRow, lib.stores.DensityPlane.Get(2));
  EXPECT_EQ(r.Attribute, 213);
  EXPECT_EQ(r.Flag, 15);
  EXPECT_EQ(r.SymbolRow[3], 46);

  // With both skip flags set, the loop and density addresses are left exactly as sent.
  SimInfoRequest skip;
  skip.DisplayRow = 1;
  skip.NoLoopRow = 1;
  skip.NoDensityRow = 1;
  SimInfoResult kept;
  kept.LoopRow = kSentRow;
  kept.DensityRow = kSentRow;
  GetSimInfo(lib, skip, &kept);
  EXPECT_EQ(kept.LoopRow, kSentRow);
  EXPECT_EQ(kept.DensityRow, kSentRow);
  EXPECT_EQ(kept.SymbolRow, SymbolRow(1));

  struct Case {
    uint8_t scale;
    uint8_t flag;  // of back row 2, whose flag byte is 3
  };
  // Factors from the scale table: position 6 gives 2 (3·2 = 6) and position 11 gives 4 (12).
  // Positions 0, 13 and 255 lie outside 1 to 12, so the flag scales to 0.
  for (const Case c : {Case{1, 0}, Case{6, 6}, Case{11, 12}, Case{0, 0}, Case{13, 0},
                       Case{255, 0}}) {
    EXPECT_EQ(Info(2, c.scale).Flag, c.flag) << int{c.scale};
  }
  EXPECT_EQ(Info(1, 6).Flag, 0);  // front rows carry no flag

  // Beyond the last row: 0 comes back, with the pointers of row 1.
  r = Info(3);
  EXPECT_EQ(r.DisplayRow, 0);
  EXPECT_EQ(r.SymbolRow, SymbolRow(1));
  EXPECT_EQ(Info(0).SymbolRow, SymbolRow(1));
}

TEST_F(QueryTest, RowWithoutAttributeOrFlagByteShowsPlain) {
  Start(10);
  Knit(Row('>'), Blank(), Blank());
  // Truncating the byte strings makes row 2 fall back to the plain attribute 208 and flag 0.
  lib.job.Sim.RowAttributes.resize(1);
  lib.job.Sim.RowFlags.clear();
  const SimInfoResult r = Info(2, 6);
  EXPECT_EQ(r.Attribute, 208);
  EXPECT_EQ(r.Flag, 0);
}

// A query before any job, before any row and after a release: the host gets an empty job and
// addresses of a blank row that never goes away.
TEST_F(QueryTest, EveryStateAnswersAsAnEmptyJobAtWorst) {
  // Checks one query after another in the same state, using a bar-row request and a display row
  // that both point past anything existing.
  auto expect_empty = [&](const char* when) {
    SCOPED_TRACE(when);
    const SimHeight h = GetSimHoehe(lib);
    EXPECT_EQ(h.Height, 0);
    EXPECT_EQ(h.BarRows, 0);
    const SimInfoResult r = Info(5, 6, 1);
    EXPECT_EQ(r.DisplayRow, 0);
    EXPECT_EQ(r.Attribute, 208);
    EXPECT_EQ(r.Flag, 0);
    ASSERT_NE(r.SymbolRow, nullptr);
    // Every field reads from the shared zero row. The density row is checked for 128 bytes because
    // it is two bytes per needle.
    for (int c = 0; c < 64; ++c) ASSERT_EQ(r.SymbolRow[c] | r.ColourRow[c] | r.LoopRow[c], 0);
    for (int c = 0; c < 128; ++c) ASSERT_EQ(r.DensityRow[c], 0);
    SimExtrasRequest e;
    e.DisplayRow = 5;
    SimExtrasResult x;
    x.ShortText = {7, 'x', 'y'};
    GetSimExtras(lib, e, &x);
    EXPECT_EQ(x.ShortText[0], 0);
    EXPECT_EQ(CrashTesten(lib, CollisionRequest{1, 3, 3}), "");
    // Turning the jacquard view on resets the reported height to 0. With no jacquard rows the
    // first changed row stays 1.
    ShowJacquard(lib, 1, 0);
    EXPECT_EQ(GetSimHoehe(lib).Height, 0);
    EXPECT_EQ(GetSimHoehe(lib).FirstChanged, 1);
    ShowJacquard(lib, 0, 0);
  };
  expect_empty("before the first job");

  Start(64, [](InitSettings& s) {
    s.RailCount = 1;
    s.LeftMargin = 2;
  });
  expect_empty("before the first row");

  RowHeader row = Row('>');
  row.RowFlag = 1;
  Knit(row, Codes(std::string(64, 'M')), Codes(std::string(64, 'M')));
  Stroke(1, 0, 20);
  ZeileFertig(lib);
  FfEinAus(lib, 1);
  ShowJacquard(lib, 1, 0);
  // One jacquard row plus the three bar rows shown.
  ASSERT_EQ(GetSimHoehe(lib).Height, 1 + 3);
  ShowJacquard(lib, 0, 0);
  // Back in the plain view: two simulated rows plus the same three bar rows.
  ASSERT_EQ(GetSimHoehe(lib).Height, 2 + 3);
  ASSERT_NE(CrashTesten(lib, CollisionRequest{1, 3, 0}), "");

  // Empties the stores, but the job's settings and carrier slots remain.
  DllSpeicherFrei(lib);
  expect_empty("after a release");
  CarrierLabel label;
  GetSimFfInfo(lib, 1, &label);  // the slots belong to the job, not to the stores
  EXPECT_EQ(label.Rail, 1);
}

TEST_F(QueryTest, JacquardRowsMergeUntilTwoRowsMeetOnANeedle) {
  Start(30);
  ShowJacquard(lib, 1, 0);
  const std::string ten(10, 'M');
  // Rows 1 and 2 select disjoint needles and merge into one jacquard row. Row 3 reuses columns 1
  // to 10 and so opens a second one.
  const std::vector<std::string> rows = {"." + ten, "." + std::string(10, '.') + ten, "." + ten};
  for (size_t n = 0; n < rows.size(); ++n) {
    Knit(Row(n % 2 ? '<' : '>'), Codes(rows[n]), Blank());
    Stroke(static_cast<uint8_t>(n + 1), 0, 25);
    ZeileFertig(lib);
  }
  const SimHeight h = GetSimHoehe(lib);
  EXPECT_EQ(h.Height, 2);
  EXPECT_EQ(h.FirstChanged, 1);
  EXPECT_EQ(DllGetKommentar(lib, 1), "");
  // A jacquard row that absorbed knitting rows 1 and 2 gets the range label "1-2"; the label list
  // starts with an empty entry.
  EXPECT_EQ(DllGetKommentar(lib, 2), "1-2");
  EXPECT_EQ(DllGetKommentar(lib, 3), "3");
  const uint8_t* first = lib.stores.FrontJacquardPlane.Get(1);
  const uint8_t* second = lib.stores.FrontJacquardPlane.Get(2);
  for (int c = 0; c < 30; ++c) {
    // Each stroke's slot number is the colour written, with 208 where no coloured knit landed.
    ASSERT_EQ(first[c], c >= 1 && c <= 10 ? 1 : c >= 11 && c <= 20 ? 2 : 208) << c;
    ASSERT_EQ(second[c], c >= 1 && c <= 10 ? 3 : 208) << c;
  }

  // The host reads both pointers at the jacquard row; the other fields stay as sent.
  SimInfoResult r = Info(2);
  // In the jacquard view both symbol and colour addresses point at the jacquard row. Loop row,
  // attribute and flag keep the sent values.
  EXPECT_EQ(r.SymbolRow, second);
  EXPECT_EQ(r.ColourRow, second);
  EXPECT_EQ(r.LoopRow, kSentRow);
  EXPECT_EQ(r.Attribute, 99);
  EXPECT_EQ(r.Flag, 98);
  EXPECT_EQ(Info(3).DisplayRow, 0);

  // The last jacquard row is reported as changed again.
  EXPECT_EQ(GetSimHoehe(lib).FirstChanged, 2);
}

TEST_F(QueryTest, JacquardLabelsOfAdjacentRows) {
  // Rows 1 and 2 conflict: row 1 keeps its single number.
  Start(10);
  ShowJacquard(lib, 1, 0);
  for (char d : {'>', '<', '>'}) {
    Knit(Row(d), Codes(".MM"), Blank());
    Stroke(1, 0, 5);
    ZeileFertig(lib);
  }
  // Each row conflicts with the one before, so every new row number follows its predecessor by one
  // and no label becomes a range.
  EXPECT_EQ(lib.job.Sim.JacquardViews[0].Labels, (std::vector<std::string>{"", "1", "2", "3"}));
}

TEST_F(QueryTest, BackViewShowsTheLatestRowAtOnce) {
  Start(12);
  Knit(Row('>'), Blank(), Codes("..MMM"));
  Stroke(4, 0, 8);
  ZeileFertig(lib);
  // The view is switched on after the row was knitted; ShowJacquard runs UpdateJacquard, so the
  // back row is folded in at once.
  ShowJacquard(lib, 1, 1);
  EXPECT_EQ(lib.job.Sim.ShownJacquardView, 1);
  EXPECT_EQ(GetSimHoehe(lib).Height, 1);
  const uint8_t* row = lib.stores.BackJacquardPlane.Get(1);
  for (int c = 0; c < 12; ++c) ASSERT_EQ(row[c], c >= 2 && c <= 4 ? 4 : 208) << c;
  EXPECT_EQ(DllGetKommentar(lib, 2), "1");
  // The front view has no coloured knits: no rows, and the empty view keeps reporting row 1.
  ShowJacquard(lib, 1, 0);
  EXPECT_EQ(GetSimHoehe(lib).Height, 0);
  EXPECT_EQ(GetSimHoehe(lib).FirstChanged, 1);
}

TEST_F(QueryTest, CarrierLettersInBothOrders) {
  for (uint8_t order : {0, 1}) {
    SCOPED_TRACE(order);
    Start(60, [&](InitSettings& s) { s.CarrierLetterOrder = order; });
    Knit(Row('>'), Blank(), Blank());
    Stroke(255, 0, 10);   // slot 1: left side, order 1
    Stroke(255, 0, 20);   // slot 2: left side, order 2
    Stroke(255, 5, 30, 2);  // slot 3 on another rail
    Knit(Row('<'), Blank(), Blank());
    Stroke(255, 50, 40);  // slot 4: right side, order 1
    // Rail 1 holds 2 left slots and 3 in all. That gives b = 2 for slot 1 (2+1-1), b = 1 for slot
    // 2, and b = 3 for slot 4 (1+2). Order 1 gives 96+b, so "bac"; order 0 gives 97+3-b, so "bca".
    const std::string expected = order ? "bac" : "bca";
    const uint8_t slots[] = {1, 2, 4};
    for (int k = 0; k < 3; ++k) {
      // The sent values 77/'q' must be overwritten, including for the non-carrier slots below.
      CarrierLabel label{77, 'q'};
      GetSimFfInfo(lib, slots[k], &label);
      EXPECT_EQ(label.Rail, 1);
      EXPECT_EQ(label.Letter, expected[k]) << int{slots[k]};
    }
    for (uint8_t none : {0, 255}) {
      CarrierLabel label{77, 'q'};
      GetSimFfInfo(lib, none, &label);
      EXPECT_EQ(label.Rail, 0);
      EXPECT_EQ(label.Letter, ' ');
    }
  }
}

TEST_F(QueryTest, ExtrasGiveRackingAtTheColumnAndTheDirection) {
  Start(60, [](InitSettings& s) { s.RackingBed = 1; });
  RowHeader row = Row('<');
  row.Racking = 2;
  row.RackingAfter = 5;
  Knit(row, Blank(), Blank(), 40);
  auto extras = [&](uint16_t column, uint16_t display_row, uint8_t symbol = 0) {
    SimExtrasRequest e;
    e.Column = column;
    e.DisplayRow = display_row;
    e.Symbol = symbol;
    SimExtrasResult x;
    x.ShortText = {9, 'p', 'q'};
    GetSimExtras(lib, e, &x);
    return x;
  };
  // Display rows 1 and 2 both map to knitting row (d+1)/2 = 1.
  for (uint16_t display_row : {1, 2}) {
    // Moving left with the racking change at needle 40, column 39 lies left of it and reads
    // RackingAfter 5. Columns 40 and 41 keep racking 2.
    SimExtrasResult x = extras(39, display_row);
    EXPECT_EQ(x.FrontRacking, 0);
    EXPECT_EQ(x.BackRacking, 5);
    EXPECT_EQ(x.ShortText, (std::array<uint8_t, 3>{2, '<', '<'}));
    EXPECT_EQ(extras(40, display_row).BackRacking, 2);
    EXPECT_EQ(extras(41, display_row).BackRacking, 2);
  }
  struct Case {
    uint8_t symbol;
    char connector;
  };
  for (const Case c : {Case{71, 'I'}, Case{72, 'I'}, Case{103, 'I'}, Case{106, 'I'},
                       Case{62, '/'}, Case{63, '/'}, Case{73, '/'}, Case{64, '\\'},
                       Case{65, '\\'}, Case{74, '\\'}, Case{60, 0}, Case{0, 0}}) {
    EXPECT_EQ(extras(1, 1, c.symbol).Connector, c.connector) << int{c.symbol};
  }
  // A display row without a knitting row: no racking, no direction, the characters as sent.
  SimExtrasResult x = extras(39, 3, 71);
  EXPECT_EQ(x.BackRacking, 0);
  EXPECT_EQ(x.Connector, 'I');
  EXPECT_EQ(x.ShortText, (std::array<uint8_t, 3>{0, 'p', 'q'}));

  SimExtrasRequest clear;
  clear.ClearOnly = 1;
  clear.DisplayRow = 1;
  clear.Symbol = 71;
  // ClearOnly zeroes the connector, both rackings and ShortText's length byte, and leaves the
  // characters as sent.
  SimExtrasResult cleared{'Z', 3, 4, {2, 'a', 'b'}};
  GetSimExtras(lib, clear, &cleared);
  EXPECT_EQ(cleared.Connector, 0);
  EXPECT_EQ(cleared.FrontRacking, 0);
  EXPECT_EQ(cleared.BackRacking, 0);
  EXPECT_EQ(cleared.ShortText, (std::array<uint8_t, 3>{0, 'a', 'b'}));
}

TEST_F(QueryTest, ExtrasOfTheFrontRackingBedAndARowMovingRight) {
  Start(60, [](InitSettings& s) { s.RackingBed = 0; });
  RowHeader row = Row('>');
  row.Racking = -1;
  row.RackingAfter = 3;
  Knit(row, Blank(), Blank(), 40);
  SimExtrasRequest e;
  e.DisplayRow = 2;
  SimExtrasResult x;
  for (uint16_t column : {39, 40, 41}) {
    e.Column = column;
    GetSimExtras(lib, e, &x);
    // Moving right, only columns past needle 40 take RackingAfter, so 41 reads 3 while 39 and 40
    // keep -1.
    EXPECT_EQ(x.FrontRacking, column == 41 ? 3 : -1) << column;
    EXPECT_EQ(x.BackRacking, 0);
    EXPECT_EQ(x.ShortText, (std::array<uint8_t, 3>{2, '>', '>'}));
  }
}

}  // namespace
}  // namespace corvalin
