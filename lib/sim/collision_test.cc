#include "sim/collision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/carriers.h"
#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

class CollisionTestCase : public SimTest {
 protected:
  std::string Test(uint8_t pairs, uint8_t distance = 0, uint8_t tolerance = 0) {
    return CrashTesten(lib, CollisionRequest{pairs, distance, tolerance});
  }
  void Stroke(uint8_t slot, int16_t from, int16_t to) {
    CarrierStroke s;
    s.Rail = 1;
    s.Slot = slot;
    s.FirstEnd = from;
    s.SecondEnd = to;
    s.EntryIndex = 65535;
    AddFf(lib, &s);
  }
  static std::vector<uint8_t> At(uint16_t needles, std::initializer_list<std::pair<int, uint8_t>> codes) {
    std::vector<uint8_t> v(needles, 0);
    for (auto [column, code] : codes) v[column] = code;
    return v;
  }
  std::string LastAttributes() {
    return lib.job.Sim.RowAttributes.substr(lib.job.Sim.RowAttributes.size() - 2);
  }
};

TEST_F(CollisionTestCase, FacingKnitsCollideAndAreMarked) {
  Start(20);
  Knit(Row('>'), At(20, {{5, 'M'}}), At(20, {{5, 'M'}}));
  EXPECT_EQ(Test(1), "1 5 ");
  EXPECT_EQ(Symbol(1, 5), 38);
  EXPECT_EQ(Colour(1, 5), 217);
  EXPECT_EQ(Symbol(2, 5), 118);
  EXPECT_EQ(Colour(2, 5), 217);
  EXPECT_EQ(Symbol(1, 4), 45);
  EXPECT_EQ(LastAttributes(), "\xD5\xD5");
  EXPECT_EQ(Test(0), "");  // the needle-pair test off
}

TEST_F(CollisionTestCase, NeedlePairCodes) {
  struct Case {
    uint8_t front, back;
    bool collides;
  };
  const Case cases[] = {
      {24, 25, false}, {24, 24, true},  {'C', 25, false}, {25, 24, false}, {25, 'C', false},
      {'C', 'C', true}, {24, 0, false}, {0, 25, false},  {25, 'M', true}, {'M', 24, true},
      {'M', 0, false}, {0, 'F', false}, {'M', 'F', true}, {'C', 'M', true}, {25, 25, true},
  };
  for (const Case& c : cases) {
    Start(10);
    Knit(Row('>'), At(10, {{3, c.front}}), At(10, {{3, c.back}}));
    EXPECT_EQ(Test(1), c.collides ? "1 3 " : "") << int{c.front} << "/" << int{c.back};
  }
}

TEST_F(CollisionTestCase, RackingShiftsTheCodesBeforeTheyMeet) {
  // The back bed racks by 2: the back code of needle 8 meets the front code of needle 10.
  Start(20, [](InitSettings& s) { s.RackingBed = 1; });
  RowHeader row = Row('>');
  row.Racking = 2;
  Knit(row, At(20, {{10, 'M'}}), At(20, {{8, 'M'}}));
  EXPECT_EQ(Test(1), "1 10 ");
  EXPECT_EQ(Colour(1, 10), 217);
  EXPECT_EQ(Colour(2, 10), 217);

  // The front bed racks by -1 and is offset by 3 more: front needle 4 lands at 6.
  Start(20, [](InitSettings& s) {
    s.RackingBed = 0;
    s.LeftMargin = 2;
  });
  row = Row('<');
  row.Racking = -1;
  row.FrontOffset = 3;
  Knit(row, At(20, {{4, 'M'}, {19, 'M'}}), At(20, {{6, 'M'}, {0, 'M'}}));
  EXPECT_EQ(Test(1), "1 4 ");  // column 6 less the margin; needle 19 leaves the bed
}

TEST_F(CollisionTestCase, TwelveCollisionsGiveTenRecords) {
  Start(30, [](InitSettings& s) { s.LeftMargin = 3; });
  const std::string twelve = std::string(5, '.') + std::string(12, 'M');
  Knit(Row('>'), Codes(twelve), Codes(twelve));
  std::string expected;
  for (int c = 5; c < 15; ++c) expected += "1 " + std::to_string(c - 3) + " ";
  EXPECT_EQ(Test(1), expected);
  for (int c = 5; c < 17; ++c) {
    EXPECT_EQ(Symbol(1, c), 38) << c;
    EXPECT_EQ(Symbol(2, c), 118) << c;
  }
  EXPECT_EQ(Symbol(1, 17), 45);
  EXPECT_EQ(Test(1), expected);  // every test starts a new report
}

