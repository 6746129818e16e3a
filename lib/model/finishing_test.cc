/*
 * Tests of the finishing steps, built on a fixture that writes model images straight into the
 * stores. Start sets up a job through DllInit and records every progress callback. AddRow and
 * AddEntry then append picture rows and carrier entries in order, and the helpers read cells and
 * records back. Each test runs one step, or the whole chain, and compares symbols, row records,
 * entries and progress against worked values. Two tests run random inputs under fixed seeds: one
 * checks the batched row changes against inserts and deletes done one row at a time, the other
 * checks the step-local copies against direct store access.
 */
#include "model/finishing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "shell/blocks.h"
#include "job/library.h"
#include "shell/lifecycle.h"
#include "model/finishing_util.h"
#include "model/model_image.h"
#include "model/model_records.h"
#include "job/symbol_alphabet.h"
#include "sim/records.h"

namespace corvalin {
namespace {

// One host progress callback, kept so that a whole run's calls can be compared as a vector with
// EXPECT_EQ.
struct Progress {
  uint8_t mode;
  uint16_t total, position;
  bool operator==(const Progress& o) const {
    return mode == o.mode && total == o.total && position == o.position;
  }
};

// Images written straight into the stores: one picture row per call, symbols from a text in
// which '.' is EmptySymbol and any other character its letter of SymbolAlphabet.
class FinishingTest : public ::testing::Test {
 protected:
  // Must run before AddRow: it initialises the job for `needles` needles and then sets the used
  // range to every needle.
  void Start(uint16_t needles, uint8_t racking_bed = 0, uint16_t left_margin = 0) {
    InitSettings s;
    s.NeedleCount = needles;
    s.ModelImageOn = 1;
    s.RackingBed = racking_bed;
    s.LeftMargin = left_margin;
    s.TzValue = 100;
    HostCallbacks callbacks;
    // Captures `this`, so the callbacks append to this fixture's `progress` vector.
    callbacks.Progress = [this](uint8_t m, uint16_t t, uint16_t p) {
      progress.push_back(Progress{m, t, p});
    };
    DllInit(lib, s, callbacks);
    SetRange(0, static_cast<uint16_t>(needles - 1));
  }
  // Keeps the four range fields consistent. SetRange(3, 70) gives a width of 68 and a first column
  // of 3 + kControlCells.
  void SetRange(uint16_t lo, uint16_t hi) {
    lib.job.Model.UsedMin = lo;
    lib.job.Model.UsedMax = hi;
    lib.job.Model.ModelWidth = static_cast<uint16_t>(hi - lo + 1);
    lib.job.Model.FirstColumn = static_cast<uint16_t>(lo + kControlCells);
  }

  // Looks only at the first 44 alphabet letters; any other character becomes kNeedleDefault.
  static uint8_t SymbolOf(char ch) {
    if (ch == '.') return kEmptySymbol;
    for (int s = 0; s < 44; ++s) {
      if (kSymbolAlphabet[s] == ch) return static_cast<uint8_t>(s);
    }
    return kNeedleDefault;
  }

  // Numbers come from ModelRowCount, so the first call returns row 1, the next row 2, and so on.
  // The info record is cleared before insertion so no earlier record's values carry over. Needle
  // cells past the end of the text stay empty.
  uint16_t AddRow(uint8_t state, char direction, const std::string& symbols, int8_t racking = 0) {
    const uint16_t r = static_cast<uint16_t>(lib.job.Model.ModelRowCount + 1);
    lib.stores.ModelRowInfos.Clear(r);
    InsertModelRow(lib, r);
    uint8_t* cells = Cells(kModelSymbolPlane, r);
    for (uint32_t c = 0; c < lib.job.Settings.NeedleCount; ++c) {
      cells[kControlCells + c] = c < symbols.size() ? SymbolOf(symbols[c]) : kEmptySymbol;
    }
    ModelRowInfo info = Info(r);
    info.RowState = state;
    info.Direction = direction;
    info.Racking = racking;
    info.Clamps = {' ', ' ', ' ', ' '};
    StoreModelRowInfo(lib, r, info);
    return r;
  }

  // Appends a carrier entry to row `row` (rows take their entries in order).
  uint16_t AddEntry(uint16_t row, uint8_t slot, int16_t left, int16_t right, uint8_t rail = 1) {
    // Entry numbers start at 1 and follow CarrierInfoCount.
    const uint16_t index = static_cast<uint16_t>(++lib.job.Sim.CarrierInfoCount);
    lib.stores.CarrierInfos.Clear(index);
    CarrierEntryView e = Entry(index);
    e.SetSlot(slot);
    e.SetRail(rail);
    e.SetLeftEnd(left);
    // Both aux fields start at the right end; tests that read AuxLeft after FitCarriers compare
    // against this.
    e.SetRightEnd(right);
    e.SetAuxLeft(right);
    e.SetAuxRight(right);
    // The first entry sets FirstCarrier and every entry moves LastCarrier, so a row's entries form
    // the range FirstCarrier..LastCarrier only while no other row's entries are added in between.
    ModelRowInfo info = Info(row);
    if (info.FirstCarrier == 0) info.FirstCarrier = index;
    info.LastCarrier = index;
    StoreModelRowInfo(lib, row, info);
    return index;
  }

  uint8_t* Cells(int plane, uint16_t row) { return ModelPlane(lib, plane).Get(row); }
  // Needle columns count from the first needle cell, past the left control cells.
  uint8_t Needle(int plane, uint16_t row, int column) {
    return Cells(plane, row)[kControlCells + column];
  }
  // The right control cells follow the needle cells; j counts from the first of them.
  uint8_t Right(int plane, uint16_t row, int j) {
    return Cells(plane, row)[kControlCells + lib.job.Settings.NeedleCount + j];
  }
  ModelRowInfo Info(uint16_t row) { return LoadModelRowInfo(lib, row); }
  CarrierEntryView Entry(uint16_t index) { return CarrierEntryView(lib.stores.CarrierInfos.Get(index)); }
  // Reverses SymbolOf for comparison: empty cells show as '.', others as their letter.
  std::string SymbolText(uint16_t row) {
    std::string text;
    for (uint32_t c = 0; c < lib.job.Settings.NeedleCount; ++c) {
      const uint8_t s = Needle(kModelSymbolPlane, row, static_cast<int>(c));
      text += s == kEmptySymbol ? '.' : SymbolLetter(s);
    }
    return text;
  }

