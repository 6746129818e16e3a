#include "sim/selection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

enum TransferKind : int { kKindReceive = 0, kKindSend = 1, kKindOther = 2 };

// Racked back-bed symbols at kind * 4 + F2 * 2 + F1; 46 leaves the symbol as it is.
constexpr uint8_t kRackedTableR[12] = {107, 108, 109, 28, 110, 111, 112, 29, 30, 113, 114, 46};
constexpr uint8_t kRackedTableC[12] = {107, 108, 109, 28, 119, 120, 121, 122, 30, 113, 114, 46};

enum class LoopEffect { kKept, kEmptied };
enum class DensityFrom { kNone, kSetting1, kSetting2, kOne };

struct CodeAction {
  bool known = false;
  uint8_t symbol[2] = {0, 0};
  bool sets_colour = false;  // colour 207; otherwise the colour stays
  LoopEffect loop = LoopEffect::kKept;
  DensityFrom density = DensityFrom::kNone;
  TransferKind kind = kKindOther;
};

CodeAction ActionOf(uint8_t code) {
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
  switch (code) {
    case kCodeKnit: return make(18, 19, true, L::kEmptied, D::kSetting1, kKindOther);
    case kCodeKnit2: return make(75, 76, true, L::kEmptied, D::kSetting2, kKindOther);
    case kCodeTuck: return make(20, 21, true, L::kKept, D::kSetting1, kKindOther);
    case kCodeTuck2: return make(77, 78, true, L::kKept, D::kSetting2, kKindOther);
    case kCodeRelease: return make(0, 82, false, L::kEmptied, D::kSetting1, kKindOther);
    case kCodeRelease2: return make(4, 6, false, L::kEmptied, D::kSetting2, kKindOther);
    case kCodeSelect: return make(16, 17, false, L::kKept, D::kSetting1, kKindOther);
    case kCodeSelect2: return make(16, 17, false, L::kKept, D::kSetting2, kKindOther);
    case kCodeSplit: return make(123, 122, true, L::kKept, D::kOne, kKindSend);
    case kCodeTransfer: return make(32, 29, true, L::kKept, D::kOne, kKindSend);
    case kCodeReceive: return make(31, 28, true, L::kKept, D::kOne, kKindReceive);
    case kCodeMarked: return make(45, 68, true, L::kKept, D::kOne, kKindOther);
    case kCodeHoldOut: return make(32, 29, true, L::kKept, D::kOne, kKindOther);
    case kCodeHoldIn: return make(31, 28, true, L::kKept, D::kOne, kKindOther);
    default: return CodeAction{};
  }
}

bool IsTransferType(uint8_t code) {
  return IsLoopHandover(code) || code == kCodeHoldOut || code == kCodeHoldIn;
}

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
        setting1(record.DensityValue(front ? 0 : 2)),
        setting2(record.DensityValue(front ? 1 : 3)),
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
  const int16_t setting1;
  const int16_t setting2;
  const std::vector<uint8_t>& front_codes;
  const std::vector<uint8_t>& back_codes;
};

// The code table: own symbol, colour and loop, the other bed's marks of a hold move. Returns
// the density value of the needle.
int16_t ApplyCodeAction(const PassFrame& frame, Pass& pass, uint8_t code, const CodeAction& action,
                        int32_t i) {
  if (!action.known) return 0;
  pass.own_symbol.Set(i, action.symbol[frame.bed]);
  if (action.sets_colour) pass.own_colour.Set(i, kColourNoYarn);
  if (action.loop == LoopEffect::kEmptied) pass.own_loop.Set(i, kNoLoop);
  if (code == kCodeHoldOut || code == kCodeHoldIn) {
    const uint8_t mark = code == kCodeHoldOut ? (frame.front ? 35 : 37) : (frame.front ? 34 : 36);
    pass.other_symbol.Set(i, mark);
    pass.other_colour.Set(i, kColourNoYarn);
  }
  switch (action.density) {
    case DensityFrom::kNone: return 0;
    case DensityFrom::kSetting1: return frame.setting1;
    case DensityFrom::kSetting2: return frame.setting2;
    case DensityFrom::kOne: return 1;
  }
  return 0;
}

