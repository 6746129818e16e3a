// The steps of AddModelRow against their simple forms (a search of the pair list, a check of
// every index) on many rows: random codes, the edge columns, rackings up to half the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/model_image.h"
#include "model/model_records.h"
#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

namespace simple {

// One entry of the pair list: a front code, a back code and the symbol the pair gets.
struct Pair {
  uint8_t front, back, symbol;
};
// The pair list in its search order.
constexpr Pair kPairs[] = {
    {0, 0, 13},       {'M', 'M', 17},   {'M', 'm', 26},   {'M', 'F', 8},    {'M', 'f', 2},
    {'M', 0, 21},     {'m', 'M', 6},    {'m', 'm', 27},   {'m', 'F', 9},    {'m', 'f', 3},
    {'m', 0, 15},     {'F', 'M', 22},   {'F', 'm', 29},   {'F', 'F', 11},   {'F', 'f', 4},
    {'F', 0, 12},     {'f', 'M', 23},   {'f', 'm', 28},   {'f', 'F', 16},   {'f', 'f', 5},
    {'f', 0, 14},     {0, 'M', 7},      {0, 'm', 30},     {0, 'F', 20},     {0, 'f', 41},
    {24, 0, 18},      {0, 24, 19},      {'G', 'S', 34},   {'g', 'S', 35},   {'S', 'G', 43},
    {'S', 'g', 42},
};

// The first matching entry wins, and a pair not in the list gives -1: ('M','F') gives 8, ('M',0)
// gives 21 and ('M','X') gives -1.
int SymbolOfPair(uint8_t front, uint8_t back) {
  for (const Pair& p : kPairs) {
    if (p.front == front && p.back == back) return p.symbol;
  }
  return -1;
}

void KnitUnpartneredTransfers(int racking, uint8_t racking_bed, std::vector<uint8_t>& front,
                              std::vector<uint8_t>& back) {
  const int64_t n = static_cast<int64_t>(front.size());
  for (int64_t i = std::abs(racking); i <= n - 1 - std::abs(racking); ++i) {
    const int64_t fi = racking_bed == kFrontBed ? i - racking : i;
    const int64_t bi = racking_bed == kBackBed ? i - racking : i;
    // Skips any column whose partner index falls outside the row.
    if (fi < 0 || fi >= n || bi < 0 || bi >= n) continue;
    // The front is changed first. So a front 24 facing a back 24 becomes 'M', is then no longer
    // 25, and the back 24 becomes 'M' too.
    if (front[fi] == 24 && back[bi] != 25) front[fi] = 'M';
    if (front[fi] != 25 && back[bi] == 24) back[bi] = 'M';
  }
}

// The eight letters M m F f G g S s count as knitting codes.
bool IsKnitting(uint8_t c) { return std::string("MmFfGgSs").find(static_cast<char>(c)) != std::string::npos; }

// Codes 0, 25 and 126 count as empty and are set to 0. A knitting code sets StateKnit and marks
// its bed busy. Code 24 sets StateTransfer. Every non-empty code widens lowest and highest. Later
// codes overwrite the state, so a front 'M' with a back 24 leaves StateTransfer. A cell changes
// only when its pair is in the list: a front 'M' over a back 25 becomes ('M',0) and gives 21.
NeedleUse EnterSymbols(const std::vector<uint8_t>& front, const std::vector<uint8_t>& back,
                       std::vector<uint8_t>& symbols, uint8_t* row_state) {
  NeedleUse use;
  for (size_t j = 0; j < front.size(); ++j) {
    uint8_t codes[2] = {front[j], back[j]};
    for (int bed = 0; bed < 2; ++bed) {
      uint8_t& c = codes[bed];
      if (c == 0 || c == 25 || c == 126) {
        c = 0;
        continue;
      }
      if (IsKnitting(c)) {
        *row_state = StateKnit;
        (bed == 0 ? use.front_idle : use.back_idle) = false;
      } else if (c == 24) {
        *row_state = StateTransfer;
      }
      use.lowest = std::min<uint16_t>(use.lowest, static_cast<uint16_t>(j));
      use.highest = std::max<uint16_t>(use.highest, static_cast<uint16_t>(j));
    }
    const int symbol = SymbolOfPair(codes[0], codes[1]);
    if (symbol >= 0) symbols[j] = static_cast<uint8_t>(symbol);
  }
  return use;
}

// A code's first position decides its setting: 0-based positions 0, 2, … give 2, odd ones give 1,
// and a missing code gives 0. In "MmFf", 'M' gives 2, 'm' gives 1 and 'F' gives 2.
int StitchSetting(const std::string& stitch_codes, uint8_t code) {
  const size_t at = stitch_codes.find(static_cast<char>(code));
  if (at == std::string::npos) return 0;
  return (at + 1) % 2 == 1 ? 2 : 1;
}

}  // namespace simple

