// The simulation of a row against its simple form, needle by needle with a check at every
// cell, on many rows: random codes heavy in transfers and hold moves, rackings with and
// without a change needle, one needle to 990, rows as wide as the needles and narrower.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sim/records.h"
#include "sim/selection.h"
#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

// The simulation as it stood before it was made fast: a decision per code and a bounds check
// per cell.
namespace simple {

// Per-bed symbol pairs, indexed by bed the same way CodeAction::symbol is. RunPass uses them to
// overwrite a cell whose transfer finds no partner on the other bed.
constexpr uint8_t kKnitSymbol[2] = {18, 19};
constexpr uint8_t kTuckSymbol[2] = {20, 21};
constexpr uint8_t kSplitSymbol[2] = {123, 122};
// The enumerator values are group numbers in the racked tables below, which RunPass indexes as
// kind * 4 + f2 * 2 + f1, so their order must match the tables' three groups of four.
enum TransferKind : int { kKindReceive = 0, kKindSend = 1, kKindOther = 2 };
// Twelve entries, one group of four per TransferKind. The R and C tables differ only in the send
// group (entries 4 to 7), and RunPass picks C when the back code at the needle is 'C'. An entry of
// 46 tells RunPass to leave the cell as the earlier steps wrote it.
constexpr uint8_t kRackedTableR[12] = {107, 108, 109, 28, 110, 111, 112, 29, 30, 113, 114, 46};
constexpr uint8_t kRackedTableC[12] = {107, 108, 109, 28, 119, 120, 121, 122, 30, 113, 114, 46};

// What one code does to the cells of its own bed. A default-built action has known false, so an
// unlisted code writes no symbol, colour or loop and gets density 0.
struct CodeAction {
  bool known = false;
  uint8_t symbol[2] = {0, 0};
  bool colour = false;
  bool empties_loop = false;
  int density = 0;  // 0 none, 1 setting 1, 2 setting 2, 3 the value 1
  TransferKind kind = kKindOther;
};

// Every listed case goes through make, which sets known. symbol[0] is written on the front pass
// and symbol[1] on the back pass, so 'M' writes 18 on the front and 19 on the back.
CodeAction ActionOf(uint8_t code) {
  auto make = [](uint8_t front, uint8_t back, bool colour, bool empties, int density,
                 TransferKind kind) {
    return CodeAction{true, {front, back}, colour, empties, density, kind};
  };
  switch (code) {
    case 'M': return make(18, 19, true, true, 1, kKindOther);
    case 'm': return make(75, 76, true, true, 2, kKindOther);
    case 'F': return make(20, 21, true, false, 1, kKindOther);
    case 'f': return make(77, 78, true, false, 2, kKindOther);
    case 'G': return make(0, 82, false, true, 1, kKindOther);
    case 'g': return make(4, 6, false, true, 2, kKindOther);
    case 'S': return make(16, 17, false, false, 1, kKindOther);
    case 's': return make(16, 17, false, false, 2, kKindOther);
    // 'C' and 24 send and 25 receives. RunPass checks these against the code facing them on the
    // other bed, while 'H' and 'h' stay kKindOther and act through the hold buffer instead.
    case 'C': return make(123, 122, true, false, 3, kKindSend);
    case 24: return make(32, 29, true, false, 3, kKindSend);
    case 25: return make(31, 28, true, false, 3, kKindReceive);
    case '-': return make(45, 68, true, false, 3, kKindOther);
    case 'H': return make(32, 29, true, false, 3, kKindOther);
    case 'h': return make(31, 28, true, false, 3, kKindOther);
    default: return CodeAction{};
  }
}

bool IsHandover(uint8_t c) { return c == 24 || c == 25 || c == 'C'; }

// Columns outside the vector read as 0, which ActionOf does not know. Neighbours past either end,
// and code vectors shorter than the needle count, therefore behave like idle needles.
uint8_t CodeAt(const std::vector<uint8_t>& codes, int32_t column) {
  return column >= 0 && static_cast<size_t>(column) < codes.size() ? codes[column] : 0;
}

// One bed's view of the row. SimulateRow builds two with own and other swapped, so what the front
// pass writes into other_symbol or other_loop lands in the back rows. The code vectors are held by
// reference and must outlive the Pass.
struct Pass {
  int bed;
  PlaneRow own_symbol, own_colour, other_symbol, other_colour, own_loop, other_loop;
  DensityRow density;
  const std::vector<uint8_t>& own_codes;
  const std::vector<uint8_t>& other_codes;
};

// Walks needles 0 to NeedleCount - 1 of one bed. Per needle it writes the code's symbol, colour,
// loop and density, moves loops through the hold buffer, works out the racking at that needle, and
// corrects transfers with no partner opposite. On the back pass it then picks a racked symbol, and
// last it hands loops across. It returns whether this bed's codes held a handover or hold code.
bool RunPass(Library& lib, Pass& pass, const RowRecordView& record) {
  const JobState& job = lib.job;
  const int32_t needles = job.Settings.NeedleCount;
  const int bed = pass.bed;
  const bool front = bed == kFrontBed;
  const bool back_racks = job.Settings.RackingBed == kBackBed;
  const bool racking_bed = job.Settings.RackingBed == bed;
  const int32_t racking = record.Racking();
  const uint16_t change = record.RackingChangeNeedle();
  const std::vector<uint8_t>& front_codes = front ? pass.own_codes : pass.other_codes;
  const std::vector<uint8_t>& back_codes = front ? pass.other_codes : pass.own_codes;
  // Shared by both passes and by successive rows; SimulateRow sizes it NeedleCount + 1 before any
  // pass runs.
  std::vector<uint8_t>& hold = lib.job.Sim.HoldBuffer;
  bool met_transfer = false;

  for (int32_t i = 0; i < needles; ++i) {
    const uint8_t code = CodeAt(pass.own_codes, i);
    const CodeAction action = ActionOf(code);
    if (IsHandover(code) || code == 'H' || code == 'h') met_transfer = true;

    int16_t density = 0;
    if (action.known) {
      pass.own_symbol.Set(i, action.symbol[bed]);
      if (action.colour) pass.own_colour.Set(i, 207);
      if (action.empties_loop) pass.own_loop.Set(i, 255);
      // A hold code also marks the facing cell of the other bed's row at the same column, with a
      // symbol chosen by the code and the pass.
      if (code == 'H' || code == 'h') {
        pass.other_symbol.Set(i, code == 'H' ? (front ? 35 : 37) : (front ? 34 : 36));
        pass.other_colour.Set(i, 207);
      }
      // Density settings 1 and 2 read record values 0 and 1 on the front pass and 2 and 3 on the
      // back, so 'm' on the back reads DensityValue(3). Setting 3 writes 1 whatever the record
      // holds.
      const int k = front ? 0 : 2;
      density = action.density == 1   ? record.DensityValue(k)
                : action.density == 2 ? record.DensityValue(k + 1)
                : action.density == 3 ? 1
                                      : 0;
    }
    // Written for every needle, so a cell whose code is unknown gets 0 rather than keeping an
    // older value.
    pass.density.Set(i, density);

    if (code == 'H' || code == 'h') {
      // Offset from the needle to its hold slot: the move distance, less the racking when this
      // pass is on the racking bed, less the front offset on the front pass. For example, move 2,
      // racking 3 on this bed and front offset 1 on the front pass give x = -2, so needle 5 uses
      // slot 7.
      const int32_t x = record.MoveDistance() - (racking_bed ? racking : 0) -
                        (front ? record.FrontOffset() : 0);
      const int32_t j = i - x;
      // Slot 0 is never used, and slots past the needles or the buffer are skipped, leaving the
      // loop alone. 'H' parks the needle's loop in the slot and empties the needle; 'h' puts the
      // slot's loop back and empties the slot.
      if (j > 0 && j <= needles && static_cast<size_t>(j) < hold.size()) {
        if (code == 'H') {
          hold[j] = pass.own_loop.Get(i, 255);
          pass.own_loop.Set(i, 255);
        } else {
          pass.own_loop.Set(i, hold[j]);
          hold[j] = 255;
        }
      }
    }

    int32_t g = 0;
    // g is the racking in force at needle i. With a change needle, bit 15 is masked off and only
    // needles strictly above it take one racking: with direction '<' they keep Racking and the
    // rest take RackingAfter, otherwise the reverse. For example, racking 3, after -1, change
    // needle 10, direction '>': needle 12 gets -1 and needle 10 gets 3.
    if (racking != 0) {
      g = racking;
      if (change != kNoRackingChange) {
        const bool above = i > (change & 0x7FFF);
        if (record.Direction() == '<') {
          g = above ? racking : record.RackingAfter();
        } else {
          g = above ? record.RackingAfter() : racking;
        }
      }
    }
    // The needle on the other bed that faces i. The signs flip between passes so that each pass
    // maps back to the other: with the back bed racking and g = 2, front needle 5 faces back 3,
    // and back needle 3 faces front 5.
    const int32_t opposite = front ? (back_racks ? i - g : i + g) : (back_racks ? i + g : i - g);
    const uint8_t o = CodeAt(pass.other_codes, opposite);
    // A send whose facing code is not a receive is drawn as a knit. It is drawn as a tuck instead
    // when the back racks and the cell shows the split symbol. A receive facing neither 24 nor 'C'
    // is drawn as a tuck.
    if (action.kind == kKindSend && o != 25) {
      pass.own_colour.Set(i, 207);
      const bool split_shown = pass.own_symbol.Get(i) == kSplitSymbol[bed];
      pass.own_symbol.Set(i, back_racks && split_shown ? kTuckSymbol[bed] : kKnitSymbol[bed]);
    } else if (action.kind == kKindReceive && o != 24 && o != 'C') {
      pass.own_symbol.Set(i, kTuckSymbol[bed]);
      pass.own_colour.Set(i, 207);
    }

    // Only the back pass picks a racked symbol, and only when racked. f1 and f2 start at 1 and
    // drop to 0 when the front or back code at this column is a handover; which flag drops depends
    // on whether the racking direction agrees with the racking bed.
    if (!front && g != 0) {
      int f1 = 1, f2 = 1;
      const uint8_t fc = CodeAt(front_codes, i), bc = CodeAt(back_codes, i);
      if ((g < 0) == !back_racks) {
        if (IsHandover(fc)) f1 = 0;
        if (IsHandover(bc)) f2 = 0;
      } else {
        if (IsHandover(fc)) f2 = 0;
        if (IsHandover(bc)) f1 = 0;
      }
      const int32_t sign = g < 0 ? -1 : 1;
      // Any handover among the front codes at the |g| - 1 columns the racking passes over clears
      // both flags. With g = 3 and the back racking, these are columns i + 1 and i + 2.
      for (int32_t t = 1; t < std::abs(g); ++t) {
        const int32_t column = back_racks ? i + t * sign : i - t * sign;
        if (column < 0 || column >= needles) continue;
        if (IsHandover(CodeAt(front_codes, column))) {
          f1 = f2 = 0;
          break;
        }
      }
      const uint8_t* table = bc == 'C' ? kRackedTableC : kRackedTableR;
      // For a send with f2 = 0 and f1 = 1, this reads entry 1 * 4 + 0 * 2 + 1 = 5.
      const uint8_t value = table[action.kind * 4 + f2 * 2 + f1];
      if (value != 46) {
        pass.own_symbol.Set(i, value);
        pass.own_colour.Set(i, 207);
      }
    }

    // Runs after the hold move and the symbol steps, so it forwards whatever loop those left. 24
    // hands the loop over and empties its needle, while 'C' copies it and keeps its own.
    if ((code == 24 || code == 'C') && opposite >= 0 && opposite < needles) {
      const uint8_t loop = pass.own_loop.Get(i, 255);
      if (loop != 255) {
        pass.other_loop.Set(opposite, loop);
        if (code == 24) pass.own_loop.Set(i, 255);
      }
    }
  }
  return met_transfer;
}

// Uses memmove because source and target overlap; k > 0 moves bytes toward higher columns. The
// vacated columns keep their old bytes, and a shift of the width or more leaves the row alone. For
// width 5 and k = 2, bytes 0 to 2 move to 2 to 4, and bytes 0 and 1 are unchanged.
void ShiftRow(PlaneRow row, int32_t k) {
  const int32_t width = row.width();
  const int32_t distance = std::abs(k);
  if (k == 0 || distance >= width) return;
  if (k > 0) {
    std::memmove(row.bytes() + distance, row.bytes(), static_cast<size_t>(width - distance));
  } else {
    std::memmove(row.bytes(), row.bytes() + distance, static_cast<size_t>(width - distance));
  }
}

// a is even: the row record is a / 2, the front rows are a - 1 and the back rows are a. Loops from
// rows a - 1 and a are copied to a + 1 and a + 2, and the passes change only those copies.
void SimulateRow(Library& lib, uint16_t a) {
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  const RowRecordView record(st.Rows.Get(static_cast<uint16_t>(a / 2)));
  const uint16_t front_row = static_cast<uint16_t>(a - 1), back_row = a;
  // On the first row, or when there is no hold buffer yet, both incoming loop rows and every hold
  // slot start at 255.
  if (a == 2 || job.Sim.HoldBuffer.empty()) {
    PlaneRowOf(st.LoopPlane, front_row).Fill(255);
    PlaneRowOf(st.LoopPlane, back_row).Fill(255);
    job.Sim.HoldBuffer.assign(static_cast<size_t>(job.Settings.NeedleCount) + 1, 255);
  }
  // Keeps the buffer at one slot per needle plus slot 0, even after the needle count changed,
  // filling any new slots with 255.
  job.Sim.HoldBuffer.resize(static_cast<size_t>(job.Settings.NeedleCount) + 1, 255);
  PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 1))
      .CopyFrom(PlaneRowOf(st.LoopPlane, front_row));
  PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 2))
      .CopyFrom(PlaneRowOf(st.LoopPlane, back_row));
  PlaneRow front_symbol = PlaneRowOf(st.SymbolPlane, front_row);
  PlaneRow back_symbol = PlaneRowOf(st.SymbolPlane, back_row);
  PlaneRow front_colour = PlaneRowOf(st.ColourPlane, front_row);
  PlaneRow back_colour = PlaneRowOf(st.ColourPlane, back_row);
  PlaneRow front_loop = PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 1));
  PlaneRow back_loop = PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 2));
  // Cells that no code writes keep these fills.
  front_colour.Fill(208);
  back_colour.Fill(208);
  front_symbol.Fill(45);
  back_symbol.Fill(46);
  Pass front_pass{kFrontBed,   front_symbol, front_colour,
                  back_symbol, back_colour,  front_loop,
                  back_loop,   DensityRowOf(st.DensityPlane, front_row),
                  job.Sim.FrontCodes, job.Sim.BackCodes};
  Pass back_pass{kBackBed,     back_symbol, back_colour,
                 front_symbol, front_colour, back_loop,
                 front_loop,   DensityRowOf(st.DensityPlane, back_row),
                 job.Sim.BackCodes, job.Sim.FrontCodes};
  // The front pass runs first. It writes into the back loop row and the hold buffer, and the back
  // pass reads both, so swapping the calls changes the result.
  const bool front_transfers = RunPass(lib, front_pass, record);
  const bool back_transfers = RunPass(lib, back_pass, record);
  // With no handover or hold code on either bed, the racking is shown by shifting the back rows.
  // For example, racking 2 with the front racking gives k = -2, which moves the back columns two
  // places down.
  if (!front_transfers && !back_transfers) {
    const int32_t k = job.Settings.RackingBed == kBackBed ? record.Racking() : -record.Racking();
    ShiftRow(back_symbol, k);
    ShiftRow(back_colour, k);
    ShiftRow(PlaneRowOf(st.LoopPlane, back_row), k);
  }
}

}  // namespace simple