// A hold move takes the loop out into the holding buffer or back from it, at the buffer entry
// that the move distance points to.
void MoveThroughHoldBuffer(const PassFrame& frame, Pass& pass, std::vector<uint8_t>& hold_buffer,
                           uint8_t code, int32_t i) {
  const int32_t distance = frame.move_distance - (frame.racking_bed ? frame.racking : 0) -
                           (frame.front ? frame.front_offset : 0);
  const int32_t entry = i - distance;
  if (entry <= 0 || entry > frame.needles || static_cast<size_t>(entry) >= hold_buffer.size()) {
    return;
  }
  if (code == kCodeHoldOut) {
    hold_buffer[entry] = pass.own_loop.Get(i, kNoLoop);
    pass.own_loop.Set(i, kNoLoop);
  } else {
    pass.own_loop.Set(i, hold_buffer[entry]);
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
void ShowUnpartneredTransfer(const PassFrame& frame, Pass& pass, TransferKind kind, int32_t i,
                             uint8_t opposite) {
  const BedIndex bed = frame.bed;
  if (kind == kKindSend && opposite != kCodeReceive) {
    pass.own_colour.Set(i, kColourNoYarn);
    const bool split_shown = pass.own_symbol.Get(i) == kSplitSymbol[bed];
    pass.own_symbol.Set(i, frame.back_racks && split_shown ? kTuckSymbol[bed] : kKnitSymbol[bed]);
  } else if (kind == kKindReceive && opposite != kCodeTransfer && opposite != kCodeSplit) {
    pass.own_symbol.Set(i, kTuckSymbol[bed]);
    pass.own_colour.Set(i, kColourNoYarn);
  }
}

// On a racked back bed the symbol tells which of the two neighbours take part in a loop
// handover: each side stays quiet (1) unless a handover code stands there or in a front
// column that the racking passes over.
void ShowRackedBackSymbol(const PassFrame& frame, Pass& pass, TransferKind kind, int32_t i,
                          int32_t racking) {
  int side1_quiet = 1, side2_quiet = 1;
  const uint8_t front_here = CodeAt(frame.front_codes, i);
  const uint8_t back_here = CodeAt(frame.back_codes, i);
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
    if (IsLoopHandover(CodeAt(frame.front_codes, column))) {
      side1_quiet = 0;
      side2_quiet = 0;
      break;
    }
  }
  const uint8_t* table = back_here == kCodeSplit ? kRackedTableC : kRackedTableR;
  const uint8_t value = table[kind * 4 + side2_quiet * 2 + side1_quiet];
  if (value != kEmptyBackSymbol) {
    pass.own_symbol.Set(i, value);
    pass.own_colour.Set(i, kColourNoYarn);
  }
}

// One pass over all columns of one bed. Returns whether it met a transfer-type code.
bool RunPass(Library& lib, Pass& pass, RowRecordView& record) {
  JobState& job = lib.job;
  const PassFrame frame(job, pass, record);
  bool met_transfer = false;

  for (int32_t i = 0; i < frame.needles; ++i) {
    const uint8_t code = CodeAt(pass.own_codes, i);
    const CodeAction action = ActionOf(code);
    if (IsTransferType(code)) met_transfer = true;

    pass.density.Set(i, ApplyCodeAction(frame, pass, code, action, i));
    if (code == kCodeHoldOut || code == kCodeHoldIn) {
      MoveThroughHoldBuffer(frame, pass, job.Sim.HoldBuffer, code, i);
    }
    const int32_t racking = RackingAt(frame, i);
    const int32_t opposite = OppositeNeedle(frame, i, racking);
    ShowUnpartneredTransfer(frame, pass, action.kind, i, CodeAt(pass.other_codes, opposite));
    if (!frame.front && racking != 0) ShowRackedBackSymbol(frame, pass, action.kind, i, racking);

    // The loop goes over to the opposite needle; a split keeps its own.
    const bool hands_over = code == kCodeTransfer || code == kCodeSplit;
    if (hands_over && opposite >= 0 && opposite < frame.needles) {
      const uint8_t loop = pass.own_loop.Get(i, kNoLoop);
      if (loop != kNoLoop) {
        pass.other_loop.Set(opposite, loop);
        if (code == kCodeTransfer) pass.own_loop.Set(i, kNoLoop);
      }
    }
  }
  return met_transfer;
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