  Library lib;
  std::vector<Progress> progress;
};

// ---- carrier range fitting ----------------------------------------------------------------

TEST_F(FinishingTest, KindTwoStrokeIsCutBackBehindTheLastKnittedNeedle) {
  // Pass 1 leaves its right end in AuxLeft of a row moving right; pass 2 fits the stroke.
  for (uint8_t kind : {0, 2}) {
    SCOPED_TRACE(kind);
    Start(20);
    // The row knits columns 3 to 8, inside the entry's 2 to 15.
    const uint16_t r = AddRow(StateKnit, '>', "...rrrrrr");
    const uint16_t e = AddEntry(r, 3, 2, 15);
    Entry(e).SetStartKind(kind);
    Entry(e).SetEndKind(kind);
    FitCarriers(lib);
    // Kind 2 expects one past the last knitted needle (8 + 1 = 9); kind 0 expects the right end of
    // 15 to be left alone.
    EXPECT_EQ(Entry(e).AuxLeft(), kind == 2 ? 9 : 15);
    EXPECT_EQ(Entry(e).LeftEnd(), 3);
    EXPECT_EQ(Entry(e).RightEnd(), 8);
    EXPECT_EQ(Entry(e).AuxRight(), 8);
    EXPECT_EQ(Info(r).RowState, StateKnitCarrier);
  }
}

TEST_F(FinishingTest, RackingShiftsTheEndsWhenTheBackBedKnits) {
  struct Case {
    uint8_t bed;
    int8_t racking;
    bool front, back;
    char direction;  // '>' shows the right end after pass 1 in AuxLeft, '<' the left end
    int16_t aux;
    int8_t racking_after;
  };
  // Worked values from ends 10 and 30: racking 2 shifts the left end to 10 - 2 = 8, and racking -3
  // shifts the right end to 30 + 3 = 33.
  const Case cases[] = {
      {1, 2, true, true, '<', 8, 2},     // both beds: left end -2
      {1, 2, true, true, '>', 30, 2},    // both beds: right end unchanged
      {1, 2, false, true, '>', 28, 2},   // back only: right end -2
      {1, 2, false, true, '<', 8, 2},
      {1, -3, true, true, '<', 10, -3},  // racked left, both beds: left end unchanged
      {1, -3, true, true, '>', 33, -3},  // right end +3
      {1, -3, false, true, '<', 13, -3},
      {1, 2, true, false, '<', 10, 2},   // back bed idle: no shift
      {0, 2, true, true, '<', 10, -2},   // front bed racks: no shift, racking negated
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int{k.bed} << " " << int{k.racking} << " " << k.front
                                    << k.back << k.direction);
    Start(60, k.bed);
    const uint16_t r = AddRow(StateKnit, k.direction, std::string(40, 'r'));
    // Racking and which beds knit are set on the first row record in lib.stores.Rows, not on the
    // model row info.
    RowRecordView row(lib.stores.Rows.Get(1));
    row.SetRacking(k.racking);
    row.SetImageMark(0, k.front ? 1 : 0);
    row.SetImageMark(1, k.back ? 1 : 0);
    const uint16_t e = AddEntry(r, 3, 10, 30);
    FitCarriers(lib);
    EXPECT_EQ(Entry(e).AuxLeft(), k.aux);
    EXPECT_EQ(Info(r).Racking, k.racking_after);
  }
}

TEST_F(FinishingTest, FloatTakesItsEndFromThePreviousUse) {
  Start(80);
  std::string knit(41, 'r');
  std::fill(knit.begin(), knit.begin() + 10, '.');
  // Row 1 and row 2 use the same slot, 3, so row 2's entry is a float whose right end the test
  // expects from row 1's last knitted needle: 40 + 1 = 41.
  const uint16_t r1 = AddRow(StateKnit, '<', knit);  // knits 10 .. 40
  const uint16_t e1 = AddEntry(r1, 3, 10, 40);
  const uint16_t r2 = AddRow(StateEmpty, '<', "");
  const uint16_t e2 = AddEntry(r2, 3, 5, 60);
  const uint16_t r3 = AddRow(StateKnit, '>', "..r");   // no carrier
  const uint16_t r4 = AddRow(StateTransfer, '>', "..s");
  SetRange(3, 70);
  FitCarriers(lib);
  EXPECT_EQ(Entry(e2).LeftEnd(), 5);
  EXPECT_EQ(Entry(e2).RightEnd(), 41);
  EXPECT_EQ(Entry(e1).LeftEnd(), 10);
  EXPECT_EQ(Entry(e1).RightEnd(), 40);
  EXPECT_EQ(Info(r1).RowState, StateKnitCarrier);
  EXPECT_EQ(Info(r2).RowState, StateCarrierOnly);
  EXPECT_EQ(Info(r3).RowState, StateKnit);
  // Row 3 knits but has no carrier entry, so it keeps StateKnit while its symbol changes.
  EXPECT_EQ(Needle(kModelSymbolPlane, r3, 2), 32);  // 'r' knitted without feeder shows '7'
  EXPECT_EQ(Needle(kModelSymbolPlane, r4, 2), 18);  // a transfer keeps its symbol
  // Range marks: columns 0 .. UsedMin - 2 and UsedMax + 1 .. N - 1.
  EXPECT_EQ(Needle(kModelRangePlane, r1, 1), 24);
  EXPECT_EQ(Needle(kModelRangePlane, r1, 2), kNeedleDefault);
  EXPECT_EQ(Needle(kModelRangePlane, r1, 70), kNeedleDefault);
  EXPECT_EQ(Needle(kModelRangePlane, r1, 71), 24);
  std::vector<Progress> expected;
  // One callback per row, mode 1, total 4, positions 1 to 4.
  for (uint16_t k = 1; k <= 4; ++k) expected.push_back(Progress{1, 4, k});
  EXPECT_EQ(progress, expected);
}

TEST_F(FinishingTest, FloatLooksThroughEveryRowSinceThePreviousUse) {
  // As above, but a knitting row without carrier between the two uses knits further right: the
  // float's end follows the rightmost knitting of all the rows in between.
  Start(80);
  std::string knit(41, 'r');
  std::fill(knit.begin(), knit.begin() + 10, '.');
  const uint16_t r1 = AddRow(StateKnit, '<', knit);  // knits 10 .. 40
  AddEntry(r1, 3, 10, 40);
  // The row between the two uses knits column 50, so the expected end moves from 41 to 50 + 1 =
  // 51.
  AddRow(StateKnit, '>', std::string(50, '.') + "r");  // knits 50 only
  const uint16_t r3 = AddRow(StateEmpty, '<', "");
  const uint16_t e3 = AddEntry(r3, 3, 5, 60);
  SetRange(3, 70);
  FitCarriers(lib);
  EXPECT_EQ(Entry(e3).LeftEnd(), 5);
  EXPECT_EQ(Entry(e3).RightEnd(), 51);
}

TEST_F(FinishingTest, FloatReachesIntoTheNextUse) {
  Start(80);
  // The entry in row 1 is followed by the same slot 5 in row 2, which knits 30 to 59.
  const uint16_t r1 = AddRow(StateEmpty, '>', "");
  const uint16_t e1 = AddEntry(r1, 5, 10, 20);
  std::string knit(60, 'r');
  std::fill(knit.begin(), knit.begin() + 30, '.');
  const uint16_t r2 = AddRow(StateKnit, '>', knit);  // knits 30 .. 59
  const uint16_t e2 = AddEntry(r2, 5, 25, 59);
  FitCarriers(lib);
  // Item 4, moving right: lim = min(59, 20) = 20; no knitting in 10 .. 20 of row 2.
  EXPECT_EQ(Entry(e1).LeftEnd(), 19);
  EXPECT_EQ(Entry(e1).RightEnd(), 20);
  // The next use then fits to its knitting when its row comes up.
  EXPECT_EQ(Entry(e2).LeftEnd(), 30);
  EXPECT_EQ(Entry(e2).RightEnd(), 59);
}

TEST_F(FinishingTest, FarEndsAndAnUnsetRangeStayInsideTheRow) {
  // UsedMin above UsedMax makes an unset range. Rackings of ±100 and ends near the int16 limits
  // test that every step keeps ends ordered and inside the row.
  Start(30, 1, 5);
  lib.job.Model.UsedMin = 65535;
  lib.job.Model.UsedMax = 0;
  const uint16_t r = AddRow(StateTransfer, '<', "", 100);
  const uint16_t e1 = AddEntry(r, 2, -32000, 32000);
  const uint16_t r2 = AddRow(StateKnit, '<', "rrr", -100);
  const uint16_t e2 = AddEntry(r2, 2, 30000, -30000);
  FitCarriers(lib);
  SplitCarrierRows(lib);
  RemoveEmptyRows(lib);
  // Set before MarkLastUses so that the step has a clamp to act after.
  lib.job.Sim.ClampSeen = 1;
  MarkLastUses(lib);
  MergeCarrierMoves(lib);
  ClearLeftCell7(lib);
  MergeTransferRows(lib);
  SnapCarriers(lib);
  WriteControlCells(lib);
  // Either two or three rows are accepted, since the chain may insert a return row.
  EXPECT_GE(lib.job.Model.ModelRowCount, 2);
  EXPECT_LE(lib.job.Model.ModelRowCount, 3);
  EXPECT_LE(Entry(e1).LeftEnd(), Entry(e1).RightEnd());
  EXPECT_LE(Entry(e2).LeftEnd(), Entry(e2).RightEnd());
  for (int c = 0; c < 30; ++c) EXPECT_EQ(Needle(kModelRangePlane, 1, c), kNeedleDefault);
}

// ---- row consolidation ------------------------------------------------------------------

TEST_F(FinishingTest, CarrierOnlyRowIsSplitInEntryOrder) {
  Start(10);
  // One carrier-only row with three entries, slots 5, 6 and 7, followed by a knitting row; the
  // expected result is one row per entry.
  const uint16_t r1 = AddRow(StateCarrierOnly, '>', "r.r");
  const uint16_t first = AddEntry(r1, 5, 0, 9);
  AddEntry(r1, 6, 0, 9);
  const uint16_t last = AddEntry(r1, 7, 0, 9);
  ModelRowInfo info = Info(r1);
  info.Comb = 1;
  info.Clamps = {'O', ' ', 'C', ' '};
  info.Cutter = 2;
  StoreModelRowInfo(lib, r1, info);
  // Index 3 lies in the left control cells, so the new rows must copy it with the row.
  Cells(kModelSymbolPlane, r1)[3] = 77;  // a control cell that the new rows copy
  Cells(kModelCarrierPlane, r1)[kControlCells] = 5;
  const uint16_t r2 = AddRow(StateKnit, '<', "..rr");
  SplitCarrierRows(lib);
  ASSERT_EQ(lib.job.Model.ModelRowCount, 4);
  // The original row keeps only the first entry, together with its comb, clamps and cutter; the
  // new rows get these cleared.
  EXPECT_EQ(Info(1).FirstCarrier, first);
  EXPECT_EQ(Info(1).LastCarrier, first);
  EXPECT_EQ(Info(1).Comb, 1);
  for (uint16_t r = 2; r <= 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Info(r).RowState, StateCarrierOnly);
    EXPECT_EQ(Info(r).FirstCarrier, first + r - 1);
    EXPECT_EQ(Info(r).LastCarrier, first + r - 1);
    EXPECT_EQ(Info(r).Comb, 0);
    EXPECT_EQ(Info(r).Cutter, 0);
    EXPECT_EQ(Info(r).Clamps[0], ' ');
    EXPECT_EQ(Info(r).Clamps[2], ' ');
    EXPECT_EQ(Info(r).Direction, '>');
    EXPECT_EQ(SymbolText(r), "..........");
    EXPECT_EQ(Cells(kModelSymbolPlane, r)[3], 77);
    EXPECT_EQ(Needle(kModelCarrierPlane, r, 0), kNoCarrier);
  }
  EXPECT_EQ(Info(3).LastCarrier, last);
  // The knitting row moves from 2 to 4, behind the two inserted rows.
  EXPECT_EQ(Info(4).RowState, StateKnit);
  EXPECT_EQ(SymbolText(4), "..rr......");
  (void)r2;
}