// What a row's simulation reads and writes besides the codes: simulated rows a - 1 to a + 2 of
// the four planes and the holding buffer, and row a + 3, where a write past the end of row
// a + 2 would land.
struct SimRows {
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> hold;
  // Equality covers every taken row and the hold buffer, so any single byte difference fails the
  // comparison.
  bool operator==(const SimRows&) const = default;
};

// Takes rows a - 1 to a + 3 of each plane, ElementSize bytes each, plane by plane: twenty rows in
// all. Put relies on this order.
SimRows Take(Library& lib, uint16_t a) {
  SimRows s;
  for (T_SimInfo* plane : {&lib.stores.SymbolPlane, &lib.stores.ColourPlane,
                           &lib.stores.LoopPlane, &lib.stores.DensityPlane}) {
    for (uint16_t r = static_cast<uint16_t>(a - 1); r <= a + 3; ++r) {
      const uint8_t* bytes = plane->Get(r);
      s.rows.emplace_back(bytes, bytes + plane->ElementSize);
    }
  }
  s.hold = lib.job.Sim.HoldBuffer;
  return s;
}

// Writes the twenty rows back in Take's order and restores the hold buffer, so one row can be
// simulated twice from the same state.
void Put(Library& lib, uint16_t a, const SimRows& s) {
  size_t k = 0;
  for (T_SimInfo* plane : {&lib.stores.SymbolPlane, &lib.stores.ColourPlane,
                           &lib.stores.LoopPlane, &lib.stores.DensityPlane}) {
    for (uint16_t r = static_cast<uint16_t>(a - 1); r <= a + 3; ++r) {
      std::copy(s.rows[k].begin(), s.rows[k].end(), plane->Get(r));
      ++k;
    }
  }
  lib.job.Sim.HoldBuffer = s.hold;
}

