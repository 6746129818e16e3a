/*
 * Tests of the model image, driven through the SimTest fixture's row intake. Each test starts a
 * job with StartModel, feeds rows with Knit or the intake calls, and closes with Finish. Finish is
 * needed because each intake row hands only the row before it to the image. The tests then read
 * plane cells, row info records and the job's model state. The cases cover the row limit, the pair
 * table, transfers without a receiver, speed and take-down slots, repeat marks, density sets,
 * clamp delays, and the shifts made by insert and delete.
 */
#include "model/model_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/model_records.h"
#include "support/fake_memory.h"
#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

// Rows go in through the row intake; each AddNeueZeile hands the row before it to the image.
class ModelImageTest : public SimTest {
 protected:
  // Each test calls this before knitting; it turns the image on and the simulation off for a job
  // of `needles` needles.
  void StartModel(uint16_t needles) {
    Start(needles, [](InitSettings& s) {
      s.ModelImageOn = 1;
      s.SimulationOn = 0;
      s.TzValue = 100;  // speeds taken as given
    });
  }
  // Closes the image as P_DllInfoEnde does first.
  void Finish() { AddModelRow(lib); }

  // Plane gives the whole stored row, control cells included. Cell skips the leading control
  // cells, so column 0 is needle 0.
  uint8_t* Plane(int plane, uint16_t row) { return ModelPlane(lib, plane).Get(row); }
  uint8_t Cell(int plane, uint16_t row, int column) { return Plane(plane, row)[kControlCells + column]; }
  ModelRowInfo Info(uint16_t row) { return LoadModelRowInfo(lib, row); }
  // Each list entry ends in "\r\n", so every taken slot adds one counted line.
  static int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

// A full image takes no more rows, added or inserted, and says so once.
TEST_F(ModelImageTest, FullImageTakesNoRowAndTellsOnce) {
  StartModel(8);
  Knit(Row('>'), Blank(), Blank());
  // The count is set straight to the full mark, so AddModelRow and InsertModelRow both take their
  // early return. TellLimitOnce reports only the first of the two, and the message names knitting
  // row 1.
  lib.job.Model.ModelRowCount = 65535;
  AddModelRow(lib);
  InsertModelRow(lib, 3);
  EXPECT_EQ(lib.job.Model.ModelRowCount, 65535);
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Zeilenzahl voll, nicht mehr aufgenommen ab Strickzeile: 1"});
}

TEST_F(ModelImageTest, RowWithoutNeedleActionStaysEmpty) {
  StartModel(8);
  Knit(Row('>'), Blank(), Blank());
  Finish();
  ASSERT_EQ(lib.job.Model.ModelRowCount, 1);
  // No code in the row decides a state, so EnterSymbols leaves the StateEmpty that InsertModelRow
  // stored.
  EXPECT_EQ(Info(1).RowState, StateEmpty);
  for (int c = 0; c < 8; ++c) {
    // Blank codes are no-action codes, which EnterSymbols sorts to the none row, so each cell gets
    // the symbol of the (none, none) pair.
    EXPECT_EQ(Cell(kModelSymbolPlane, 1, c), kEmptySymbol);
    EXPECT_EQ(Cell(kModelCarrierPlane, 1, c), kNoCarrier);
    EXPECT_EQ(Cell(kModelTrackPlane, 1, c), kNoTrack);
    EXPECT_EQ(Cell(kModelRangePlane, 1, c), kNeedleDefault);
  }
  for (int plane : kModelPlaneNumbers) {
    // Index 49 is the last leading control cell and kControlCells + 8 the first trailing one in an
    // 8-needle row; InitPlaneRow fills both with 40.
    EXPECT_EQ(Plane(plane, 1)[0], 40);
    EXPECT_EQ(Plane(plane, 1)[49], 40);
    EXPECT_EQ(Plane(plane, 1)[kControlCells + 8], 40);
  }
  // InsertModelRow clears this density cell, which lies past the needles.
  EXPECT_EQ(Plane(kModelDensityPlane, 1)[kControlCells + 8 + 49], 0);
  // With no active needle, lowest stays kNoNeedleUsed and highest 0, so WidenUsedRange returns
  // before touching UsedMin and UsedMax.
  EXPECT_EQ(lib.job.Model.UsedMin, 65535);
  EXPECT_EQ(lib.job.Model.UsedMax, 0);
  EXPECT_EQ(Info(1).FirstNeedle, 65535);
}

TEST_F(ModelImageTest, SymbolsFollowThePairTable) {
  StartModel(7);
  // Pairs: (M,m) (m,M) (F,F) (.,f) (M,C) (G,S) (S,g).
  Knit(Row('<'), Codes("MmF.MGS"), Codes("mMFfCSg"));
  Finish();
  // Column 4 pairs with a code that no pair names, so its table entry is -1 and the cell keeps
  // kNeedleDefault from InitPlaneRow. Select codes count as knitting, so column 6, scanned last,
  // makes the state StateKnit.
  const int expected[] = {26, 6, 11, 41, kNeedleDefault, 34, 42};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(Cell(kModelSymbolPlane, 1, c), expected[c]) << c;
  const ModelRowInfo info = Info(1);
  EXPECT_EQ(info.RowState, StateKnit);
  EXPECT_EQ(info.Direction, '<');
  EXPECT_EQ(info.FirstNeedle, 0);
  EXPECT_EQ(info.LastNeedle, 6);
  EXPECT_EQ(lib.job.Model.UsedMin, 0);
  EXPECT_EQ(lib.job.Model.UsedMax, 6);
  EXPECT_EQ(lib.job.Model.ModelWidth, 7);
  // FirstColumn = UsedMin + kControlCells = 0 + 50.
  EXPECT_EQ(lib.job.Model.FirstColumn, 50);
  EXPECT_EQ(Record(1).ImageMark(0), 1);
  EXPECT_EQ(Record(1).ImageMark(1), 1);
}

TEST_F(ModelImageTest, TransferWithoutReceiverBecomesAKnit) {
  StartModel(6);
  const uint8_t t = 24;
  const uint8_t r = 25;
  std::vector<uint8_t> front = Blank();
  std::vector<uint8_t> back = Blank();
  front[1] = t;             // no receiver: becomes 'M', symbol 21 'v'
  front[3] = t;
  back[3] = r;              // received: stays a transfer, symbol 18 's'
  Knit(Row('>'), front, back);
  Finish();
  // With no racking, column 1 faces a blank back needle, so the transfer is rewritten to a knit in
  // FrontCodes before the symbols are entered.
  EXPECT_EQ(Cell(kModelSymbolPlane, 1, 1), 21);
  EXPECT_EQ(Cell(kModelSymbolPlane, 1, 3), 18);
  EXPECT_EQ(lib.job.Sim.FrontCodes[1], 'M');
  EXPECT_EQ(lib.job.Sim.FrontCodes[3], t);
  // Column 3 (a transfer) is scanned after column 1 (a knit) and decides the state.
  EXPECT_EQ(Info(1).RowState, StateTransfer);
  EXPECT_EQ(Record(1).ImageMark(0), 1);
  // The back bed holds only a receive, which counts as no action, so the back bed is idle and its
  // image mark is 0.
  EXPECT_EQ(Record(1).ImageMark(1), 0);
}

TEST_F(ModelImageTest, RackedTransferLooksAcrossTheRacking) {
  StartModel(6);  // the front bed racks
  RowHeader row = Row('>');
  row.Racking = 1;
  std::vector<uint8_t> front = Blank();
  std::vector<uint8_t> back = Blank();
  front[1] = 24;  // column 2 reads front index 1 and back index 2
  back[2] = 25;
  Knit(row, front, back);
  Finish();
  // Racking 1 on the front bed gives front_shift 1 and a scan from i = 1 to 4. At i = 2 the scan
  // pairs front[1] with back[2], a receive, so the transfer stays.
  EXPECT_EQ(lib.job.Sim.FrontCodes[1], 24);
  EXPECT_EQ(Info(1).RowState, StateTransfer);
}

TEST_F(ModelImageTest, OnlyTenSpeedsGetSlots) {
  StartModel(4);
  // Eleven distinct speeds meet ten slots. The eleventh finds neither a free nor a matching slot,
  // so ChooseSpeedSlot sets nothing.
  for (int k = 0; k < 11; ++k) {
    RowHeader row = Row(k % 2 ? '<' : '>');
    row.Speed = static_cast<uint16_t>(100 + k);
    Knit(row, Codes("M"), Blank());
  }
  Finish();
  EXPECT_EQ(lib.job.Model.SpeedSlots[9], 109);
  EXPECT_EQ(lib.job.Texts.SpeedTable[9], 109);
  EXPECT_EQ(Info(10).SpeedSlot, 9);
  EXPECT_EQ(Info(11).SpeedSlot, 0);  // unchanged from its cleared record
  // Ten entries on top of two lines the list already holds.
  EXPECT_EQ(CountLines(lib.job.Model.SpeedList), 2 + 10);
  EXPECT_NE(lib.job.Model.SpeedList.find(" Farbe[j]: 109\r\n"), std::string::npos);
}

TEST_F(ModelImageTest, RepeatedSpeedAndTakeDownReuseTheirSlots) {
  StartModel(4);
  FakeMemory unused;
  for (int k = 0; k < 3; ++k) {
    RowHeader row = Row('>');
    row.Speed = k == 1 ? 300 : 200;
    row.TakeDown = k == 1 ? "WA:060%" : "WA:050%";
    Knit(row, Codes("M"), Blank());
  }
  Finish();
  EXPECT_EQ(Info(1).SpeedSlot, 0);
  EXPECT_EQ(Info(2).SpeedSlot, 1);
  // Row 3's speed of 200 matches slot 0, so the slot is reused and no line is added.
  EXPECT_EQ(Info(3).SpeedSlot, 0);
  EXPECT_EQ(Info(3).TakeDownSlot, 0);
  EXPECT_EQ(Info(2).TakeDownSlot, 1);
  // Only two distinct take-downs occur, so the third slot is never taken.
  EXPECT_EQ(lib.job.Model.TakeDownSlots[2], "Empty");
  EXPECT_NE(lib.job.Model.TakeDownList.find(" Farbe [b]: WA:060%\r\n"), std::string::npos);
}

TEST_F(ModelImageTest, TheTwentiethTakeDownFindsNoSlot) {
  StartModel(4);
  // Twenty distinct take-downs fill slots 0 to 18; the twentieth finds no slot and keeps the
  // cleared 0.
  for (int k = 0; k < 20; ++k) {
    RowHeader row = Row('>');
    row.TakeDown = "T" + std::to_string(k);
    Knit(row, Codes("M"), Blank());
  }
  Finish();
  EXPECT_EQ(Info(19).TakeDownSlot, 18);
  EXPECT_EQ(Info(20).TakeDownSlot, 0);
  EXPECT_EQ(lib.job.Model.TakeDownSlots[18], "T18");
  EXPECT_EQ(CountLines(lib.job.Model.TakeDownList), 2 + 19);
}

TEST_F(ModelImageTest, RepeatMarksAlternateAndCarryAcrossJobs) {
  const uint8_t toggle = lib.job.Model.RepeatToggle;  // 9 after load
  ASSERT_EQ(toggle, 9);
  StartModel(4);
  RepeatStart repeat;
  repeat.Number = 1;
  BeginnWs(lib, repeat);
  Knit(Row('>'), Codes("M"), Blank());
  Knit(Row('<'), Codes("M"), Blank());
  EndeWs(lib);
  Knit(Row('>'), Codes("M"), Blank());
  repeat.Number = 2;
  BeginnWs(lib, repeat);
  Knit(Row('<'), Codes("M"), Blank());
  EndeWs(lib);
  Finish();
  // The first section start flips the toggle from 9 to 8, and both rows of the section carry it.
  EXPECT_EQ(Info(1).RepeatMark, 8);
  EXPECT_EQ(Info(2).RepeatMark, 8);
  // Row 3 lies outside any section, so RepeatNumber is 0 and the record keeps its cleared 40; the
  // second section flips the toggle back to 9.
  EXPECT_EQ(Info(3).RepeatMark, 40);
  EXPECT_EQ(Info(4).RepeatMark, 9);
  // Without families 1 to 3, EnterRepeatMarks skips RepeatValue, so it keeps its cleared 40.
  EXPECT_EQ(Info(4).RepeatValue, 40);  // no parameter set of families 1 to 3

  // The next job of the same library starts where the toggle stands (no release in between):
  // its first section gets 8 again after 9, and a record left from the last job starts clear.
  StartModel(4);
  Knit(Row('>'), Codes("M"), Blank());
  repeat.Number = 1;
  BeginnWs(lib, repeat);
  Knit(Row('<'), Codes("M"), Blank());
  Finish();
  // AddModelRow clears the leftover record 1 from the last job before use, so it reads 40 like a
  // fresh one.
  EXPECT_EQ(Info(1).RepeatMark, 40);
  EXPECT_EQ(Info(2).RepeatMark, 8);
}

TEST_F(ModelImageTest, DensitySetsWithoutPerNeedleValues) {
  StartModel(4);
  RowHeader row = Row('>');
  row.Densities[0] = {110, "N11"};
  row.Densities[2] = {120, ""};
  // Only the front knits, so the back settings never reach the working densities, and set 0 keeps
  // 0 for the back value.
  Knit(row, Codes("MM"), Blank());   // only the front knits: back settings unused
  row.Densities[0] = {115, "N11"};
  // Both 115 and set 0's 110 are nonzero and differ, so set 0 is incompatible. The empty set 1 is
  // chosen and takes 115, the name and the back's 120.
  Knit(row, Codes("M"), Codes("M")); // value differs from set 0: a new set
  Finish();
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(Cell(kModelDensityPlane, 1, c), 0);
    EXPECT_EQ(Cell(kModelDensityPlane, 2, c), 1);
  }
  EXPECT_EQ(lib.job.Model.DensitySets[0][0].Value, 110);
  EXPECT_EQ(lib.job.Model.DensitySets[0][0].Name, "N11");
  EXPECT_EQ(lib.job.Model.DensitySets[0][2].Value, 0);
  EXPECT_EQ(lib.job.Model.DensitySets[1][0].Value, 115);
  EXPECT_EQ(lib.job.Model.DensitySets[1][2].Value, 120);
  // Without per-needle values, EnterDensities fills the row with one set and never marks a change.
  EXPECT_EQ(Info(2).DensityChange, 0);
}