// Codes as rows have them: mostly the ones the tables name, now and then any byte.
std::vector<uint8_t> RandomCodes(std::mt19937& rng, size_t n, int transfer_share) {
  // 0 appears twice, so empty cells come up twice as often as any other common code.
  static const uint8_t kCommon[] = {0, 0, 'M', 'm', 'F', 'f', 'G', 'g', 'S', 's',
                                    25, 126, 'C', 'H', 'h', '-'};
  std::vector<uint8_t> codes(n);
  for (uint8_t& c : codes) {
    const uint32_t pick = rng() % 100;
    // A pick below transfer_share gives 24 or 25 by its parity. A pick below 95 gives a common
    // code, and the rest give any byte.
    if (static_cast<int>(pick) < transfer_share) {
      c = pick % 2 == 0 ? 24 : 25;
    } else if (pick < 95) {
      c = kCommon[rng() % std::size(kCommon)];
    } else {
      c = static_cast<uint8_t>(rng());
    }
  }
  return codes;
}

// Rows one needle wide, a few wide and as wide as the image files take.
const size_t kWidths[] = {1, 2, 3, 5, 8, 64, 990};

// All 65536 front and back pairs are checked, so codes outside the list must also give -1.
TEST(ModelRowTest, SymbolOfPairEqualsTheSearchOfThePairListForEveryPair) {
  for (int front = 0; front < 256; ++front) {
    for (int back = 0; back < 256; ++back) {
      ASSERT_EQ(SymbolOfPair(static_cast<uint8_t>(front), static_cast<uint8_t>(back)),
                simple::SymbolOfPair(static_cast<uint8_t>(front), static_cast<uint8_t>(back)))
          << front << "," << back;
    }
  }
}

// Trials with trial % 4 equal to 0 or 1 load the front or the back with transfers.
TEST(ModelRowTest, EnterSymbolsEqualsTheSimpleScan) {
  std::mt19937 rng(7);
  for (size_t n : kWidths) {
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<uint8_t> front = RandomCodes(rng, n, trial % 4 == 0 ? 30 : 2);
      std::vector<uint8_t> back = RandomCodes(rng, n, trial % 4 == 1 ? 30 : 2);
      // Rows with nothing to do, or one code at an edge column only.
      if (trial % 10 == 3) std::fill(front.begin(), front.end(), 0);
      // Trial % 10 == 3 gives a row with nothing to do. Trial % 10 == 4 leaves one 24 at column 0
      // or n-1 over an empty back.
      if (trial % 10 == 3 || trial % 10 == 4) std::fill(back.begin(), back.end(), 126);
      if (trial % 10 == 4) front[trial % 20 < 10 ? 0 : n - 1] = 24;
      std::vector<uint8_t> cells(n);
      // Cells start as random bytes, so a column whose pair is not listed must keep its byte.
      for (uint8_t& c : cells) c = static_cast<uint8_t>(rng());
      std::vector<uint8_t> expected_cells = cells;
      // The state starts at any of the six values, so a row with no knit or transfer code must
      // leave it unchanged.
      uint8_t state = static_cast<uint8_t>(trial % 6);
      uint8_t expected_state = state;

      const NeedleUse use = EnterSymbols(front.data(), back.data(), n, cells.data(), &state);
      const NeedleUse expected = simple::EnterSymbols(front, back, expected_cells, &expected_state);
      ASSERT_EQ(cells, expected_cells) << "n " << n << " trial " << trial;
      ASSERT_EQ(state, expected_state) << "n " << n << " trial " << trial;
      ASSERT_EQ(use.front_idle, expected.front_idle);
      ASSERT_EQ(use.back_idle, expected.back_idle);
      ASSERT_EQ(use.lowest, expected.lowest);
      ASSERT_EQ(use.highest, expected.highest);
    }
  }
}

TEST(ModelRowTest, KnitUnpartneredTransfersEqualsTheCheckedLoop) {
  std::mt19937 rng(11);
  for (size_t n : kWidths) {
    for (int racking = -5; racking <= 5; ++racking) {
      // Three racking-bed values are tried with rackings -5..5. Wide rackings leave narrow rows
      // with no column to walk.
      for (uint8_t racking_bed : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        for (int trial = 0; trial < 12; ++trial) {
          std::vector<uint8_t> front = RandomCodes(rng, n, 40);
          std::vector<uint8_t> back = RandomCodes(rng, n, 40);
          // Trial 0 has no 24 on either bed, trial 1 has none on the back, and trial 2 puts 24 in
          // both edge columns of both beds.
          if (trial == 0) std::replace(front.begin(), front.end(), uint8_t{24}, uint8_t{25});
          if (trial <= 1) std::replace(back.begin(), back.end(), uint8_t{24}, uint8_t{25});
          // Transfers at both edge columns.
          if (trial == 2) front.front() = front.back() = back.front() = back.back() = 24;
          std::vector<uint8_t> expected_front = front, expected_back = back;
          KnitUnpartneredTransfers(racking, racking_bed, front.data(), back.data(), n);
          simple::KnitUnpartneredTransfers(racking, racking_bed, expected_front, expected_back);
          ASSERT_EQ(front, expected_front) << "n " << n << " racking " << racking;
          ASSERT_EQ(back, expected_back) << "n " << n << " racking " << racking;
        }
      }
    }
  }
}