TEST_F(FinishingTest, RemovedRowsPassTheirEventsOn) {
  Start(6);
  // Rows 1, 3 and 4 are empty and are expected to go, leaving the 'r' row and the transfer row.
  const uint16_t r1 = AddRow(StateEmpty, '>', "");
  ModelRowInfo first = Info(r1);
  first.Comb = 1;
  first.Cutter = 1;
  StoreModelRowInfo(lib, r1, first);
  AddRow(StateKnit, '>', "r");
  const uint16_t r3 = AddRow(StateEmpty, '<', "");
  ModelRowInfo info = Info(r3);
  info.Comb = 1;
  info.Clamps = {' ', 'O', ' ', ' '};
  info.Cutter = 2;
  StoreModelRowInfo(lib, r3, info);
  AddRow(StateEmpty, '<', "");
  AddRow(StateTransfer, '<', ".s");
  RemoveEmptyRows(lib);
  ASSERT_EQ(lib.job.Model.ModelRowCount, 2);
  EXPECT_EQ(SymbolText(1), "r.....");
  EXPECT_EQ(Info(1).Comb, 1);
  // Row 3's cutter 2 is not combined with row 1's cutter 1 (which would give 3), since the removed
  // first row has no row before it to pass its events to.
  EXPECT_EQ(Info(1).Cutter, 2);  // the first row's events went with it
  EXPECT_EQ(Info(1).Clamps[1], 'O');
  EXPECT_EQ(Info(1).Clamps[0], ' ');
  EXPECT_EQ(SymbolText(2), ".s....");
  EXPECT_EQ(Info(2).RowState, StateTransfer);
  // (count, count - b) with the count falling as rows go.
  const std::vector<Progress> expected = {{1, 5, 0}, {1, 5, 1}, {1, 4, 1}, {1, 3, 1}, {1, 3, 2}};
  EXPECT_EQ(progress, expected);
}