TEST_F(ModelImageTest, PerNeedleDensityChangeSplitsTheRow) {
  StartModel(6);
  RowHeader row = Row('>');
  row.Densities[0] = {100, ""};
  AddNeueZeile(lib, row);
  Selection sel;
  sel.Front = Codes("MMMMMM");
  sel.Back = Blank();
  AddSelektion(lib, sel);
  DynamicDensityRow dynamic;
  dynamic.Bed = 0;
  dynamic.Values = {5, 5, 5, 7, 7, 7};
  // On bed 0 the value goes from 5 to 7 at needle 3. That closes needles 0 to 2 as set 0, marks
  // the change and cell 47, and leaves needles 3 to 5 to the closing segment with set 1.
  AddFsDynamisch(lib, dynamic);
  Finish();
  const uint8_t expected[] = {0, 0, 0, 1, 1, 1};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(Cell(kModelDensityPlane, 1, c), expected[c]) << c;
  EXPECT_EQ(Info(1).DensityChange, 1);
  EXPECT_EQ(Plane(kModelDensityPlane, 1)[47], 3);
  EXPECT_EQ(lib.job.Model.DensitySets[0][0].Value, 5);
  EXPECT_EQ(lib.job.Model.DensitySets[1][0].Value, 7);
}

TEST_F(ModelImageTest, ClampWaitsForItsDirectionChanges) {
  StartModel(4);
  RowHeader row = Row('>');
  row.Clamps = {'C', 'O', 'C', 'O'};
  // A delay of 1 counts down only on a direction change. Row 2 keeps the direction, so row 3 is
  // the first row to receive the clamps, and Defined is cleared there.
  row.ClampDelay = 1;
  Knit(row, Codes("M"), Blank());
  Knit(Row('>'), Codes("M"), Blank());   // same direction: no count
  Knit(Row('<'), Codes("M"), Blank());   // changed: the delay runs out
  Knit(Row('>'), Codes("M"), Blank());
  Finish();
  const std::array<uint8_t, 4> blank = {' ', ' ', ' ', ' '};
  EXPECT_EQ(Info(1).Clamps, blank);
  EXPECT_EQ(Info(2).Clamps, blank);
  EXPECT_EQ(Info(3).Clamps, (std::array<uint8_t, 4>{'C', 'O', 'C', 'O'}));
  EXPECT_EQ(Info(4).Clamps, blank);
  EXPECT_EQ(lib.job.Model.ClampSetting.Defined, 0);
}

