#include "sim/carriers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/queries.h"
#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

class CarrierTest : public SimTest {
 protected:
  // A job with one rail (three bar rows), kind 0 three columns wide, kinds 1 to 3 five wide and
  // a feed offset of 3.
  void StartWithRail(uint16_t needles, uint16_t margin, uint16_t rails = 1) {
    Start(needles, [&](InitSettings& s) {
      s.LeftMargin = margin;
      s.RailCount = rails;
      s.WidthKind0 = 3;
      s.WidthKinds123 = 5;
      s.FeedOffset = 3;
    });
  }

  static CarrierStroke Stroke(uint8_t rail, uint8_t slot, int16_t first, int16_t second,
                              uint8_t end_type = 0, uint8_t start_type = 0) {
    CarrierStroke s;
    s.Rail = rail;
    s.Slot = slot;
    s.FirstEnd = first;
    s.SecondEnd = second;
    s.StartKind = start_type;
    s.EndKind = end_type;
    s.EntryIndex = 65535;
    return s;
  }
  // Adds the stroke and returns it as it came back.
  CarrierStroke Ff(CarrierStroke s) {
    AddFf(lib, &s);
    return s;
  }
  CarrierEntryView Entry(uint16_t index) {
    return CarrierEntryView(lib.stores.CarrierInfos.Get(index));
  }
  CarrierStateView State(uint16_t row, uint8_t slot) {
    return CarrierStateView(lib.stores.CarrierStates.Get(row), slot);
  }
  uint8_t BarSymbol(uint16_t row, int c) { return lib.stores.BarSymbolPlane.Get(row)[c]; }
  uint8_t BarColour(uint16_t row, int c) { return lib.stores.BarColourPlane.Get(row)[c]; }
  uint8_t BarPath(uint16_t row, int c) { return lib.stores.BarPathPlane.Get(row)[c]; }
  void Blank(char direction) { Knit(Row(direction), SimTest::Blank(), SimTest::Blank()); }
  using SimTest::Blank;
};

TEST_F(CarrierTest, SlotSearchTakesTheSlotStandingAtTheStartOrAFreeOne) {
  Start(60);
  Blank('>');
  EXPECT_EQ(Ff(Stroke(1, 255, 10, 40)).Slot, 1);
  Blank('<');
  EXPECT_EQ(Ff(Stroke(1, 255, 40, 20)).Slot, 1);   // slot 1 stands at 40 on rail 1
  EXPECT_EQ(Ff(Stroke(2, 255, 20, 5)).Slot, 2);    // same place, other rail: a free slot
  for (int s = 3; s <= 6; ++s) EXPECT_EQ(Ff(Stroke(1, 255, 100 + s, 0)).Slot, s);
  EXPECT_EQ(Ff(Stroke(1, 255, 200, 0)).Slot, 8);   // slot 7 is never free
  EXPECT_EQ(lib.job.Texts.CarriersUsed, "bcdefgi");
  EXPECT_EQ(lib.job.Sim.CarrierInfoCount, 8);
}

TEST_F(CarrierTest, StrokeWithoutASlotIsRefused) {
  Start(60);
  Blank('>');
  for (int k = 0; k < 253; ++k) Ff(Stroke(1, 255, static_cast<int16_t>(k), 300));
  EXPECT_EQ(lib.job.Sim.CarrierInfoCount, 253);
  const std::string used = lib.job.Texts.CarriersUsed;
  EXPECT_EQ(used.size(), 23u);

  // Every slot but 7 stands at 300 on rail 1; a stroke from 5 on rail 2 finds none.
  CarrierStroke none = Ff(Stroke(2, 255, 5, 9));
  EXPECT_EQ(none.Slot, 255);
  EXPECT_EQ(none.EntryIndex, 0);
  CarrierStroke zero = Ff(Stroke(2, 0, 5, 9));
  EXPECT_EQ(zero.Slot, 0);
  EXPECT_EQ(zero.EntryIndex, 0);
  CarrierStroke again = Stroke(2, 0, 5, 9);
  again.EntryIndex = 3;  // an existing entry is not rewritten either
  AddFf(lib, &again);
  EXPECT_EQ(again.EntryIndex, 3);
  EXPECT_EQ(Entry(3).Slot(), 3);
  EXPECT_EQ(lib.job.Sim.CarrierInfoCount, 253);
  EXPECT_EQ(Record(1).LastCarrierEntry(), 253);
  EXPECT_EQ(lib.job.Texts.CarriersUsed, used);
}