TEST_F(FinishingTest, TransferRowsMergeOnlyWithoutClash) {
  Start(8);
  // Rows 1 and 2 share no column ('s' at 2, 'r' at 5), so they are expected to merge. Rows 3 and 4
  // both use column 2, so they stay apart.
  AddRow(StateTransfer, '>', "..s");
  AddRow(StateKnit, '>', ".....r");
  AddRow(StateTransfer, '<', "..s");
  AddRow(StateKnit, '<', "..r");
  MergeTransferRows(lib);
  EXPECT_EQ(SymbolText(1), "..s..r..");
  EXPECT_EQ(Info(1).RowState, StateMerged);
  EXPECT_EQ(Info(2).RowState, StateEmpty);
  EXPECT_EQ(Info(3).RowState, StateTransfer);
  EXPECT_EQ(Info(4).RowState, StateKnit);
  EXPECT_EQ(SymbolText(3), "..s.....");
}

TEST_F(FinishingTest, StrokesSnapToTheUsedRangeWithTheirDensities) {
  Start(200);
  // Used range 20 to 180. Ends of 22 and 177 lie near its edges and are expected to snap onto 20
  // and 180.
  SetRange(20, 180);
  const uint16_t r = AddRow(StateKnitCarrier, '>', "");
  const uint16_t e = AddEntry(r, 1, 22, 150);
  const uint16_t e2 = AddEntry(r, 2, 100, 177);
  uint8_t* density = Cells(kModelDensityPlane, r) + kControlCells;
  // Each column's density is its column modulo 7, so a copied value shows where it came from: 22 %
  // 7 = 1 on columns 20 and 21, and 177 % 7 = 2 on columns 178 to 180.
  for (int c = 0; c < 200; ++c) density[c] = static_cast<uint8_t>(c % 7);
  SnapCarriers(lib);
  EXPECT_EQ(Entry(e).LeftEnd(), 20);
  EXPECT_EQ(Entry(e).RightEnd(), 150);
  EXPECT_EQ(density[20], 22 % 7);
  EXPECT_EQ(density[21], 22 % 7);
  EXPECT_EQ(density[19], 19 % 7);
  EXPECT_EQ(Entry(e2).RightEnd(), 180);
  for (int c = 178; c <= 180; ++c) EXPECT_EQ(density[c], 177 % 7);
  EXPECT_EQ(density[181], 181 % 7);
}

