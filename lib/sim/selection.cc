#include "sim/selection.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "job/library.h"
#include "job/messages.h"
#include "job/vocabulary.h"
#include "sim/records.h"

namespace corvalin {
namespace {

// Symbols by bed, front then back.
constexpr uint8_t kKnitSymbol[2] = {18, 19};
constexpr uint8_t kTuckSymbol[2] = {20, 21};
constexpr uint8_t kSplitSymbol[2] = {123, 122};

enum TransferKind : uint8_t { kKindReceive = 0, kKindSend = 1, kKindOther = 2 };

// Racked back-bed symbols at kind * 4 + F2 * 2 + F1; 46 leaves the symbol as it is.
constexpr uint8_t kRackedTableR[12] = {107, 108, 109, 28, 110, 111, 112, 29, 30, 113, 114, 46};
constexpr uint8_t kRackedTableC[12] = {107, 108, 109, 28, 119, 120, 121, 122, 30, 113, 114, 46};

enum class LoopEffect : uint8_t { kKept, kEmptied };
enum class DensityFrom : uint8_t { kNone, kSetting1, kSetting2, kOne };

struct CodeAction {
  bool known = false;
  uint8_t symbol[2] = {0, 0};
  bool sets_colour = false;  // colour 207; otherwise the colour stays
  LoopEffect loop = LoopEffect::kKept;
  DensityFrom density = DensityFrom::kNone;
  TransferKind kind = kKindOther;
  bool hold_move = false;     // H or h: through the holding buffer
  bool hands_over = false;    // 24 or C: the loop goes to the opposite needle
  bool transfer_type = false;  // keeps the back row from the racking shift
};

constexpr CodeAction ActionOf(uint8_t code) {
  auto make = [](uint8_t front, uint8_t back, bool colour, LoopEffect loop, DensityFrom density,
                 TransferKind kind) {
    CodeAction a;
    a.known = true;
    a.symbol[0] = front;
    a.symbol[1] = back;
    a.sets_colour = colour;
    a.loop = loop;
    a.density = density;
    a.kind = kind;
    return a;
  };
  using L = LoopEffect;
  using D = DensityFrom;
  CodeAction a;
  switch (code) {
    case kCodeKnit: a = make(18, 19, true, L::kEmptied, D::kSetting1, kKindOther); break;
    case kCodeKnit2: a = make(75, 76, true, L::kEmptied, D::kSetting2, kKindOther); break;
    case kCodeTuck: a = make(20, 21, true, L::kKept, D::kSetting1, kKindOther); break;
    case kCodeTuck2: a = make(77, 78, true, L::kKept, D::kSetting2, kKindOther); break;
    case kCodeRelease: a = make(0, 82, false, L::kEmptied, D::kSetting1, kKindOther); break;
    case kCodeRelease2: a = make(4, 6, false, L::kEmptied, D::kSetting2, kKindOther); break;
    case kCodeSelect: a = make(16, 17, false, L::kKept, D::kSetting1, kKindOther); break;
    case kCodeSelect2: a = make(16, 17, false, L::kKept, D::kSetting2, kKindOther); break;
    case kCodeSplit: a = make(123, 122, true, L::kKept, D::kOne, kKindSend); break;
    case kCodeTransfer: a = make(32, 29, true, L::kKept, D::kOne, kKindSend); break;
    case kCodeReceive: a = make(31, 28, true, L::kKept, D::kOne, kKindReceive); break;
    case kCodeMarked: a = make(45, 68, true, L::kKept, D::kOne, kKindOther); break;
    case kCodeHoldOut: a = make(32, 29, true, L::kKept, D::kOne, kKindOther); break;
    case kCodeHoldIn: a = make(31, 28, true, L::kKept, D::kOne, kKindOther); break;
    default: break;
  }
  a.hold_move = code == kCodeHoldOut || code == kCodeHoldIn;
  a.hands_over = code == kCodeTransfer || code == kCodeSplit;
  a.transfer_type = IsLoopHandover(code) || a.hold_move;
  return a;
}

// The code table by bed and code, packed into four bytes, so that a needle costs one load
// instead of a decision per code.
struct NeedleStep {
  static constexpr uint8_t kKnown = 1, kSetsColour = 2, kEmptiesLoop = 4, kHoldMove = 8,
                           kHandsOver = 16, kTransferType = 32, kLooksAcross = 64;
  uint8_t symbol = 0;
  uint8_t flags = 0;
  uint8_t density = 0;  // DensityFrom
  TransferKind kind = kKindOther;
};
static_assert(sizeof(NeedleStep) == 4);

constexpr std::array<std::array<NeedleStep, 256>, 2> MakeSteps() {
  std::array<std::array<NeedleStep, 256>, 2> steps{};
  for (int bed = 0; bed < 2; ++bed) {
    for (int c = 0; c < 256; ++c) {
      const CodeAction a = ActionOf(static_cast<uint8_t>(c));
      NeedleStep& step = steps[bed][c];
      step.symbol = a.symbol[bed];
      step.flags = static_cast<uint8_t>(
          (a.known ? NeedleStep::kKnown : 0) | (a.sets_colour ? NeedleStep::kSetsColour : 0) |
          (a.loop == LoopEffect::kEmptied ? NeedleStep::kEmptiesLoop : 0) |
          (a.hold_move ? NeedleStep::kHoldMove : 0) | (a.hands_over ? NeedleStep::kHandsOver : 0) |
          (a.transfer_type ? NeedleStep::kTransferType : 0) |
          (a.kind != kKindOther ? NeedleStep::kLooksAcross : 0));
      step.density = static_cast<uint8_t>(a.density);
      step.kind = a.kind;
    }
  }
  return steps;
}
constexpr std::array<std::array<NeedleStep, 256>, 2> kSteps = MakeSteps();

// A needle outside the bed holds no code.
uint8_t CodeAt(const std::vector<uint8_t>& codes, int32_t column) {
  return column >= 0 && static_cast<size_t>(column) < codes.size() ? codes[column] : 0;
}

struct Pass {
  BedIndex bed;
  PlaneRow own_symbol, own_colour, other_symbol, other_colour, own_loop, other_loop;
  DensityRow density;
  const std::vector<uint8_t>& own_codes;
  const std::vector<uint8_t>& other_codes;
};

// What one pass reads of its row record and the job, the same at every needle.
struct PassFrame {
  PassFrame(const JobState& job, const Pass& pass, const RowRecordView& record)
      : needles(job.Settings.NeedleCount),
        bed(pass.bed),
        front(pass.bed == kFrontBed),
        racking_bed(job.Settings.RackingBed == pass.bed),
        back_racks(job.Settings.RackingBed == kBackBed),
        racking(record.Racking()),
        racking_after(record.RackingAfter()),
        change(record.RackingChangeNeedle()),
        change_column(change & 0x7FFF),
        moving_left(record.Direction() == kMovingLeft),
        move_distance(record.MoveDistance()),
        front_offset(record.FrontOffset()),
        densities{0, record.DensityValue(front ? 0 : 2), record.DensityValue(front ? 1 : 3), 1},
        front_codes(front ? pass.own_codes : pass.other_codes),
        back_codes(front ? pass.other_codes : pass.own_codes) {}