// Entry numbers end at 32767: a stroke past that is refused, and told once with its row.
TEST_F(CarrierTest, StrokesPastTheEntryNumbersAreRefusedAndTold) {
  Start(60);
  Blank('>');
  Blank('<');
  lib.job.Sim.CarrierInfoCount = 32767;
  for (int k = 0; k < 2; ++k) EXPECT_EQ(Ff(Stroke(1, 1, 5, 9)).EntryIndex, 0);
  EXPECT_EQ(lib.job.Sim.CarrierInfoCount, 32767);
  EXPECT_EQ(messages, std::vector<std::string>{
                          "Fadenf\xFChrerangaben voll, nicht mehr aufgenommen ab Strickzeile: 2"});
}

TEST_F(CarrierTest, FirstUseFixesSideOrderAndLetter) {
  Start(60);
  Blank('>');
  Ff(Stroke(1, 255, 0, 10));
  Ff(Stroke(1, 255, 0, 20));
  Ff(Stroke(2, 255, 0, 20));
  Blank('<');
  Ff(Stroke(1, 255, 50, 30));
  Ff(Stroke(1, 1, 10, 5));  // a later stroke keeps side and order
  const auto& slots = lib.job.Sim.CarrierSlots;
  EXPECT_EQ(slots[0].Side, 'L');
  EXPECT_EQ(slots[0].Order, 1);
  EXPECT_EQ(slots[0].Position, 5);
  EXPECT_EQ(slots[1].Side, 'L');
  EXPECT_EQ(slots[1].Order, 2);
  EXPECT_EQ(slots[1].Position, 20);
  EXPECT_EQ(slots[2].Side, 'L');
  EXPECT_EQ(slots[2].Order, 1);
  EXPECT_EQ(slots[2].Rail, 2);
  EXPECT_EQ(slots[3].Side, 'R');
  EXPECT_EQ(slots[3].Order, 1);
  EXPECT_EQ(slots[3].Position, 30);
  EXPECT_EQ(lib.job.Texts.CarriersUsed, "bcde");
}

TEST_F(CarrierTest, FirstUseMarksTheRailInTheYarnLine) {
  Start(60);
  lib.job.Sim.YarnLine = "1(NP) 2(P\xD0x) P";
  Blank('>');
  Ff(Stroke(2, 255, 0, 10, /*end_type=*/1));
  EXPECT_EQ(lib.job.Sim.YarnLine, "1(NP) 2(I\xC9x) P");
  Ff(Stroke(1, 255, 0, 10, /*end_type=*/0));
  EXPECT_EQ(lib.job.Sim.YarnLine, "1(NN) 2(I\xC9x) P");
  Ff(Stroke(1, 1, 10, 20, /*end_type=*/2));  // not a first use
  EXPECT_EQ(lib.job.Sim.YarnLine, "1(NN) 2(I\xC9x) P");
}