TEST_F(FinishingTest, LastUsesAreMarkedOnlyAfterAClamp) {
  for (uint8_t clamp : {0, 1}) {
    Start(10);
    const uint16_t r1 = AddRow(StateKnitCarrier, '>', "r");
    // Slot 1 is used again in row 2, slot 2 is not, so only b is expected to get flag 2.
    const uint16_t a = AddEntry(r1, 1, 0, 5);
    const uint16_t b = AddEntry(r1, 2, 0, 5);
    const uint16_t r2 = AddRow(StateCarrierOnly, '<', "");
    const uint16_t c = AddEntry(r2, 1, 0, 5);
    lib.job.Sim.ClampSeen = clamp;
    // MarkLastUses runs only when a clamp was seen, the same gating the chain uses.
    if (lib.job.Sim.ClampSeen) MarkLastUses(lib);
    EXPECT_EQ(Entry(a).EntryFlags(), 0);
    EXPECT_EQ(Entry(b).EntryFlags(), clamp ? 2 : 0);
    EXPECT_EQ(Entry(c).EntryFlags(), 0);  // the last row is not examined
  }
}

// The rows go and come as they would one by one through InsertModelRow and DeleteModelRow.
TEST_F(FinishingTest, BatchedRowChangesMatchRowByRowChanges) {
  // A fixed seed keeps the twenty random rounds the same on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    Start(12);
    const int rows = 1 + static_cast<int>(random() % 30);
    for (int r = 0; r < rows; ++r) {
      const uint8_t states[] = {StateEmpty, StateCarrierOnly, StateKnitCarrier, StateKnit};
      const uint16_t row = AddRow(states[random() % 4], random() % 2 ? '<' : '>',
                                  std::string(random() % 12, 'r'));
      const int carriers = static_cast<int>(random() % 4);
      for (int k = 0; k < carriers; ++k) AddEntry(row, static_cast<uint8_t>(1 + random() % 5), 0, 3);
      ModelRowInfo info = Info(row);
      info.Comb = random() % 3 == 0;
      info.Cutter = static_cast<uint8_t>(random() % 4);
      info.Clamps[random() % 4] = random() % 2 ? 'O' : 'C';
      StoreModelRowInfo(lib, row, info);
      Cells(kModelDensityPlane, row)[kControlCells + random() % 12] = static_cast<uint8_t>(random());
    }
    // Reference: the steps done literally, row by row, on a copy of the image.
    Library reference;
    // Copies the job, every model plane (width first, then each row) and every row info record, so
    // the reference starts from the same bytes.
    auto copy_image = [&](Library& from, Library& to) {
      to.job = from.job;
      for (int plane : kModelPlaneNumbers) {
        ModelPlane(to, plane).SetWidth(ModelPlane(from, plane).ElementSize);
        for (uint16_t r = 1; r <= from.job.Model.ModelRowCount; ++r) {
          ModelPlane(to, plane).Put(r, ModelPlane(from, plane).Get(r));
        }
      }
      for (uint16_t r = 1; r <= from.job.Model.ModelRowCount; ++r) {
        to.stores.ModelRowInfos.Put(r, from.stores.ModelRowInfos.Get(r));
      }
    };
    copy_image(lib, reference);
    // Rows are walked from last to first, so rows inserted after b never shift a row still to be
    // visited.
    for (uint32_t b = reference.job.Model.ModelRowCount; b >= 1; --b) {
      ModelRowInfo info = LoadModelRowInfo(reference, static_cast<uint16_t>(b));
      if (info.RowState != StateCarrierOnly || info.FirstCarrier == 0 ||
          info.FirstCarrier == info.LastCarrier) {
        continue;
      }
      // Each new row goes in at b + 1, so inserting from the last entry down leaves the new rows
      // in entry order.
      for (uint32_t e = info.LastCarrier; e >= info.FirstCarrier + 1u; --e) {
        const uint16_t at = static_cast<uint16_t>(b + 1);
        InsertModelRow(reference, at);
        uint8_t* symbols = ModelPlane(reference, kModelSymbolPlane).Get(at);
        std::memcpy(symbols, ModelPlane(reference, kModelSymbolPlane).Get(static_cast<uint16_t>(b)),
                    ModelPlane(reference, kModelSymbolPlane).ElementSize);
        // 12 is the needle count given to Start.
        std::memset(symbols + kControlCells, kEmptySymbol, 12);
        ModelRowInfo extra = info;
        extra.RowState = StateCarrierOnly;
        extra.FirstCarrier = extra.LastCarrier = static_cast<uint16_t>(e);
        extra.Comb = 0;
        extra.Clamps = {' ', ' ', ' ', ' '};
        extra.Cutter = 0;
        StoreModelRowInfo(reference, at, extra);
      }
      info.LastCarrier = info.FirstCarrier;
      StoreModelRowInfo(reference, static_cast<uint16_t>(b), info);
    }
    // An empty row passes its events to the row before it: comb by OR, any non-blank clamp
    // overwrites, cutter by bitwise OR. Row 1 has no row before it and passes nothing.
    for (uint32_t b = reference.job.Model.ModelRowCount; b >= 1; --b) {
      const ModelRowInfo info = LoadModelRowInfo(reference, static_cast<uint16_t>(b));
      if (info.RowState != StateEmpty) continue;
      if (b > 1) {
        ModelRowInfo before = LoadModelRowInfo(reference, static_cast<uint16_t>(b - 1));
        before.Comb = before.Comb || info.Comb;
        for (int k = 0; k < 4; ++k) {
          if (info.Clamps[k] != ' ') before.Clamps[k] = info.Clamps[k];
        }
        before.Cutter |= info.Cutter;
        StoreModelRowInfo(reference, static_cast<uint16_t>(b - 1), before);
      }
      DeleteModelRow(reference, static_cast<uint16_t>(b));
    }

    SplitCarrierRows(lib);
    RemoveEmptyRows(lib);
    // Every plane and every row info record must match byte for byte.
    ASSERT_EQ(lib.job.Model.ModelRowCount, reference.job.Model.ModelRowCount);
    for (uint16_t r = 1; r <= lib.job.Model.ModelRowCount; ++r) {
      for (int plane : kModelPlaneNumbers) {
        ASSERT_EQ(0, std::memcmp(Cells(plane, r), ModelPlane(reference, plane).Get(r),
                                 ModelPlane(lib, plane).ElementSize))
            << "round " << round << " row " << r << " plane " << plane;
      }
      ASSERT_EQ(0, std::memcmp(lib.stores.ModelRowInfos.Get(r), reference.stores.ModelRowInfos.Get(r),
                               ModelRowInfo::kSize))
          << "round " << round << " row " << r;
    }
  }
}