TEST_F(ModelImageTest, InsertAndDeleteShiftRowsOfEveryPlane) {
  StartModel(3);
  for (int k = 0; k < 3; ++k) {
    RowHeader row = Row('>');
    row.Speed = static_cast<uint16_t>(10 + k);
    Knit(row, Codes(k == 1 ? "M" : "F"), Blank());
  }
  Finish();
  ASSERT_EQ(lib.job.Model.ModelRowCount, 3);
  // Rows 2 and 3 move to 3 and 4 in every plane and in the info records, and row 2 is then
  // initialised as empty.
  InsertModelRow(lib, 2);
  EXPECT_EQ(lib.job.Model.ModelRowCount, 4);
  EXPECT_EQ(Info(2).RowState, StateEmpty);
  EXPECT_EQ(Cell(kModelSymbolPlane, 2, 0), kNeedleDefault);
  EXPECT_EQ(Cell(kModelCarrierPlane, 2, 0), kNoCarrier);
  EXPECT_EQ(Cell(kModelSymbolPlane, 3, 0), 21);  // the former row 2 ('M', idle back)
  // Speeds 10, 11 and 12 took slots 0, 1 and 2, and each slot moved with its record.
  EXPECT_EQ(Info(3).SpeedSlot, 1);
  // Planes shift down from row 3, and the info record of row 2 is deleted, so former rows 3 and 4
  // become 2 and 3.
  DeleteModelRow(lib, 2);
  EXPECT_EQ(lib.job.Model.ModelRowCount, 3);
  EXPECT_EQ(Cell(kModelSymbolPlane, 2, 0), 21);
  EXPECT_EQ(Info(2).SpeedSlot, 1);
  EXPECT_EQ(Info(3).SpeedSlot, 2);
  DeleteModelRow(lib, 3);  // the last row: only the count drops
  EXPECT_EQ(lib.job.Model.ModelRowCount, 2);
  DeleteModelRow(lib, 9);  // beyond the image: nothing
  EXPECT_EQ(lib.job.Model.ModelRowCount, 2);
}

}  // namespace
}  // namespace corvalin
