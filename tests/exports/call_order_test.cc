// What a host sees when it leaves the call order of a row, sends a zeroed block, or runs past
// the row limits: the consequences that docs/host-guide.md states, through the real exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "corvalin.h"

namespace {

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
const T* Pointer(uint32_t address) {
  return reinterpret_cast<const T*>(static_cast<uintptr_t>(address));
}

struct DisplayRow {
  std::vector<uint8_t> symbols, colours;
  std::vector<int16_t> densities;
  uint8_t attribute = 0;
};

class CallOrderTest : public ::testing::Test {
 protected:
  void Init(uint16_t needles, bool simulation, uint16_t margin = 0) {
    needles_ = needles;
    T_InitBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.NeedleCount = needles;
    b.SimulationOn = simulation ? 1 : 0;
    b.LeftMargin = margin;
    P_DllInit(&b);
  }

  void Header(char direction, const char* comment = "", uint8_t comb = 255) {
    T_NeueZeileBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.direction = direction;
    b.combRequest = comb;
    b.frontDensity1 = 7;
    b.backDensity1 = 7;
    b.comment = Address(comment);
    P_DllAddNeueZeile(&b);
  }

  void Select(const std::vector<uint8_t>& front, const std::vector<uint8_t>& back) {
    T_SelektionBlock b;
    b.size = sizeof b;
    b.frontCodes = Address(front.data());
    b.backCodes = Address(back.data());
    b.rackingChangeNeedle = 65535;
    P_DllAddSelektion(&b);
  }

  uint16_t Stroke(uint8_t slot, int16_t first_end, int16_t second_end) {
    T_FfBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.rail = 1;
    b.slot = slot;
    b.firstEnd = first_end;
    b.secondEnd = second_end;
    b.entryIndex = 65535;
    P_DllAddFf(&b);
    return b.entryIndex;
  }

  void Densities(uint8_t bed, const std::vector<int16_t>& values) {
    const uint32_t variable = Address(values.data());
    T_FsDynamischBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.bed = bed;
    b.densities = Address(&variable);
    P_DllAddFsDynamisch(&b);
  }

  std::string Collisions(uint8_t needle_pairs, uint8_t min_distance = 0) {
    T_CrashTestenBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.needlePairTest = needle_pairs;
    b.minDistance = min_distance;
    P_DllCrashTesten(&b);
    return Pointer<char>(b.report);
  }

  T_GetSimHoeheBlock Height() {
    T_GetSimHoeheBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    P_DllGetSimHoehe(&b);
    return b;
  }

  DisplayRow Fetch(uint16_t row) {
    T_GetSimInfoBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.displayRow = row;
    P_DllGetSimInfo(&b);
    DisplayRow out;
    const uint8_t* s = Pointer<uint8_t>(b.symbolRow);
    const uint8_t* c = Pointer<uint8_t>(b.colourRow);
    const int16_t* d = Pointer<int16_t>(b.densityRow);
    out.symbols.assign(s, s + needles_);
    out.colours.assign(c, c + needles_);
    out.densities.assign(d, d + needles_);
    out.attribute = b.attribute;
    return out;
  }

  std::string Comment(uint16_t line) {
    T_GetKommentarBlock b{sizeof b, line, 0};
    P_DllGetKommentar(&b);
    return Pointer<char>(b.text);
  }