TEST_F(CarrierTest, EntryHoldsSortedEndsKindsAndFlags) {
  Start(60);
  Blank('>');
  CarrierStroke s = Stroke(3, 255, 30, 12, /*end_type=*/2, /*start_type=*/1);
  s.Attribute = 9;
  s.Flags = {1, 0, 1};
  s = Ff(s);
  EXPECT_EQ(s.EntryIndex, 1);
  EXPECT_EQ(Entry(1).Rail(), 3);
  EXPECT_EQ(Entry(1).Attribute(), 9);
  EXPECT_EQ(Entry(1).Slot(), 1);
  EXPECT_EQ(Entry(1).LeftEnd(), 12);
  EXPECT_EQ(Entry(1).RightEnd(), 30);
  EXPECT_EQ(Entry(1).StartKind(), 1);
  EXPECT_EQ(Entry(1).EndKind(), 2);  // type 2 moving right
  EXPECT_EQ(Entry(1).EntryFlags(), 5);
  EXPECT_EQ(Record(1).FirstCarrierEntry(), 1);

  Ff(Stroke(3, 255, 40, 50));
  Blank('<');
  Ff(Stroke(3, 1, 30, 20, /*end_type=*/1, /*start_type=*/0));  // entry 3: slot 1 again
  EXPECT_EQ(Entry(3).StartKind(), 2);  // entry 1 ended as kind 2
  EXPECT_EQ(Entry(3).EndKind(), 1);
  Ff(Stroke(3, 1, 20, 10, /*end_type=*/2, /*start_type=*/0));
  EXPECT_EQ(Entry(4).StartKind(), 1);
  EXPECT_EQ(Entry(4).EndKind(), 3);  // type 2 moving left
  Ff(Stroke(3, 1, 10, 5, /*end_type=*/0, /*start_type=*/1));
  EXPECT_EQ(Entry(5).StartKind(), 1);  // end kind 0 takes nothing over
  EXPECT_EQ(Record(2).FirstCarrierEntry(), 3);
  EXPECT_EQ(Record(2).LastCarrierEntry(), 5);
}

TEST_F(CarrierTest, StrokeOverFrontKnitsWithMargin) {
  StartWithRail(30, 2);
  Knit(Row('>'), Codes(std::string(30, 'M')), SimTest::Blank());
  Ff(Stroke(1, 4, 5, 15));
  for (int c = 0; c < 30; ++c) {
    const bool in = c >= 7 && c <= 17;
    SCOPED_TRACE(c);
    EXPECT_EQ(Colour(1, c), in ? 4 : 207);
    EXPECT_EQ(Colour(2, c), in ? 4 : 208);
    EXPECT_EQ(Symbol(1, c), in ? 0 : 18);
    EXPECT_EQ(Loop(3, c), in ? 4 : 255);
    EXPECT_EQ(Symbol(2, c), c == 7 ? 115 : in ? 87 : 46);
  }
  EXPECT_EQ(State(2, 4).Position(), 15);
  EXPECT_EQ(State(2, 4).StartPosition(), 5);
  EXPECT_EQ(State(2, 4).State(), 2);
  EXPECT_EQ(State(1, 4).Position(), 15);  // the front row's states follow the back row's
  EXPECT_EQ(State(1, 4).State(), 2);
}

TEST_F(CarrierTest, BackSymbolsFollowTheFrontNeedlesToTheirRight) {
  // Front knits on odd columns, back knits everywhere; the stroke runs from column 6 down to 1.
  for (uint8_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    Start(10);
    RowHeader row = Row('>');
    row.RowFlag = flag;
    Knit(row, Codes(".M.M.M.M"), Codes(std::string(10, 'M')));
    Ff(Stroke(1, 2, 1, 6));
    const std::vector<int> back = flag ? std::vector<int>{81, 80, 81, 80, 81, 82}
                                       : std::vector<int>{3, 82, 3, 82, 3, 82};
    for (int c = 1; c <= 6; ++c) {
      EXPECT_EQ(Symbol(2, c), back[c - 1]) << c;
      EXPECT_EQ(Loop(4, c), 2) << c;
    }
    for (int c : {1, 3, 5}) EXPECT_EQ(Symbol(1, c), flag ? 91 : 1) << c;
    EXPECT_EQ(Symbol(2, 0), 19);
    EXPECT_EQ(Symbol(2, 7), 19);
  }
}