  const int32_t needles;
  const BedIndex bed;
  const bool front;
  const bool racking_bed;  // this bed racks (RackingBed 0: the front bed; 1: the back bed)
  const bool back_racks;
  const int32_t racking;
  const int32_t racking_after;
  const uint16_t change;
  const int32_t change_column;
  const bool moving_left;
  const int32_t move_distance;
  const int32_t front_offset;
  const int16_t densities[4];  // by DensityFrom: none, setting 1, setting 2, one
  const std::vector<uint8_t>& front_codes;
  const std::vector<uint8_t>& back_codes;
};

// The codes of a bed by needle, 0 <= column < NeedleCount: checked, or read as an array.
template <bool kChecked>
class BedCodes {
 public:
  explicit BedCodes(const std::vector<uint8_t>& codes) : codes_(codes), p_(codes.data()) {}
  uint8_t operator[](int32_t column) const {
    if constexpr (kChecked) {
      return CodeAt(codes_, column);
    } else {
      return p_[column];
    }
  }

 private:
  const std::vector<uint8_t>& codes_;
  const uint8_t* p_;
};

// The rows of a pass as one loop touches them: checked per cell, or, when every row and code
// array holds the needles, as plain arrays.
template <bool kChecked>
struct PassCells {
  using Row = std::conditional_t<kChecked, PlaneRow, UncheckedRow>;
  using Densities = std::conditional_t<kChecked, DensityRow, UncheckedDensityRow>;
  PassCells(const Pass& pass, const PassFrame& frame)
      : own_symbol(pass.own_symbol),
        own_colour(pass.own_colour),
        other_symbol(pass.other_symbol),
        other_colour(pass.other_colour),
        own_loop(pass.own_loop),
        other_loop(pass.other_loop),
        density(pass.density),
        own_codes(pass.own_codes),
        front_codes(frame.front_codes),
        back_codes(frame.back_codes) {}
  Row own_symbol, own_colour, other_symbol, other_colour, own_loop, other_loop;
  Densities density;
  BedCodes<kChecked> own_codes, front_codes, back_codes;
};

// A hold move marks the other bed's row at the same needle.
template <class Cells>
void MarkHoldMove(const PassFrame& frame, Cells& cells, uint8_t code, int32_t i) {
  const uint8_t mark = code == kCodeHoldOut ? (frame.front ? 35 : 37) : (frame.front ? 34 : 36);
  cells.other_symbol.Set(i, mark);
  cells.other_colour.Set(i, kColourNoYarn);
}

// A hold move takes the loop out into the holding buffer or back from it, at the buffer entry
// that the move distance points to.
template <class Cells>
void MoveThroughHoldBuffer(const PassFrame& frame, Cells& cells, std::vector<uint8_t>& hold_buffer,
                           uint8_t code, int32_t i) {
  const int32_t distance = frame.move_distance - (frame.racking_bed ? frame.racking : 0) -
                           (frame.front ? frame.front_offset : 0);
  const int32_t entry = i - distance;
  if (entry <= 0 || entry > frame.needles || static_cast<size_t>(entry) >= hold_buffer.size()) {
    return;
  }
  if (code == kCodeHoldOut) {
    hold_buffer[entry] = cells.own_loop.Get(i, kNoLoop);
    cells.own_loop.Set(i, kNoLoop);
  } else {
    cells.own_loop.Set(i, hold_buffer[entry]);
    hold_buffer[entry] = kNoLoop;
  }
}

// The racking at needle i: the row's racking, or the racking after the change needle on the
// side the carriage reaches later.
int32_t RackingAt(const PassFrame& frame, int32_t i) {
  if (frame.racking == 0) return 0;
  if (frame.change == kNoRackingChange) return frame.racking;
  const bool above = i > frame.change_column;
  if (frame.moving_left) return above ? frame.racking : frame.racking_after;
  return above ? frame.racking_after : frame.racking;
}

// The needle opposite needle i on the other bed.
int32_t OppositeNeedle(const PassFrame& frame, int32_t i, int32_t racking) {
  if (frame.front) return frame.back_racks ? i - racking : i + racking;
  return frame.back_racks ? i + racking : i - racking;
}

// A send without a receiving needle shows as a knit (a split on a racking back bed as a
// tuck), a receive without a sending needle as a tuck.
template <class Cells>
void ShowUnpartneredTransfer(const PassFrame& frame, Cells& cells, TransferKind kind, int32_t i,
                             uint8_t opposite) {
  const BedIndex bed = frame.bed;
  if (kind == kKindSend && opposite != kCodeReceive) {
    cells.own_colour.Set(i, kColourNoYarn);
    const bool split_shown = cells.own_symbol.Get(i) == kSplitSymbol[bed];
    cells.own_symbol.Set(i, frame.back_racks && split_shown ? kTuckSymbol[bed] : kKnitSymbol[bed]);
  } else if (kind == kKindReceive && opposite != kCodeTransfer && opposite != kCodeSplit) {
    cells.own_symbol.Set(i, kTuckSymbol[bed]);
    cells.own_colour.Set(i, kColourNoYarn);
  }
}

// On a racked back bed the symbol tells which of the two neighbours take part in a loop
// handover: each side stays quiet (1) unless a handover code stands there or in a front
// column that the racking passes over.
template <class Cells>
void ShowRackedBackSymbol(const PassFrame& frame, Cells& cells, TransferKind kind, int32_t i,
                          int32_t racking) {
  int side1_quiet = 1, side2_quiet = 1;
  const uint8_t front_here = cells.front_codes[i];
  const uint8_t back_here = cells.back_codes[i];
  if ((racking < 0) == !frame.back_racks) {
    if (IsLoopHandover(front_here)) side1_quiet = 0;
    if (IsLoopHandover(back_here)) side2_quiet = 0;
  } else {
    if (IsLoopHandover(front_here)) side2_quiet = 0;
    if (IsLoopHandover(back_here)) side1_quiet = 0;
  }
  const int32_t sign = racking < 0 ? -1 : 1;
  for (int32_t t = 1; t < std::abs(racking); ++t) {
    const int32_t column = frame.back_racks ? i + t * sign : i - t * sign;
    if (column < 0 || column >= frame.needles) continue;
    if (IsLoopHandover(cells.front_codes[column])) {
      side1_quiet = 0;
      side2_quiet = 0;
      break;
    }
  }
  const uint8_t* table = back_here == kCodeSplit ? kRackedTableC : kRackedTableR;
  const uint8_t value = table[kind * 4 + side2_quiet * 2 + side1_quiet];
  if (value != kEmptyBackSymbol) {
    cells.own_symbol.Set(i, value);
    cells.own_colour.Set(i, kColourNoYarn);
  }
}

// The part of a needle's work that looks across to the other bed or into the holding buffer:
// hold moves, unpartnered transfers, the racked back-bed symbols and the loop handover.
template <class Cells>
void WorkAcross(const PassFrame& frame, const Pass& pass, Cells& cells,
                std::vector<uint8_t>& hold_buffer, uint8_t code, const NeedleStep& step,
                int32_t i) {
  if ((step.flags & NeedleStep::kHoldMove) != 0) {
    MarkHoldMove(frame, cells, code, i);
    MoveThroughHoldBuffer(frame, cells, hold_buffer, code, i);
  }
  const int32_t racking = RackingAt(frame, i);
  const int32_t opposite = OppositeNeedle(frame, i, racking);
  ShowUnpartneredTransfer(frame, cells, step.kind, i, CodeAt(pass.other_codes, opposite));
  if (!frame.front && racking != 0) ShowRackedBackSymbol(frame, cells, step.kind, i, racking);

  // The loop goes over to the opposite needle; a split keeps its own.
  if ((step.flags & NeedleStep::kHandsOver) != 0 && opposite >= 0 && opposite < frame.needles) {
    const uint8_t loop = cells.own_loop.Get(i, kNoLoop);
    if (loop != kNoLoop) {
      cells.other_loop.Set(opposite, loop);
      if (code == kCodeTransfer) cells.own_loop.Set(i, kNoLoop);
    }
  }
}

// One pass over all columns of one bed. Returns whether it met a transfer-type code.
//
// The checked form works needle by needle. The unchecked form, for rows that hold every needle
// and are distinct rows, first gives every needle its own symbol, colour, loop and density
// from the code table, then makes the work across for the needles that have any, in the same
// order. The two agree: the work across at needle i reads only needle i's own cells, the codes
// and the holding buffer, and writes needle i's own cells, the other bed's rows and the
// buffer, none of which the table step of another needle touches. What the loops read at
// every needle is held in locals: the byte stores into the rows could otherwise stand for any
// of it, and it would be read again after each.
template <bool kChecked>
bool PassOver(const PassFrame& frame, const Pass& pass, std::vector<uint8_t>& hold_buffer) {
  PassCells<kChecked> cells(pass, frame);
  const int32_t needles = frame.needles;
  const int16_t densities[4] = {frame.densities[0], frame.densities[1], frame.densities[2],
                                frame.densities[3]};
  const std::array<NeedleStep, 256>& steps = kSteps[frame.bed];
  // Only a transfer code, a hold move or a racked back bed works across.
  const bool racked_back = !frame.front && frame.racking != 0;
  constexpr uint8_t kAcross = NeedleStep::kHoldMove | NeedleStep::kLooksAcross;
  uint8_t seen = 0;

  for (int32_t i = 0; i < needles; ++i) {
    const uint8_t code = cells.own_codes[i];
    const NeedleStep step = steps[code];
    seen |= step.flags;
    if ((step.flags & NeedleStep::kKnown) != 0) {
      cells.own_symbol.Set(i, step.symbol);
      if ((step.flags & NeedleStep::kSetsColour) != 0) cells.own_colour.Set(i, kColourNoYarn);
      if ((step.flags & NeedleStep::kEmptiesLoop) != 0) cells.own_loop.Set(i, kNoLoop);
    }
    cells.density.Set(i, densities[step.density]);
    if constexpr (kChecked) {
      if ((step.flags & kAcross) != 0 || racked_back) {
        WorkAcross(frame, pass, cells, hold_buffer, code, step, i);
      }
    }
  }
  if constexpr (!kChecked) {
    if ((seen & kAcross) != 0 || racked_back) {
      for (int32_t i = 0; i < needles; ++i) {
        const uint8_t code = cells.own_codes[i];
        const NeedleStep& step = steps[code];
        if ((step.flags & kAcross) != 0 || racked_back) {
          WorkAcross(frame, pass, cells, hold_buffer, code, step, i);
        }
      }
    }
  }
  return (seen & NeedleStep::kTransferType) != 0;
}

// The bounds are checked once for the pass: rows and codes that hold every needle (as the
// planes sized at job start do) are read and written without a check per needle.
bool RunPass(Library& lib, Pass& pass, RowRecordView& record) {
  const PassFrame frame(lib.job, pass, record);
  const int32_t n = frame.needles;
  const bool fits = pass.own_symbol.width() >= n && pass.own_colour.width() >= n &&
                    pass.other_symbol.width() >= n && pass.other_colour.width() >= n &&
                    pass.own_loop.width() >= n && pass.other_loop.width() >= n &&
                    pass.density.width() >= n && pass.own_codes.size() >= static_cast<size_t>(n) &&
                    pass.other_codes.size() >= static_cast<size_t>(n);
  // A store that could not grow hands out one spare row for all its rows.
  const bool distinct = pass.own_symbol.bytes() != pass.other_symbol.bytes() &&
                        pass.own_colour.bytes() != pass.other_colour.bytes() &&
                        pass.own_loop.bytes() != pass.other_loop.bytes();
  std::vector<uint8_t>& hold_buffer = lib.job.Sim.HoldBuffer;
  return fits && distinct ? PassOver<false>(frame, pass, hold_buffer)
                          : PassOver<true>(frame, pass, hold_buffer);
}

// Moves the row's contents k columns to the right (k > 0) or left; the columns that nothing
// moves into keep their values.
void ShiftRow(PlaneRow row, int32_t k) {
  const int32_t width = row.width();
  const int32_t distance = std::abs(k);
  if (k == 0 || distance >= width) return;
  uint8_t* bytes = row.bytes();
  if (k > 0) {
    std::memmove(bytes + distance, bytes, static_cast<size_t>(width - distance));
  } else {
    std::memmove(bytes, bytes + distance, static_cast<size_t>(width - distance));
  }
}

void FitCodes(std::vector<uint8_t>* codes, const std::vector<uint8_t>& given, uint16_t needles) {
  codes->assign(needles, 0);
  std::copy_n(given.begin(), std::min<size_t>(given.size(), needles), codes->begin());
}

}  // namespace

void SimulateRow(Library& lib, uint16_t a) {
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  const uint16_t n = static_cast<uint16_t>(a / 2);
  const uint16_t front_row = static_cast<uint16_t>(a - 1);
  const uint16_t back_row = a;
  RowRecordView record(st.Rows.Get(n));

  // The first simulated knitting row of the job starts with empty needles and an empty
  // holding buffer, also when special rows came before it.
  if (a == 2 || job.Sim.HoldBuffer.empty()) {
    PlaneRowOf(st.LoopPlane, front_row).Fill(kNoLoop);
    PlaneRowOf(st.LoopPlane, back_row).Fill(kNoLoop);
    job.Sim.HoldBuffer.assign(static_cast<size_t>(job.Settings.NeedleCount) + 1, kNoLoop);
  }
  // The buffer follows the needle count, keeping the loops it holds.
  job.Sim.HoldBuffer.resize(static_cast<size_t>(job.Settings.NeedleCount) + 1, kNoLoop);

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
  front_colour.Fill(kColourNothing);
  back_colour.Fill(kColourNothing);
  front_symbol.Fill(kEmptyFrontSymbol);
  back_symbol.Fill(kEmptyBackSymbol);

  Pass front_pass{
      kFrontBed,          front_symbol,     front_colour, back_symbol,
      back_colour,        front_loop,       back_loop,    DensityRowOf(st.DensityPlane, front_row),
      job.Sim.FrontCodes, job.Sim.BackCodes};
  Pass back_pass{
      kBackBed,          back_symbol,       back_colour, front_symbol,
      front_colour,      back_loop,         front_loop,  DensityRowOf(st.DensityPlane, back_row),
      job.Sim.BackCodes, job.Sim.FrontCodes};
  const bool front_transfers = RunPass(lib, front_pass, record);
  const bool back_transfers = RunPass(lib, back_pass, record);

  if (!front_transfers && !back_transfers) {
    const int32_t k = job.Settings.RackingBed == kBackBed ? record.Racking() : -record.Racking();
    ShiftRow(back_symbol, k);
    ShiftRow(back_colour, k);
    ShiftRow(PlaneRowOf(st.LoopPlane, back_row), k);
  }
}

void CheckDisplayRows(Library& lib) {
  const uint32_t rows = uint32_t{lib.job.Sim.SimRowCount} + lib.job.Settings.BarRows;
  if (lib.job.Settings.BarRows > 0 && rows > kRowLimit) {
    lib.TellLimitOnce(messages::kLimitBarZone, messages::kBarZoneTooHigh, lib.job.Sim.RowCount);
  }
}

void AddSelektion(Library& lib, const Selection& selection) {
  JobState& job = lib.job;
  if (job.Sim.RowsSkipped) return;
  const uint16_t needles = job.Settings.NeedleCount;
  RowRecordView record(lib.stores.Rows.Get(job.Sim.RowCount));
  record.SetRackingChangeNeedle(selection.RackingChangeNeedle);

  // Codes that the host did not give (an address of 0) read as no action.
  FitCodes(&job.Sim.FrontCodes, selection.Front, needles);
  FitCodes(&job.Sim.BackCodes, selection.Back, needles);

  if (job.Settings.SimulationOn && SimRowsFit(job)) {
    job.Sim.SimRowCount = static_cast<uint16_t>(job.Sim.SimRowCount + 2);
    job.Sim.LastSimulatedRow = job.Sim.RowCount;
    SimulateRow(lib, job.Sim.SimRowCount);
    CheckDisplayRows(lib);
  } else if (job.Settings.SimulationOn) {
    lib.TellLimitOnce(messages::kLimitSimulation, messages::kSimulationFull, job.Sim.RowCount);
  }

  const uint16_t v = selection.RackingChangeNeedle;
  const uint16_t w = v & 0x7FFF;
  if (v != kNoRackingChange && w <= needles) {
    if ((v & 0x8000) != 0) {
      // Held at 0: a wrapped counter would put every later row behind the output range.
      if (job.Sim.OutputRows.Counter > 0) --job.Sim.OutputRows.Counter;
      std::fill(job.Sim.FrontCodes.begin() + w, job.Sim.FrontCodes.end(), 0);
      std::fill(job.Sim.BackCodes.begin() + w, job.Sim.BackCodes.end(), 0);
    } else {
      std::fill(job.Sim.FrontCodes.begin(), job.Sim.FrontCodes.begin() + w, 0);
      std::fill(job.Sim.BackCodes.begin(), job.Sim.BackCodes.begin() + w, 0);
    }
  }
  record.SetFirstCarrierEntry(0);
  record.SetLastCarrierEntry(0);
}

bool SimRowsReachableOrTell(Library& lib) {
  if (SimRowsReachable(lib.job)) return true;
  lib.TellLimitOnce(messages::kLimitSimulation, messages::kSimulationFull, lib.job.Sim.RowCount);
  return false;
}

void AddFsDynamisch(Library& lib, const DynamicDensityRow& densities) {
  JobState& job = lib.job;
  if (job.Sim.RowsSkipped) return;
  // Without an address there are no values to take.
  if (densities.Values.empty()) return;
  const BedIndex bed = densities.Bed == 0 ? kFrontBed : kBackBed;
  T_FsDynamRec& target = job.Sim.DynamicDensities[bed];
  target.Flag = 1;
  target.Values.assign(job.Settings.NeedleCount, 0);
  std::copy_n(densities.Values.begin(),
              std::min<size_t>(densities.Values.size(), job.Settings.NeedleCount),
              target.Values.begin());
  // Before the first simulated row there is no row to write into.
  if (job.Settings.SimulationOn && job.Sim.SimRowCount >= 2 && SimRowsReachableOrTell(lib)) {
    const uint16_t sim_row =
        static_cast<uint16_t>(job.Sim.SimRowCount - (bed == kFrontBed ? 1 : 0));
    DensityRow row = DensityRowOf(lib.stores.DensityPlane, sim_row);
    for (int32_t c = 0; c < job.Settings.NeedleCount; ++c) row.Set(c, target.Values[c]);
  }
}

}  // namespace corvalin