// Codes heavy in what looks across the beds: transfers, splits, receives, hold moves.
std::vector<uint8_t> RandomCodes(std::mt19937& rng, size_t n, int across_share) {
  // Duplicates weight the draw: 0 is three of the twelve knitting picks, and 24 and 25 are each
  // two of the seven across picks.
  static const uint8_t kKnitting[] = {0, 0, 0, 'M', 'm', 'F', 'f', 'G', 'g', 'S', 's', '-'};
  static const uint8_t kAcross[] = {24, 24, 25, 25, 'C', 'H', 'h'};
  std::vector<uint8_t> codes(n);
  for (uint8_t& c : codes) {
    // across_share percent of draws go to kAcross, the rest below 97 go to kKnitting, and the last
    // 3 percent are raw bytes, which include codes ActionOf does not know. A share of 40 gives 40,
    // 57 and 3 percent.
    const int pick = static_cast<int>(rng() % 100);
    if (pick < across_share) {
      c = kAcross[rng() % std::size(kAcross)];
    } else if (pick < 97) {
      c = kKnitting[rng() % std::size(kKnitting)];
    } else {
      c = static_cast<uint8_t>(rng());
    }
  }
  return codes;
}

class SimulationPassTest : public SimTest {
 protected:
  // Rows through the row intake; before each selection the state is kept, so that after it
  // the simple form can simulate the same row from the same state.
  void CompareRows(std::mt19937& rng, int rows) {
    const uint16_t n = lib.job.Settings.NeedleCount;
    for (int k = 0; k < rows; ++k) {
      RowHeader header = Row(rng() % 2 == 0 ? '>' : '<');
      // Ranges: racking -4 to 4, racking after -2 to 2, move distance -3 to 3, front offset -1 to
      // 1.
      header.Racking = static_cast<int8_t>(static_cast<int>(rng() % 9) - 4);
      header.RackingAfter = static_cast<int8_t>(static_cast<int>(rng() % 5) - 2);
      header.MoveDistance = static_cast<int8_t>(static_cast<int>(rng() % 7) - 3);
      header.FrontOffset = static_cast<int8_t>(static_cast<int>(rng() % 3) - 1);
      for (int d = 0; d < 4; ++d) header.Densities[d].Value = static_cast<int16_t>(10 * d + 7);
      AddNeueZeile(lib, header);

      Selection sel;
      // Rows cycle through the shares 0, 5, 40 and 40.
      const int across = k % 4 == 0 ? 0 : k % 4 == 1 ? 5 : 40;
      sel.Front = RandomCodes(rng, n, across);
      sel.Back = RandomCodes(rng, n, across);
      // Codes at the edge columns, and rows with one bed idle.
      if (k % 7 == 2) sel.Front.front() = sel.Back.back() = 24;
      if (k % 7 == 3) sel.Back.front() = sel.Front.back() = 'C';
      if (k % 11 == 5) std::fill(sel.Back.begin(), sel.Back.end(), 0);
      sel.RackingChangeNeedle = kNoRackingChange;
      // k % 9 == 4 implies k % 3 == 1, so bit 15 is only ever set on a change needle that was just
      // drawn; RunPass masks it off.
      if (k % 3 == 1) sel.RackingChangeNeedle = static_cast<uint16_t>(rng() % (n + 1));
      if (k % 9 == 4) sel.RackingChangeNeedle |= 0x8000;

      // The row pair the intake will simulate next. The assertion after AddSelektion checks that
      // it moved SimRowCount to exactly a.
      const uint16_t a = static_cast<uint16_t>(lib.job.Sim.SimRowCount + 2);
      // Loops on the needles before the row, as strokes would have left them, so that
      // transfers, splits and hold moves have loops to move.
      for (uint16_t r = static_cast<uint16_t>(a - 1); r <= a; ++r) {
        PlaneRow loops = PlaneRowOf(lib.stores.LoopPlane, r);
        for (int c = 0; c < loops.width(); ++c) {
          loops.Set(c, rng() % 3 == 0 ? kNoLoop : static_cast<uint8_t>(1 + rng() % 5));
        }
      }
      // The state before the row is taken, the intake simulates, and its result is kept. Then the
      // state is put back, the simple form simulates the same row from the full selection codes,
      // and the two results must match byte for byte.
      const SimRows before = Take(lib, a);
      AddSelektion(lib, sel);
      ASSERT_EQ(lib.job.Sim.SimRowCount, a);
      const SimRows fast = Take(lib, a);
      const std::vector<uint8_t> cut_front = lib.job.Sim.FrontCodes;
      const std::vector<uint8_t> cut_back = lib.job.Sim.BackCodes;

      Put(lib, a, before);
      lib.job.Sim.FrontCodes = sel.Front;
      lib.job.Sim.BackCodes = sel.Back;
      simple::SimulateRow(lib, a);
      ASSERT_TRUE(Take(lib, a) == fast) << "needles " << n << " row " << k + 1;
      // The intake's own codes go back, so the next row's intake continues from its own state
      // rather than the simple form's.
      lib.job.Sim.FrontCodes = cut_front;
      lib.job.Sim.BackCodes = cut_back;
    }
  }
};