// ---- carrier move merging ---------------------------------------------------------------

TEST_F(FinishingTest, StrokeIsFoldedIntoThePreviousStrokeOnlyOverFreeRows) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    Start(100);
    // Slot 3 strokes 10 to 20 in row 1 and 30 to 50 in row 3, both moving right. The row between
    // only blocks the fold when it has 's' at 40, inside that span; the 's' at 80 lies outside it.
    const uint16_t r1 = AddRow(StateKnitCarrier, '>', std::string(21, 'r'));
    const uint16_t ep = AddEntry(r1, 3, 10, 20);
    std::string between(81, '.');
    between[80] = 's';
    if (blocked) between[40] = 's';
    AddRow(StateTransfer, '>', between);
    std::string later(51, 'r');
    std::fill(later.begin(), later.begin() + 30, '.');
    const uint16_t r3 = AddRow(StateKnitCarrier, '>', later);
    const uint16_t e = AddEntry(r3, 3, 30, 50);
    Entry(e).SetEntryFlags(4);
    ModelRowInfo info = Info(r3);
    info.Comb = 1;
    info.Clamps = {'C', ' ', ' ', ' '};
    StoreModelRowInfo(lib, r3, info);
    MergeCarrierMoves(lib);
    if (!blocked) {
      // The folded stroke takes row 3's right end, 50, and its flags, 4; row 3 is emptied and its
      // knitting, here column 45, moves into row 1.
      EXPECT_EQ(Entry(ep).RightEnd(), 50);
      EXPECT_EQ(Entry(ep).EntryFlags(), 4);
      EXPECT_EQ(Info(r3).RowState, StateEmpty);
      EXPECT_EQ(SymbolText(r3), std::string(100, '.'));
      EXPECT_EQ(Needle(kModelSymbolPlane, r1, 45), 17);
      EXPECT_EQ(Info(r1).Comb, 1);       // the comb goes to the nearest row with carriers
      EXPECT_EQ(Info(2).Comb, 0);
      EXPECT_EQ(Info(2).Clamps[0], 'C');  // the clamps to the row just before
      EXPECT_EQ(Info(r3).Clamps[0], ' ');
    } else {
      // Blocked, both strokes and row 3's knitting stay as they were.
      EXPECT_EQ(Entry(ep).RightEnd(), 20);
      EXPECT_EQ(Info(r3).RowState, StateKnitCarrier);
      EXPECT_EQ(Needle(kModelSymbolPlane, r3, 45), 17);
      EXPECT_EQ(Info(r3).Comb, 1);
    }
  }
}

TEST_F(FinishingTest, PreviousRowWithTwoCarriersReceivesNoFold) {
  Start(100);
  // Row 1 holds two entries, slots 3 and 4, which is expected to stop the fold.
  const uint16_t r1 = AddRow(StateKnitCarrier, '>', std::string(21, 'r'));
  const uint16_t ep = AddEntry(r1, 3, 10, 20);
  AddEntry(r1, 4, 10, 20);
  std::string later(51, 'r');
  std::fill(later.begin(), later.begin() + 30, '.');
  const uint16_t r2 = AddRow(StateKnitCarrier, '>', later);
  AddEntry(r2, 3, 30, 50);
  MergeCarrierMoves(lib);
  EXPECT_EQ(Entry(ep).RightEnd(), 20);
  EXPECT_EQ(Info(r2).RowState, StateKnitCarrier);
}

TEST_F(FinishingTest, CarrierOnlyMoveIsDroppedWithinOneRepeatSection) {
  for (bool other_section : {false, true}) {
    SCOPED_TRACE(other_section);
    Start(100);
    // Slot 4 moves carrier-only in row 1 and is used next in row 2. Different repeat marks, 8 and
    // 9, put the two rows in separate sections.
    const uint16_t r1 = AddRow(StateCarrierOnly, '<', "");
    const uint16_t e = AddEntry(r1, 4, 30, 40);
    const uint16_t r2 = AddRow(StateKnitCarrier, '>', std::string(51, 'r'));
    const uint16_t en = AddEntry(r2, 4, 10, 50);
    Entry(en).SetEntryFlags(1);
    if (other_section) {
      ModelRowInfo a = Info(r1), b = Info(r2);
      a.RepeatMark = 8;
      b.RepeatMark = 9;
      StoreModelRowInfo(lib, r1, a);
      StoreModelRowInfo(lib, r2, b);
    }
    MergeCarrierMoves(lib);
    // Within one section, row 1 is expected to be emptied and its entry to take the next use's
    // flags, 1.
    EXPECT_EQ(Info(r1).RowState, other_section ? StateCarrierOnly : StateEmpty);
    EXPECT_EQ(Entry(e).EntryFlags(), other_section ? 0 : 1);
    // Progress of the three passes: (4, 0), then (4, 1), then (4, 0).
    const std::vector<Progress> expected = {{1, 4, 0}, {1, 4, 1}, {1, 4, 0}};
    EXPECT_EQ(progress, expected);
    progress.clear();
  }
}

// ---- control cells ----------------------------------------------------------------------