TEST_F(CarrierTest, BackLoopLandsOnTheRackedNeedle) {
  Start(20, [](InitSettings& s) { s.RackingBed = 1; });
  RowHeader row = Row('>');
  row.Racking = 2;
  Knit(row, SimTest::Blank(), Codes(std::string(20, 'M')));
  Ff(Stroke(1, 3, 5, 5));
  EXPECT_EQ(Symbol(2, 5), 82);  // back knit with the front needle empty
  EXPECT_EQ(Loop(4, 3), 3);
  EXPECT_EQ(Loop(4, 5), 255);
}

// One carrier of each kind parks after its stroke; the next row draws its parked symbols and
// its body and feed mark on the rail.
TEST_F(CarrierTest, ParkedCarriersAndBarZoneForTheFourKinds) {
  struct Case {
    const char* name;
    char first_direction;
    int16_t from, to;
    uint8_t end_type;
    int column;                 // parked column: position 10 + margin 5 + feed offset
    uint8_t front, back, back_flagged;
    int body_first, body_last;  // body row 3
    int feed_first, feed_last;  // feed line '5' on rail row 2
    uint8_t mark;
  };
  const Case cases[] = {
      {"kind 0", '>', 0, 10, 0, 15, 58, 59, 69, 14, 16, 1, 0, '3'},
      {"kind 1", '>', 0, 10, 1, 15, 103, 104, 71, 13, 17, 1, 0, '3'},
      {"kind 2", '>', 0, 10, 2, 12, 62, 63, 73, 13, 17, 12, 15, '3'},
      {"kind 3", '<', 20, 10, 2, 18, 64, 65, 74, 13, 17, 15, 18, '4'},
  };
  for (const Case& k : cases) {
    for (uint8_t flag : {0, 1}) {
      SCOPED_TRACE(std::string(k.name) + (flag ? " flagged" : ""));
      StartWithRail(40, 5);
      Blank(k.first_direction);
      Ff(Stroke(1, 1, k.from, k.to, k.end_type));
      ZeileFertig(lib);
      RowHeader next = Row(k.first_direction == '>' ? '<' : '>');
      next.RowFlag = flag;
      Knit(next, SimTest::Blank(), SimTest::Blank());
      ZeileFertig(lib);

      EXPECT_EQ(Symbol(3, k.column), k.front);
      EXPECT_EQ(Symbol(4, k.column), flag ? k.back_flagged : k.back);
      EXPECT_EQ(Colour(3, k.column), 1);
      EXPECT_EQ(Colour(4, k.column), 1);
      EXPECT_EQ(Symbol(3, k.column + 1), 45);

      for (int c = 0; c < 40; ++c) {
        const bool body = c >= k.body_first && c <= k.body_last;
        ASSERT_EQ(BarSymbol(3, c), body ? '8' : '9') << c;
        ASSERT_EQ(BarColour(3, c), body ? 1 : 209) << c;
        const bool line = c >= k.feed_first && c <= k.feed_last;
        const uint8_t rail = c == k.column ? k.mark : line ? '5' : 'B';
        ASSERT_EQ(BarSymbol(2, c), rail) << c;
        ASSERT_EQ(BarColour(2, c), rail == 'B' ? 208 : 1) << c;
        ASSERT_EQ(BarPath(2, c), 255) << c;  // the turn reset the paths
        ASSERT_EQ(BarSymbol(1, c), '7') << c;
      }
    }
  }
}

TEST_F(CarrierTest, WithoutMarginNoParkedSymbols) {
  StartWithRail(40, 0);
  Blank('>');
  Ff(Stroke(1, 1, 0, 10));
  Blank('<');
  ZeileFertig(lib);
  EXPECT_EQ(Symbol(3, 10), 45);
  EXPECT_EQ(Symbol(4, 10), 46);
  EXPECT_EQ(BarSymbol(3, 10), '8');  // the rail still shows it
}