TEST_F(SimulationPassTest, EqualsTheSimpleFormOnRandomRows) {
  std::mt19937 rng(17);
  // A fixed seed makes any failure repeat. Each needle count is tried with each racking bed, with
  // Start setting the job up afresh each time, and the 990-needle job runs 40 rows instead of 120.
  for (uint16_t needles : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{9}, uint16_t{64},
                           uint16_t{990}}) {
    for (uint8_t racking_bed : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(testing::Message() << needles << " needles, racking bed " << int{racking_bed});
      Start(needles, [&](InitSettings& s) { s.RackingBed = racking_bed; });
      CompareRows(rng, needles > 100 ? 40 : 120);
    }
  }
}

// Planes narrower than the needles (sized for another job) take the checked form; it writes
// what fits and reads outside as the simple form does.
TEST_F(SimulationPassTest, EqualsTheSimpleFormWhenThePlanesAreNarrower) {
  std::mt19937 rng(23);
  for (int plane : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "plane " << plane);
    Start(40, [](InitSettings& s) { s.RackingBed = 1; });
    // Plane 4 is the density plane in SimPlane's order, and it gets twice the width of the others.
    lib.stores.SimPlane(plane).SetWidth(plane == 4 ? 2 * 33 : 33);
    CompareRows(rng, 60);
  }
}

}  // namespace
}  // namespace corvalin