TEST_F(FinishingTest, ReturnStrokeIsInsertedBeforeASecondStrokeTheSameWay) {
  Start(100);
  // Slot 4 strokes right in both rows, so a left-going return row is expected between them. Its
  // entry is number 3: it stands at 30, where the first stroke ended, uses the second stroke's
  // rail 2, and takes end kinds 1 and 2 from the two strokes.
  const uint16_t r1 = AddRow(StateKnitCarrier, '>', std::string(31, 'r'));
  const uint16_t e1 = AddEntry(r1, 4, 10, 30);
  Entry(e1).SetEndKind(1);
  const uint16_t r2 = AddRow(StateKnitCarrier, '>', std::string(81, 'r'), -3);
  const uint16_t e2 = AddEntry(r2, 4, 50, 80, 2);
  Entry(e2).SetStartKind(2);
  Entry(e2).SetEntryFlags(1 | 4);
  ModelRowInfo info = Info(r2);
  info.Cutter = 3;
  info.Clamps = {'O', ' ', 'C', ' '};
  info.SpeedSlot = 2;
  StoreModelRowInfo(lib, r2, info);
  WriteControlCells(lib);

  ASSERT_EQ(lib.job.Model.ModelRowCount, 3);
  ASSERT_EQ(lib.job.Sim.CarrierInfoCount, 3);
  // The inserted return row is now row 2 and the old second row is row 3.
  const ModelRowInfo back = Info(2);
  EXPECT_EQ(back.Direction, '<');
  EXPECT_EQ(back.RowState, StateCarrierOnly);
  EXPECT_EQ(back.FirstCarrier, 3);
  EXPECT_EQ(back.LastCarrier, 3);
  CarrierEntryView stroke = Entry(3);
  EXPECT_EQ(stroke.Slot(), 4);
  EXPECT_EQ(stroke.Rail(), 2);
  EXPECT_EQ(stroke.LeftEnd(), 30);
  EXPECT_EQ(stroke.RightEnd(), 30);
  EXPECT_EQ(stroke.AuxLeft(), 30);
  EXPECT_EQ(stroke.StartKind(), 1);
  EXPECT_EQ(stroke.EndKind(), 2);
  EXPECT_EQ(stroke.EntryFlags(), 0);
  // The return stroke: empty needles, the later row's control cells, its own marks.
  EXPECT_EQ(SymbolText(2), std::string(100, '.'));
  EXPECT_EQ(Cells(kModelSymbolPlane, 2)[19], 2);
  // Left cells are written before the insertion and copied with the row, not written anew.
  EXPECT_EQ(Cells(kModelSymbolPlane, 2)[49], StateKnitCarrier);
  EXPECT_EQ(Cells(kModelSymbolPlane, 2)[23], 34);
  EXPECT_EQ(Cells(kModelSymbolPlane, 2)[24], 2);
  EXPECT_EQ(Right(kModelSymbolPlane, 2, 5), 1);
  EXPECT_EQ(Right(kModelSymbolPlane, 2, 6), 0);
  EXPECT_EQ(Right(kModelSymbolPlane, 2, 7), 40);
  EXPECT_EQ(Right(kModelSymbolPlane, 2, 8), 2);
  EXPECT_EQ(Right(kModelSymbolPlane, 2, 10), 0);
  EXPECT_EQ(Right(kModelSymbolPlane, 2, 21), 0);
  EXPECT_EQ(Needle(kModelCarrierPlane, 2, 30), 4);
  EXPECT_EQ(Needle(kModelCarrierPlane, 2, 31), kNoCarrier);
  EXPECT_EQ(Needle(kModelTrackPlane, 2, 30), 6);
  EXPECT_EQ(Cells(kModelTrackPlane, 2)[29], 34);
  EXPECT_EQ(Right(kModelDensityPlane, 2, 49), 0);
  // The later row, processed in full after it, sets its own markers again.
  EXPECT_EQ(Info(3).Direction, '>');
  EXPECT_EQ(Right(kModelSymbolPlane, 3, 10), 0);
  EXPECT_EQ(Needle(kModelCarrierPlane, 3, 50), 4);
  EXPECT_EQ(Needle(kModelCarrierPlane, 3, 49), kNoCarrier);
  EXPECT_EQ(Cells(kModelTrackPlane, 3)[30], 35);
  // Row 1: the first row's markers; no racking keeps 40.
  EXPECT_EQ(Right(kModelSymbolPlane, 1, 20), 0);
  EXPECT_EQ(Cells(kModelSymbolPlane, 1)[40], 6);
  EXPECT_EQ(Cells(kModelSymbolPlane, 2)[40], 21);
  EXPECT_EQ(Cells(kModelSymbolPlane, 1)[23], 40);
  EXPECT_EQ(Cells(kModelSymbolPlane, 1)[15], 0);
  // The count is read anew for every row: the insertion shows from row 3 on.
  const std::vector<Progress> expected = {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}};
  EXPECT_EQ(progress, expected);
}

TEST_F(FinishingTest, ArrangedRowsMoveWithTheirRecordsAndNewRowsStartAsCreated) {
  Start(10);
  // Each row's first cell in every plane, and its SpeedSlot, is tagged 'a' to 'd' so that moved
  // rows can be told apart.
  for (char d : {'a', 'b', 'c', 'd'}) {
    const uint16_t r = AddRow(StateKnit, '>', std::string(10, 'r'));
    for (int plane : kModelPlaneNumbers) Cells(plane, r)[0] = static_cast<uint8_t>(d);
    ModelRowInfo info = Info(r);
    info.SpeedSlot = static_cast<uint8_t>(d);
    StoreModelRowInfo(lib, r, info);
  }
  // Row 4 is dropped; a new row stands between rows 3 and 1.
  ArrangeRows(lib, {3, 0, 1, 2});
  // {3, 0, 1, 2} puts old row 3 first, a new row (0) second, then old rows 1 and 2; old row 4 is
  // left out.
  const char expected[] = {'c', 0, 'a', 'b'};
  for (uint16_t r = 1; r <= 4; ++r) {
    for (int plane : kModelPlaneNumbers) {
      EXPECT_EQ(Cells(plane, r)[0], static_cast<uint8_t>(expected[r - 1])) << r << " " << plane;
    }
    EXPECT_EQ(Info(r).SpeedSlot, static_cast<uint8_t>(expected[r - 1])) << r;
  }
  EXPECT_EQ(Cells(kModelSymbolPlane, 2)[kControlCells], 0);
  EXPECT_EQ(Info(2).RepeatMark, 40);  // a fresh record's default
  EXPECT_EQ(Info(2).RowState, 0);
  // The new row took the dropped row's element. Rows left out now stay behind the rows, in
  // their old order.
  ArrangeRows(lib, {1, 3});
  // From c, 0, a, b the order {1, 3} keeps c and a, then the rows left out follow in their old
  // order: the new row, then b.
  EXPECT_EQ(Cells(kModelSymbolPlane, 1)[0], 'c');
  EXPECT_EQ(Cells(kModelSymbolPlane, 2)[0], 'a');
  EXPECT_EQ(Cells(kModelSymbolPlane, 3)[0], 0);
  EXPECT_EQ(Cells(kModelSymbolPlane, 4)[0], 'b');
  EXPECT_EQ(Info(4).SpeedSlot, 'b');
}