TEST_F(CarrierTest, ANewStrokeMovesTheBodyAndLaysItsPath) {
  StartWithRail(40, 5);
  Blank('>');
  Ff(Stroke(1, 1, 0, 10));
  // Moving right: the path runs from the left end to one before the right end.
  for (int c = 0; c < 40; ++c) EXPECT_EQ(BarPath(2, c), c >= 5 && c <= 14 ? 254 : 255) << c;
  EXPECT_EQ(BarSymbol(3, 15), '8');
  Blank('<');
  Ff(Stroke(1, 1, 10, 2));
  for (int c = 0; c < 40; ++c) {
    const bool body = c >= 6 && c <= 8;
    ASSERT_EQ(BarSymbol(3, c), body ? '8' : '9') << c;
    ASSERT_EQ(BarColour(3, c), body ? 1 : 209) << c;
    ASSERT_EQ(BarSymbol(2, c), c == 7 ? '3' : 'B') << c;
    // Moving left: from one after the left end to the right end.
    ASSERT_EQ(BarPath(2, c), c >= 8 && c <= 15 ? 254 : 255) << c;
  }
}

TEST_F(CarrierTest, BarZoneStartsWithEmptyRails) {
  StartWithRail(12, 0, 2);
  Blank('>');
  const uint8_t symbols[] = {'7', 'B', '9', 'B', '9'};
  const uint8_t colours[] = {208, 208, 209, 208, 209};
  for (uint16_t r = 1; r <= 5; ++r) {
    for (int c = 0; c < 12; ++c) {
      ASSERT_EQ(BarSymbol(r, c), symbols[r - 1]);
      ASSERT_EQ(BarColour(r, c), colours[r - 1]);
      ASSERT_EQ(BarPath(r, c), 255);
    }
  }
  EXPECT_EQ(lib.stores.BarSymbolPlane.Count, 5);
  // A carrier on a rail the zone does not have draws nothing and makes no rows.
  Ff(Stroke(3, 1, 0, 4));
  EXPECT_EQ(lib.stores.BarSymbolPlane.Count, 5);
}

// Ten rows; entry 1 belongs to row 4 and its carrier stays parked at 10 from row 5 on.
TEST_F(CarrierTest, EndPositionChangeMovesTheParkedCarrier) {
  StartWithRail(40, 5);
  for (int n = 1; n <= 10; ++n) {
    Blank(n % 2 ? '>' : '<');
    if (n == 4) Ff(Stroke(1, 1, 20, 10));
    ZeileFertig(lib);
  }
  for (uint16_t r = 9; r <= 20; ++r) {
    ASSERT_EQ(Symbol(r, 15), r % 2 ? 60 : 61) << r;
    ASSERT_EQ(Colour(r, 15), 1) << r;
  }
  EXPECT_EQ(GetSimHoehe(lib).FirstChanged, 1);

  FfEndPosChg(lib, EndPositionChange{1, 12, '<'});
  EXPECT_EQ(Entry(1).LeftEnd(), 12);
  EXPECT_EQ(Entry(1).RightEnd(), 20);
  const SimHeight h = GetSimHoehe(lib);
  EXPECT_EQ(h.FirstChanged, 7);
  EXPECT_EQ(h.Height, 20);
  for (uint16_t r = 9; r <= 20; ++r) {
    ASSERT_EQ(Symbol(r, 15), r % 2 ? 45 : 46) << r;
    ASSERT_EQ(Colour(r, 15), 208) << r;
    ASSERT_EQ(Symbol(r, 17), r % 2 ? 60 : 61) << r;
    ASSERT_EQ(Colour(r, 17), 1) << r;
    ASSERT_EQ(State(r, 1).Position(), 12) << r;
  }
  // The stroke's own row is drawn again from 12: its left end mark moves to column 17.
  EXPECT_EQ(Symbol(8, 17), 115);
  EXPECT_EQ(State(8, 1).Position(), 12);
  EXPECT_EQ(State(7, 1).Position(), 12);

  // An index that names no entry of the job changes nothing.
  FfEndPosChg(lib, EndPositionChange{0, 30, '>'});
  FfEndPosChg(lib, EndPositionChange{2, 30, '>'});
  EXPECT_EQ(Entry(1).RightEnd(), 20);
  EXPECT_EQ(GetSimHoehe(lib).FirstChanged, 21);
}