  uint16_t needles_ = 0;
};

// Each knitting row owns the two display rows that its one selection makes.
struct SelectionCase {
  const char* name;
  int selections_before_first_row;
  int selections_in_row1;
  int selections_in_row2;
  uint16_t height;
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionCountTest : public CallOrderTest,
                           public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionCountTest, DisplayRowsFollowTheSelectionsNotTheRows) {
  const SelectionCase& c = GetParam();
  Init(10, true);
  const std::vector<uint8_t> knit(10, 'M'), none(10, 0);
  for (int k = 0; k < c.selections_before_first_row; ++k) Select(knit, none);
  Header('>');
  for (int k = 0; k < c.selections_in_row1; ++k) Select(knit, none);
  P_DllZeileFertig();
  Header('<');
  for (int k = 0; k < c.selections_in_row2; ++k) Select(knit, none);
  P_DllZeileFertig();
  EXPECT_EQ(Height().height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    CallOrder, SelectionCountTest,
    ::testing::Values(SelectionCase{"OnePerRow", 0, 1, 1, 4},
                      SelectionCase{"SecondRowWithout", 0, 1, 0, 2},
                      SelectionCase{"FirstRowTwice", 0, 2, 1, 6},
                      SelectionCase{"OneBeforeTheFirstHeader", 1, 1, 1, 6}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

// A stroke belongs to the row whose selection came before it; sent earlier, it is drawn into
// the previous row and the row's own entries forget it.
TEST_F(CallOrderTest, StrokeBeforeTheSelectionGoesToThePreviousRow) {
  for (bool stroke_first : {false, true}) {
    SCOPED_TRACE(stroke_first ? "stroke before the selection" : "stroke after the selection");
    Init(30, true, 5);
    const std::vector<uint8_t> none(30, 0);
    Header('>');
    Select(none, none);
    Stroke(1, 0, 9);  // slot 1 stands at needle 9
    P_DllZeileFertig();
    Header('<');
    if (stroke_first) Stroke(2, 12, 8);  // slot 2 ends at needle 8, next to slot 1
    Select(none, none);
    if (!stroke_first) Stroke(2, 12, 8);
    // Too close to each other: only a stroke of this row makes the distance test run.
    const std::string report = Collisions(0, 3);
    P_DllZeileFertig();
    const int column = 10 + 5;  // needle 10, inside the stroke
    if (stroke_first) {
      EXPECT_EQ(report, "");
      EXPECT_EQ(Fetch(1).colours[column], 2);
      EXPECT_EQ(Fetch(3).colours[column], 208);
    } else {
      EXPECT_EQ(report.substr(0, 2), "3 ");
      EXPECT_EQ(Fetch(3).colours[column], 2);
    }
  }
}

TEST_F(CallOrderTest, DensitiesBeforeTheSelectionLandInThePreviousRow) {
  Init(10, true);
  const std::vector<uint8_t> knit(10, 'M'), none(10, 0);
  const std::vector<int16_t> values(10, 99);
  Header('>');
  Select(knit, none);
  Header('<');
  Densities(0, values);
  Select(knit, none);
  EXPECT_EQ(Fetch(1).densities[0], 99);
  EXPECT_EQ(Fetch(3).densities[0], 7);  // the row's own setting 1
}

// Before its selection the test sees the previous row's codes, and highlights the new row.
TEST_F(CallOrderTest, CollisionTestBeforeTheSelectionTestsThePreviousCodes) {
  Init(10, true);
  std::vector<uint8_t> front(10, 0), back(10, 0);
  front[5] = 'M';
  back[5] = 'M';
  Header('>');
  Select(front, back);
  EXPECT_EQ(Collisions(1), "1 5 ");
  P_DllZeileFertig();
  Header('<');
  EXPECT_EQ(Collisions(1), "1 5 ");
  const std::vector<uint8_t> none(10, 0);
  Select(none, none);
  EXPECT_EQ(Collisions(1), "");
  const DisplayRow row3 = Fetch(3);
  EXPECT_EQ(row3.attribute, 213);
  EXPECT_EQ(row3.symbols[5], 45);  // no mark: the row had no display rows at the time
}

// The row end draws the carriers that stood still; rows fetched before it are not reported
// as changed again.
TEST_F(CallOrderTest, RowsFetchedBeforeTheRowEndMissItsParkedCarriers) {
  Init(30, true, 5);
  std::vector<uint8_t> knit(30, 0);
  const std::vector<uint8_t> none(30, 0);
  for (int c = 5; c < 15; ++c) knit[c] = 'M';
  Header('>');
  Select(knit, none);
  Stroke(1, 0, 9);
  Stroke(2, -4, 12);  // slot 2 parks at needle 12, column 17
  P_DllZeileFertig();
  Height();
  Header('<');
  Select(knit, none);
  Stroke(1, 9, 0);
  const T_GetSimHoeheBlock early = Height();
  EXPECT_EQ(early.firstChanged, 3);
  EXPECT_EQ(early.height, 4);
  EXPECT_EQ(Fetch(3).symbols[17], 45);
  P_DllZeileFertig();
  const T_GetSimHoeheBlock late = Height();
  EXPECT_EQ(late.firstChanged, 5);
  EXPECT_EQ(late.height, 4);
  const DisplayRow row3 = Fetch(3);
  EXPECT_EQ(row3.symbols[17], 58);
  EXPECT_EQ(row3.colours[17], 2);
}

// A zeroed row block asks for a comb after 0 strokes: on the first row that is at once.
TEST_F(CallOrderTest, ZeroedCombRequestInsertsACombRow) {
  for (uint8_t comb : {uint8_t{0}, uint8_t{255}}) {
    SCOPED_TRACE(comb);
    Init(10, true);
    Header('>', "row", comb);
    const std::vector<uint8_t> none(10, 0);
    Select(none, none);
    P_DllZeileFertig();
    if (comb == 0) {
      EXPECT_EQ(Height().height, 4);
      EXPECT_EQ(Comment(1), " Kamm");
      EXPECT_EQ(Comment(2), "row");
    } else {
      EXPECT_EQ(Height().height, 2);
      EXPECT_EQ(Comment(1), "row");
    }
  }
}

TEST_F(CallOrderTest, AfterTheReleaseTheDisplayIsEmpty) {
  Init(10, true);
  const std::vector<uint8_t> knit(10, 'M'), none(10, 0);
  Header('>');
  Select(knit, none);
  P_DllZeileFertig();
  ASSERT_EQ(Fetch(1).symbols[0], 18);
  P_DllSpeicherFrei();
  EXPECT_EQ(Height().height, 0);
  const DisplayRow row = Fetch(1);
  EXPECT_EQ(row.symbols, std::vector<uint8_t>(10, 0));
  EXPECT_EQ(Collisions(1), "");
}

// Row numbers are 16 bits: a row after row 65,535 is not taken in; its calls are ignored and
// the test still answers for row 65,535.
TEST_F(CallOrderTest, RowsAfterRow65535AreIgnored) {
  Init(10, false);
  std::vector<uint8_t> front(10, 0), back(10, 0);
  const std::vector<uint8_t> none(10, 0);
  front[5] = 'M';
  back[5] = 'M';
  for (uint32_t n = 1; n <= 65535; ++n) {
    Header(n % 2 == 1 ? '>' : '<', n == 65535 ? "last" : "");
    if (n == 65535) Select(front, back);
  }
  EXPECT_EQ(Comment(65535), "last");
  Header('>', "beyond");
  Select(none, none);
  EXPECT_EQ(Stroke(3, 0, 9), 0);  // no entry
  EXPECT_EQ(Collisions(1), "1 5 ");
  EXPECT_EQ(Comment(65535), "last");
}

// The simulation shows 32,766 rows; later rows are still taken in, but get no display rows.
TEST_F(CallOrderTest, SimulationStopsAfter32766Rows) {
  Init(10, true);
  const std::vector<uint8_t> knit(10, 'M'), none(10, 0);
  for (uint32_t n = 1; n <= 32767; ++n) {
    Header(n % 2 == 1 ? '>' : '<', n == 32767 ? "last" : "");
    Select(knit, none);
  }
  P_DllZeileFertig();
  EXPECT_EQ(Height().height, 65532);
  EXPECT_EQ(Comment(32767), "last");
  EXPECT_EQ(Collisions(1), "");
}

}  // namespace