TEST(ModelRowTest, StitchSettingsEqualTheFirstOccurrenceForEveryCode) {
  std::mt19937 rng(3);
  // The three-character constructor keeps the embedded NUL, so code 0 also has a first occurrence
  // to match.
  std::vector<std::string> texts = {"", "MmFf", "mM", "MMmm", std::string("F\0f", 3)};
  for (int k = 0; k < 50; ++k) {
    std::string text(rng() % 12, '\0');
    // Even k draws from the stitch letters and one byte above 127. Odd k draws any byte.
    for (char& c : text) c = static_cast<char>(k % 2 == 0 ? "MmFfGgSs\xE4"[rng() % 9] : rng());
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::array<uint8_t, 256> settings = StitchSettings(text);
    for (int code = 0; code < 256; ++code) {
      ASSERT_EQ(settings[code], simple::StitchSetting(text, static_cast<uint8_t>(code)))
          << "code " << code << " in \"" << text << "\"";
    }
  }
}

// Whole rows through the row intake: each picture row holds the symbols, state and needles that
// the simple forms make of the row's codes.
class ModelRowJobTest : public SimTest {};

// For 1, 6 and 990 needles, 40 rows are knitted before a single AddModelRow call, which must turn
// all of them into picture rows.
TEST_F(ModelRowJobTest, PictureRowsEqualTheSimpleFormsOfTheirCodes) {
  std::mt19937 rng(5);
  for (uint16_t needles : {uint16_t{1}, uint16_t{6}, uint16_t{990}}) {
    Start(needles, [](InitSettings& s) {
      s.ModelImageOn = 1;
      s.SimulationOn = 1;
      s.RackingBed = 1;
      s.StitchCodes = "MmFf";
    });
    struct Expected {
      std::vector<uint8_t> symbols, front, back;
      uint8_t state;
      NeedleUse use;
    };
    std::vector<Expected> rows;
    for (int k = 0; k < 40; ++k) {
      RowHeader header = Row(k % 2 == 0 ? '>' : '<');
      // rng() % 5 - 2 gives rackings from -2 to 2.
      header.Racking = static_cast<int8_t>(static_cast<int>(rng() % 5) - 2);
      header.Densities[0].Value = 10;
      header.Densities[2].Value = 20;
      Knit(header, RandomCodes(rng, needles, k % 3 == 0 ? 30 : 0),
           RandomCodes(rng, needles, k % 3 == 0 ? 30 : 0));
      // Every fifth row from row 1 also gets a dynamic density row. Its values are c / 3 per
      // column (0, 0, 0, 1, …), and the expected symbols must not depend on them.
      if (k % 5 == 1) {
        DynamicDensityRow dynamic;
        dynamic.Bed = static_cast<uint8_t>(k % 2);
        for (int c = 0; c < needles; ++c) dynamic.Values.push_back(static_cast<int16_t>(c / 3));
        AddFsDynamisch(lib, dynamic);
      }
      Expected e;
      e.front = lib.job.Sim.FrontCodes;
      e.back = lib.job.Sim.BackCodes;
      // Racking bed 1 matches the RackingBed = 1 setting above.
      simple::KnitUnpartneredTransfers(header.Racking, 1, e.front, e.back);
      // The expected row starts like a fresh picture row: every needle cell kNeedleDefault and the
      // state StateEmpty.
      e.symbols.assign(needles, kNeedleDefault);
      e.state = StateEmpty;
      e.use = simple::EnterSymbols(e.front, e.back, e.symbols, &e.state);
      rows.push_back(e);
    }
    AddModelRow(lib);
    ASSERT_EQ(lib.job.Model.ModelRowCount, rows.size());
    // Picture rows are numbered from 1, so picture row r holds knitted row r - 1.
    for (size_t r = 1; r <= rows.size(); ++r) {
      const Expected& e = rows[r - 1];
      const uint8_t* cells = ModelPlane(lib, kModelSymbolPlane).Get(static_cast<uint16_t>(r));
      // Needle cells start after kControlCells left control cells.
      ASSERT_EQ(std::vector<uint8_t>(cells + kControlCells, cells + kControlCells + needles),
                e.symbols)
          << "needles " << needles << " row " << r;
      const ModelRowInfo info = LoadModelRowInfo(lib, static_cast<uint16_t>(r));
      EXPECT_EQ(info.RowState, e.state) << r;
      EXPECT_EQ(info.FirstNeedle, e.use.lowest) << r;
      EXPECT_EQ(info.LastNeedle, e.use.highest) << r;
      // An image mark is 1 when its bed knits on the row and 0 when the bed is idle.
      EXPECT_EQ(Record(static_cast<uint16_t>(r)).ImageMark(0), e.use.front_idle ? 0 : 1) << r;
      EXPECT_EQ(Record(static_cast<uint16_t>(r)).ImageMark(1), e.use.back_idle ? 0 : 1) << r;
    }
    // The last row's codes as the image left them.
    EXPECT_EQ(lib.job.Sim.FrontCodes, rows.back().front);
    // Both beds must end as the transfer step left the last row's codes.
    EXPECT_EQ(lib.job.Sim.BackCodes, rows.back().back);
  }
}

}  // namespace
}  // namespace corvalin