TEST_F(CarrierTest, SetFfBarShowsTheZoneAsOfARow) {
  StartWithRail(40, 5);
  Blank('>');
  Ff(Stroke(1, 1, 0, 10));
  Blank('>');
  Blank('<');
  Ff(Stroke(1, 1, 10, 4));
  auto path = [&] {
    std::string s;
    for (int c = 0; c < 40; ++c) s += BarPath(2, c) == 254 ? '#' : '.';
    return s;
  };
  auto body = [&] {
    std::string s;
    for (int c = 0; c < 40; ++c) s += BarSymbol(3, c) == '8' ? '#' : '.';
    return s;
  };
  SetFfBar(lib, 2);  // row 2 did not move it; row 1, of the same direction, did
  EXPECT_EQ(path(), std::string(5, '.') + std::string(10, '#') + std::string(25, '.'));
  EXPECT_EQ(body(), std::string(14, '.') + "###" + std::string(23, '.'));
  SetFfBar(lib, 3);
  EXPECT_EQ(path(), std::string(10, '.') + std::string(6, '#') + std::string(24, '.'));
  EXPECT_EQ(body(), std::string(8, '.') + "###" + std::string(29, '.'));
  SetFfBar(lib, 99);  // past the last row: as of the last row
  EXPECT_EQ(body(), std::string(8, '.') + "###" + std::string(29, '.'));
  EXPECT_EQ(path(), std::string(10, '.') + std::string(6, '#') + std::string(24, '.'));
  // Row 0 reads state row 0, that is element 1: the carrier where row 1 left it, no path.
  SetFfBar(lib, 0);
  EXPECT_EQ(body(), std::string(14, '.') + "###" + std::string(23, '.'));
  EXPECT_EQ(path(), std::string(40, '.'));
}

TEST_F(CarrierTest, SetFfBarAsOfRowZeroShowsNothingBeforeTheFirstRow) {
  // An earlier job leaves element 1 with a carrier; the new job has no rows yet.
  StartWithRail(40, 5);
  Blank('>');
  Ff(Stroke(1, 1, 0, 10));
  ASSERT_EQ(State(1, 1).State(), 2);
  StartWithRail(40, 5);
  SetFfBar(lib, 0);
  for (int c = 0; c < 40; ++c) ASSERT_NE(BarSymbol(3, c), '8') << c;

  // The first row without a stroke: element 1 is this job's and empty.
  Blank('>');
  SetFfBar(lib, 0);
  for (int c = 0; c < 40; ++c) ASSERT_NE(BarSymbol(3, c), '8') << c;
}

// Showing the zone as of a row past the last must not make carrier-state rows ahead of the
// simulation: made now, they would be copies of the last row before the change that follows,
// and the next row would start from that stale state.
TEST_F(CarrierTest, SetFfBarPastTheLastRowMakesNoStateRowsAheadOfTheSimulation) {
  struct Case {
    const char* change;
    bool end_position;  // else the row's own stroke, after the call
  };
  for (const Case c : {Case{"stroke after the call", false}, Case{"end position changed", true}}) {
    StartWithRail(40, 5);
    Blank('>');
    if (c.end_position) Ff(Stroke(1, 1, 0, 10));
    SetFfBar(lib, 5);
    if (c.end_position) {
      FfEndPosChg(lib, EndPositionChange{1, 20, '>'});
    } else {
      Ff(Stroke(1, 1, 0, 20));
    }
    ZeileFertig(lib);
    Blank('<');  // the carrier stands still
    ZeileFertig(lib);
    for (uint16_t r = 1; r <= 4; ++r) {
      EXPECT_EQ(State(r, 1).State(), 2) << c.change << " row " << r;
      EXPECT_EQ(State(r, 1).Position(), 20) << c.change << " row " << r;
    }
    SetFfBar(lib, 2);
    std::string body;
    for (int c2 = 0; c2 < 40; ++c2) body += BarSymbol(3, c2) == '8' ? '#' : '.';
    EXPECT_EQ(body, std::string(24, '.') + "###" + std::string(13, '.')) << c.change;
  }
}