TEST_F(FinishingTest, SplitMarksKeepAnEndMarkerWithTheRowThatMovedUp) {
  Start(40);
  // Both strokes use slot 4 and move left, 30 down to 20 and then 10 down to 0, so a right-going
  // return row starting at 20 is expected between them.
  const uint16_t r1 = AddRow(StateKnitCarrier, '<', std::string(31, 'r'));
  AddEntry(r1, 4, 20, 30);
  const uint16_t r2 = AddRow(StateKnitCarrier, '<', std::string(11, 'r'));
  const uint16_t e2 = AddEntry(r2, 4, 0, 10);
  // Flag 2 on the second stroke is the end marker, which stays with that row.
  Entry(e2).SetEntryFlags(2);
  WriteControlCells(lib);
  ASSERT_EQ(lib.job.Model.ModelRowCount, 3);
  EXPECT_EQ(Info(2).Direction, '>');
  EXPECT_EQ(Entry(3).LeftEnd(), 20);
  // The inserted row 2 holds 40 in right control cell 10 and row 3, the old second row, holds 2.
  EXPECT_EQ(Right(kModelSymbolPlane, 2, 10), 40);
  EXPECT_EQ(Right(kModelSymbolPlane, 3, 10), 2);
}

// The step-local copies must leave the stores exactly as reading and writing the stores
// directly would, rows and entries outside the copies (0 and past the end) included.
TEST_F(FinishingTest, StepCopiesLeaveTheStoresAsDirectAccessWould) {
  struct Snapshot {
    std::vector<std::vector<uint8_t>> rows, entries;
    uint16_t row_count = 0, entry_count = 0;
  };
  // The same seed gives the same rows and the same operations in both runs, so only the access
  // path differs.
  auto run = [&](bool through_copies, uint32_t seed) {
    DllSpeicherFrei(lib);  // nothing left over from the run before
    Start(8);
    std::mt19937 random(seed);
    const int rows = 1 + static_cast<int>(random() % 12);
    for (int r = 0; r < rows; ++r) {
      const uint16_t row = AddRow(StateKnitCarrier, '>', "rr");
      AddEntry(row, static_cast<uint8_t>(1 + random() % 4), 0, 3);
    }
    StepCopies copies(lib);
    for (int op = 0; op < 60; ++op) {
      // Row and entry numbers range from 0 to rows + 2, reaching row 0 and two past the last row.
      const uint32_t row = random() % (static_cast<uint32_t>(rows) + 3);
      const uint32_t entry = random() % (static_cast<uint32_t>(rows) + 3);
      const uint8_t value = static_cast<uint8_t>(random());
      if (random() % 2 == 0) {
        ModelRowInfo info = through_copies ? copies.Info(row) : Info(static_cast<uint16_t>(row));
        info.Cutter = static_cast<uint8_t>(info.Cutter + value);
        info.RowState = value % 6;
        if (through_copies) {
          copies.Store(row, info);
        } else {
          StoreModelRowInfo(lib, static_cast<uint16_t>(row), info);
        }
      } else {
        CarrierEntryView e = through_copies ? copies.Entry(entry)
                                            : CarrierEntryAt(lib, static_cast<uint16_t>(entry));
        e.SetRightEnd(static_cast<int16_t>(e.RightEnd() + value));
        e.SetEntryFlags(static_cast<uint8_t>(e.EntryFlags() ^ value));
      }
    }
    // Changes made through the copies reach the stores only here.
    if (through_copies) copies.WriteBack();
    Snapshot shot;
    // The counts are taken from the stores themselves, so records added past the end in either run
    // show up in the comparison.
    shot.row_count = lib.stores.ModelRowInfos.Count;
    shot.entry_count = lib.stores.CarrierInfos.Count;
    for (uint16_t r = 1; r <= shot.row_count; ++r) {
      const uint8_t* bytes = lib.stores.ModelRowInfos.Get(r);
      shot.rows.emplace_back(bytes, bytes + ModelRowInfo::kSize);
    }
    for (uint16_t i = 1; i <= shot.entry_count; ++i) {
      const uint8_t* bytes = lib.stores.CarrierInfos.Get(i);
      shot.entries.emplace_back(bytes, bytes + CarrierEntryView::kSize);
    }
    return shot;
  };
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    const Snapshot direct = run(false, seed);
    const Snapshot copied = run(true, seed);
    EXPECT_EQ(copied.row_count, direct.row_count) << seed;
    EXPECT_EQ(copied.entry_count, direct.entry_count) << seed;
    EXPECT_EQ(copied.rows, direct.rows) << seed;
    EXPECT_EQ(copied.entries, direct.entries) << seed;
  }
}

}  // namespace
}  // namespace corvalin