TEST_F(CollisionTestCase, CarrierOverASelectedNeedle) {
  Start(20, [](InitSettings& s) { s.LeftMargin = 2; });
  Knit(Row('>'), Blank(), Blank());
  Stroke(1, 0, 5);  // parked at 5: column 7
  Knit(Row('<'), At(20, {{7, 'M'}}), Blank());
  EXPECT_EQ(Test(0), "2 1 1 a 5 ");
  EXPECT_EQ(Symbol(3, 7), 38);
  EXPECT_EQ(Colour(3, 7), 217);
  EXPECT_EQ(LastAttributes(), "\xD5\xD5");

  // Only the back bed selected near it: bed 2, marked on the back row.
  Knit(Row('>'), Blank(), At(20, {{8, 'M'}}));
  EXPECT_EQ(Test(0), "");
  EXPECT_EQ(Test(0, 0, 1), "2 2 1 a 5 ");
  EXPECT_EQ(Symbol(6, 7), 118);
  // The front bed found first ends the check.
  Knit(Row('<'), At(20, {{6, 'M'}}), At(20, {{8, 'M'}}));
  EXPECT_EQ(Test(0, 0, 1), "2 1 1 a 5 ");
}

TEST_F(CollisionTestCase, StrokeStartIsCheckedByDirection) {
  Start(30);
  Knit(Row('<'), At(30, {{20, 'M'}, {10, 'F'}}), Blank());
  Stroke(1, 20, 10);  // moving left: starts at its right end 20, ends parked at 10
  EXPECT_EQ(Test(0), "2 1 1 a 20 2 1 1 a 10 ");
}

TEST_F(CollisionTestCase, WindowBeyondTheBedIsNotTested) {
  Start(20, [](InitSettings& s) { s.LeftMargin = 2; });
  Knit(Row('>'), Blank(), Blank());
  Stroke(1, -3, 0);  // parked at 0
  Knit(Row('<'), Codes(std::string(20, 'M')), Codes(std::string(20, 'M')));
  EXPECT_EQ(Test(0, 0, 3), "");  // its window would start at column -1
  EXPECT_EQ(Test(0, 0, 2), "2 1 1 a 0 ");
}

TEST_F(CollisionTestCase, CarriersTooCloseGiveARecordPerEntry) {
  Start(30, [](InitSettings& s) { s.LeftMargin = 1; });
  Knit(Row('>'), Blank(), Blank());
  Stroke(1, 0, 10);
  Stroke(2, 0, 12);
  EXPECT_EQ(Test(0, 3), "3 1 a 1 b 10 3 1 b 1 a 12 ");
  for (int c : {11, 13}) {
    EXPECT_EQ(Symbol(1, c), 38) << c;
    EXPECT_EQ(Symbol(2, c), 118) << c;
    EXPECT_EQ(Colour(2, c), 217) << c;
  }
  EXPECT_EQ(Test(0, 2), "");
  // Without an entry in the current row the distance test does not run.
  Knit(Row('<'), Blank(), Blank());
  EXPECT_EQ(Test(0, 3), "");
}

TEST_F(CollisionTestCase, BeforeTheSelectionOnlyTheRowIsMarked) {
  Start(20);
  Knit(Row('>'), At(20, {{5, 'M'}}), At(20, {{5, 'M'}}));
  AddNeueZeile(lib, Row('<'));  // the codes are still those of row 1
  EXPECT_EQ(Test(1), "1 5 ");
  EXPECT_EQ(lib.job.Sim.RowAttributes, "\xD0\xD0\xD5\xD5");
  EXPECT_EQ(lib.stores.SymbolPlane.Count, 2);
  EXPECT_EQ(Symbol(1, 5), 18);
}

TEST_F(CollisionTestCase, WithoutSimulationOnlyTheReport) {
  Start(20, [](InitSettings& s) {
    s.SimulationOn = 0;
    s.ModelImageOn = 0;
  });
  Knit(Row('>'), At(20, {{5, 'M'}}), At(20, {{5, 'M'}}));
  EXPECT_EQ(Test(1), "1 5 ");
  EXPECT_EQ(lib.job.Sim.RowAttributes, "");
}

}  // namespace
}  // namespace corvalin