TEST_F(CarrierTest, ShowingTheZoneNeedsRails) {
  Start(10);
  FfEinAus(lib, 1);
  EXPECT_EQ(lib.job.Sim.BarZoneShown, 0);
  StartWithRail(10, 0);
  FfEinAus(lib, 1);
  EXPECT_EQ(lib.job.Sim.BarZoneShown, 1);
  FfEinAus(lib, 0);
  EXPECT_EQ(lib.job.Sim.BarZoneShown, 0);
}

TEST_F(CarrierTest, ANewJobDoesNotInheritTheCarriersOfTheLast) {
  StartWithRail(40, 5);
  Blank('>');
  Ff(Stroke(1, 1, 0, 10));
  Blank('<');
  ZeileFertig(lib);
  ASSERT_EQ(Symbol(3, 15), 58);

  StartWithRail(40, 5);
  Blank('>');
  ZeileFertig(lib);
  Blank('<');
  ZeileFertig(lib);
  for (uint16_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(State(r, 1).State(), 0) << r;
    for (int c = 0; c < 40; ++c) ASSERT_NE(Colour(r, c), 1) << r << " " << c;
  }
  for (int c = 0; c < 40; ++c) ASSERT_NE(BarSymbol(3, c), '8') << c;
}

TEST_F(CarrierTest, EndPositionChangeIgnoresRowsOfAnEarlierUnreleasedJob) {
  // The earlier job leaves row 2 holding entries 2 to 3; the new job puts a comb row there.
  StartWithRail(40, 5);
  Blank('>');
  Ff(Stroke(1, 1, 0, 10));
  Blank('<');
  Ff(Stroke(1, 1, 10, 2));
  Ff(Stroke(1, 1, 2, 12));
  ASSERT_EQ(Record(2).FirstCarrierEntry(), 2);
  ASSERT_EQ(Record(2).LastCarrierEntry(), 3);

  StartWithRail(40, 5);
  Blank('>');
  Ff(Stroke(1, 1, 0, 10));
  Ff(Stroke(1, 2, 0, 8));
  RowHeader comb = Row('<');
  comb.CombRequest = 254;
  Knit(comb, Blank(), Blank());
  ZeileFertig(lib);
  ASSERT_EQ(lib.job.Sim.RowCount, 3);
  GetSimHoehe(lib);

  // Entry 2 belongs to row 1: the display is redrawn from there.
  FfEndPosChg(lib, EndPositionChange{2, 14, '>'});
  EXPECT_EQ(GetSimHoehe(lib).FirstChanged, 1);
}

TEST_F(CarrierTest, CallsWithoutRowsOrAfterAReleaseDoNotFail) {
  StartWithRail(20, 5);
  ZeileFertig(lib);
  SetFfBar(lib, 3);
  FfEndPosChg(lib, EndPositionChange{1, 3, '>'});
  Ff(Stroke(1, 255, 0, 4));  // before the row's selection: stored, not drawn
  EXPECT_EQ(lib.job.Sim.CarrierInfoCount, 1);
  EXPECT_EQ(lib.job.Sim.SimRowCount, 0);

  Blank('>');
  Ff(Stroke(1, 255, 4, 8));
  DllSpeicherFrei(lib);
  Ff(Stroke(1, 255, 8, 2));
  ZeileFertig(lib);
  SetFfBar(lib, 1);
  FfEndPosChg(lib, EndPositionChange{2, 3, '>'});
  EXPECT_EQ(lib.stores.SymbolPlane.Count, 0);
}

}  // namespace
}  // namespace corvalin
