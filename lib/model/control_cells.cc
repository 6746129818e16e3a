// Control cells: the machine settings of each picture row beside its needles, the carrier and
// track marks, and return strokes where a carrier would run twice the same way.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "job/library.h"
#include "job/vocabulary.h"
#include "model/finishing.h"
#include "model/finishing_util.h"
#include "model/model_records.h"
#include "sim/carriers.h"

namespace corvalin {

namespace {


// Rows inserted while the control cells are written live beside the image until the end, when
// the rows are arranged in their order once; a row's place only ever grows.
// Handles above 0 are rows of the image, below 0 inserted rows.
class RowSpace {
 public:
  explicit RowSpace(Library& lib) : lib_(lib), width_(ImageWidth(lib)), copies_(lib) {}

  CarrierEntryView Entry(uint32_t index) { return copies_.Entry(index); }

  uint8_t* Cells(int plane, int32_t row) {
    if (row > 0) return PlaneRowCells(lib_, plane, static_cast<uint16_t>(row));
    return added_[static_cast<size_t>(-row - 1)].planes[PlaneIndex(plane)].data();
  }
  ModelRowInfo Info(int32_t row) {
    if (row > 0) return copies_.Info(static_cast<uint32_t>(row));
    return added_[static_cast<size_t>(-row - 1)].info;
  }
  void Store(int32_t row, const ModelRowInfo& info) {
    if (row > 0) {
      copies_.Store(static_cast<uint32_t>(row), info);
    } else {
      added_[static_cast<size_t>(-row - 1)].info = info;
    }
  }
  // A new row as InsertModelRow leaves it, its record a copy of `like`'s.
  int32_t Add(int32_t like) {
    Added row;
    const uint32_t needles = ImageNeedles(lib_);
    for (int i = 0; i < 5; ++i) {
      std::vector<uint8_t>& cells = row.planes[i];
      cells.assign(width_, kControlDefault);
      if (width_ >= 2 * kControlCells) {
        std::fill(cells.begin() + kControlCells, cells.end() - kControlCells, kNeedleDefault);
      }
    }
    if (width_ >= 2 * kControlCells) {
      std::fill_n(row.planes[PlaneIndex(kModelCarrierPlane)].begin() + kControlCells, needles,
                  kNoCarrier);
      std::fill_n(row.planes[PlaneIndex(kModelTrackPlane)].begin() + kControlCells, needles,
                  kNoTrack);
      row.planes[PlaneIndex(kModelDensityPlane)][width_ - 1] = 0;
    }
    row.info = Info(like);
    row.info.RowState = StateEmpty;
    added_.push_back(std::move(row));
    return -static_cast<int32_t>(added_.size());
  }

  // Makes the rows in `order` picture rows 1, 2, ...
  void Place(const std::vector<int32_t>& order) {
    // The records first, at the places they were read from.
    copies_.WriteBack();
    std::vector<uint32_t> sources(order.size(), 0);
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] > 0) sources[i] = static_cast<uint32_t>(order[i]);
    }
    ArrangeRows(lib_, sources);
    for (size_t i = 0; i < order.size(); ++i) {
      const int32_t row = order[i];
      if (row > 0) continue;
      const uint16_t at = static_cast<uint16_t>(i + 1);
      for (int plane : kModelPlaneNumbers) ModelPlane(lib_, plane).Put(at, Cells(plane, row));
      StoreModelRowInfo(lib_, at, Info(row));
    }
  }

 private:
  struct Added {
    std::vector<uint8_t> planes[5];
    ModelRowInfo info;
  };
  static int PlaneIndex(int plane) {
    for (int i = 0; i < 5; ++i) {
      if (kModelPlaneNumbers[i] == plane) return i;
    }
    return 0;
  }

  Library& lib_;
  uint32_t width_;
  StepCopies copies_;  // the rows of the image and the entries
  std::vector<Added> added_;
};

uint8_t& RightCell(uint8_t* cells, uint32_t width, uint32_t j) { return cells[width - kControlCells + j]; }

void SplitMarks(uint8_t* a, uint8_t* b, uint32_t width) {
  if (RightCell(a, width, 10) == 0 && RightCell(b, width, 10) == 0) RightCell(b, width, 10) = 40;
  if (RightCell(a, width, 21) == 0 && RightCell(b, width, 21) == 0) RightCell(b, width, 21) = 40;
  if (RightCell(a, width, 10) == 2 && RightCell(b, width, 10) == 2) RightCell(a, width, 10) = 40;
}

// The last stroke of every slot in the rows already finished: what PreviousUse finds from the
// row before the current one.
struct FinishedUses {
  CarrierUse last[256];
  void Finish(RowSpace& rows, int32_t row, uint16_t position) {
    const ModelRowInfo info = rows.Info(row);
    if (!HasCarrierState(info.RowState)) return;
    const CarrierRange range = CarrierRange::Of(info);
    // Backwards, so that the first stroke of a slot in the row is the one kept.
    for (uint32_t i = range.last; i >= range.first && i >= 1; --i) {
      const uint8_t slot = rows.Entry(i).Slot();
      last[slot] = CarrierUse{static_cast<uint16_t>(i), info.Direction, position};
    }
  }
};

// The machine settings of a picture row in its control cells: row state, speed and take-down
// slots, repeat marks, racking, comb, clamps and cutter.
void WriteSettingCells(uint8_t* symbols, uint32_t width, const ModelRowInfo& info) {
  symbols[49] = info.RowState;
  symbols[19] = symbols[20] = info.SpeedSlot;
  symbols[21] = symbols[22] = info.TakeDownSlot;
  symbols[4] = symbols[6] = info.RepeatMark;
  symbols[8] = info.RepeatValue;
  symbols[7] = 0;
  if (info.Racking != 0) {
    symbols[23] = info.Racking < 0 ? 34 : 35;
    symbols[24] = static_cast<uint8_t>(std::abs(int{info.Racking}) - 1);
  }
  if (info.Comb != 0) RightCell(symbols, width, 4) = 0;
  for (int k = 0; k < 4; ++k) {
    if (info.Clamps[k] == 'O') RightCell(symbols, width, 6 + k) = 0;
    if (info.Clamps[k] == 'C') RightCell(symbols, width, 6 + k) = 2;
  }
  switch (info.Cutter) {
    case 1: RightCell(symbols, width, 5) = 17; break;
    case 2: RightCell(symbols, width, 5) = 11; break;
    case 3: RightCell(symbols, width, 5) = 1; break;
    case 4: RightCell(symbols, width, 5) = 0; break;
    default: break;
  }
}

// The marks that a carrier entry's flags leave in the right control cells.
void WriteEntryFlagCells(uint8_t* symbols, uint32_t width, uint8_t flags) {
  if (flags & 0x01) RightCell(symbols, width, 10) = 0;
  if (flags & 0x02) RightCell(symbols, width, 10) = 2;
  if (flags & 0x04) RightCell(symbols, width, 21) = 0;
}

// A carrier that runs the same way twice without room to turn gets a return stroke between:
// its direction and the needle where it stands. No direction when the carrier needs none.
struct ReturnStroke {
  char direction = 0;
  int16_t needle = 0;
};

ReturnStroke ReturnStrokeBetween(char previous_direction, CarrierEntryView previous,
                                 char direction, CarrierEntryView entry) {
  if (previous_direction == kMovingRight && direction == kMovingRight &&
      previous.RightEnd() < entry.LeftEnd()) {
    return {kMovingLeft, previous.RightEnd()};
  }
  if (previous_direction == kMovingLeft && direction == kMovingLeft &&
      previous.LeftEnd() > entry.RightEnd()) {
    return {kMovingRight, previous.LeftEnd()};
  }
  return {};
}

// Track before carriers, each without branches, so that both loops take many cells at a time.
void DrawCarrierCells(RowSpace& rows, int32_t row, uint32_t needles) {
  const ModelRowInfo info = rows.Info(row);
  uint8_t* carriers = rows.Cells(kModelCarrierPlane, row) + kControlCells;
  uint8_t* track = rows.Cells(kModelTrackPlane, row);
  uint8_t* track_cells = track + kControlCells;
  const CarrierRange range = CarrierRange::Of(info);
  for (uint32_t i = range.first; i <= range.last; ++i) {
    CarrierEntryView entry = rows.Entry(i);
    const int64_t from = std::max<int64_t>(entry.LeftEnd(), 0);
    const int64_t to = std::min<int64_t>(entry.RightEnd(), int64_t{needles} - 1);
    const uint8_t slot = entry.Slot();
    for (int64_t p = from; p <= to; ++p) {
      track_cells[p] = carriers[p] == kNoCarrier ? kNeedleDefault : track_cells[p];
    }
    for (int64_t p = from; p <= to; ++p) {
      carriers[p] = carriers[p] == kNoCarrier ? slot : carriers[p];
    }
  }
  track[29] = track[30] = info.Direction == kMovingLeft ? 34 : 35;
}

// The picture rows in their new order with their control cells written. Rows inserted for
// return strokes come before the row that needed them; that row waits on a stack meanwhile.
class ControlCellWriter {
 public:
  explicit ControlCellWriter(Library& lib)
      : lib_(lib),
        job_(lib.job),
        width_(ImageWidth(lib)),
        needles_(ImageNeedles(lib)),
        rows_(lib),
        originals_(lib.job.Model.ModelRowCount),
        count_(originals_) {}

  void Run() {
    RightCell(rows_.Cells(kModelSymbolPlane, 1), width_, 20) = 0;
    order_.reserve(originals_);
    while (!waiting_.empty() || next_original_ <= originals_) {
      int32_t row = TakeNextRow();
      const uint32_t position = static_cast<uint32_t>(order_.size()) + 1;
      lib_.ReportProgress(1, static_cast<uint16_t>(count_ - 1), static_cast<uint16_t>(position));
      const ModelRowInfo info = rows_.Info(row);
      WriteSettingCells(rows_.Cells(kModelSymbolPlane, row), width_, info);
      if (HasCarrierState(info.RowState)) {
        row = InsertReturnStrokes(row);
        DrawCarrierCells(rows_, row, needles_);
      }
      WriteClosingCells(row, position);
      order_.push_back(row);
      uses_.Finish(rows_, row, static_cast<uint16_t>(position));
    }
    rows_.Place(order_);
    job_.Model.ModelRowCount = static_cast<uint16_t>(order_.size());
  }

 private:
  // A waiting row first, the latest on top; then the next row of the image.
  int32_t TakeNextRow() {
    if (!waiting_.empty()) {
      const int32_t row = waiting_.back();
      waiting_.pop_back();
      return row;
    }
    const int32_t row = static_cast<int32_t>(next_original_++);
    for (int plane : {kModelSymbolPlane, kModelCarrierPlane, kModelTrackPlane}) {
      PrefetchRow(ModelPlane(lib_, plane), next_original_ + 1);
    }
    return row;
  }

  // Writes the entry flags of `row`'s carriers and puts a return-stroke row before it where
  // a carrier needs one. Returns the row written now: the last one inserted, or `row`.
  int32_t InsertReturnStrokes(int32_t row) {
    const CarrierRange list = CarrierRange::Of(rows_.Info(row));
    for (uint32_t i = list.first; i <= list.last; ++i) {
      CarrierEntryView entry = rows_.Entry(i);
      WriteEntryFlagCells(rows_.Cells(kModelSymbolPlane, row), width_, entry.EntryFlags());
      const CarrierUse previous = uses_.last[entry.Slot()];
      if (!previous.found()) continue;
      CarrierEntryView previous_entry = rows_.Entry(previous.entry);
      const ReturnStroke stroke =
          ReturnStrokeBetween(previous.direction, previous_entry, rows_.Info(row).Direction, entry);
      if (stroke.direction == 0) continue;
      const int32_t added = AddReturnStrokeRow(row, entry, previous_entry, stroke);
      if (added == 0) continue;
      waiting_.push_back(row);
      row = added;
    }
    return row;
  }

  // A carrier-only row before `row`: its control cells without knitting, and a new carrier
  // entry that stands still at the stroke's needle. 0 when the image or the carrier store is
  // full; the row then stays as it is.
  int32_t AddReturnStrokeRow(int32_t row, CarrierEntryView entry, CarrierEntryView previous,
                             ReturnStroke stroke) {
    const uint32_t index = static_cast<uint16_t>(job_.Sim.CarrierInfoCount) + 1u;
    if (count_ >= kRowLimit || index > 65535) return 0;

    const int32_t added = rows_.Add(row);
    ++count_;
    uint8_t* added_symbols = rows_.Cells(kModelSymbolPlane, added);
    std::memcpy(added_symbols, rows_.Cells(kModelSymbolPlane, row), width_);
    SplitMarks(added_symbols, rows_.Cells(kModelSymbolPlane, row), width_);
    std::memset(added_symbols + kControlCells, kEmptySymbol, needles_);
    rows_.Cells(kModelDensityPlane, added)[width_ - 1] = 0;

    CountCarrierEntry(lib_, static_cast<uint16_t>(index));
    CarrierEntryView turn = rows_.Entry(index);
    turn.SetRail(entry.Rail());
    turn.SetAttribute(entry.Attribute());
    turn.SetSlot(entry.Slot());
    turn.SetLeftEnd(stroke.needle);
    turn.SetRightEnd(stroke.needle);
    turn.SetAuxLeft(stroke.needle);
    turn.SetAuxRight(stroke.needle);
    turn.SetStartKind(previous.EndKind());
    turn.SetEndKind(entry.StartKind());
    turn.SetEntryFlags(0);

    ModelRowInfo added_info = rows_.Info(added);
    added_info.Direction = stroke.direction;
    added_info.RowState = StateCarrierOnly;
    added_info.FirstCarrier = added_info.LastCarrier = static_cast<uint16_t>(index);
    rows_.Store(added, added_info);
    return added;
  }

  // The density-change and comb cells, written once the row's carriers are in place.
  void WriteClosingCells(int32_t row, uint32_t position) {
    const ModelRowInfo info = rows_.Info(row);
    uint8_t* symbols = rows_.Cells(kModelSymbolPlane, row);
    if (info.DensityChange == 0) symbols[15] = 0;
    symbols[40] = (position == 1 && job_.Sim.CombSeen == 0) ? 6 : 21;
  }

  Library& lib_;
  JobState& job_;
  const uint32_t width_;
  const uint32_t needles_;
  RowSpace rows_;
  FinishedUses uses_;
  std::vector<int32_t> order_;
  std::vector<int32_t> waiting_;  // rows pushed on by an insertion, the latest on top
  const uint32_t originals_;
  uint32_t next_original_ = 1;
  uint32_t count_;  // picture rows, inserted ones included
};

}  // namespace

void WriteControlCells(Library& lib) {
  if (lib.job.Model.ModelRowCount == 0 || ImageWidth(lib) < 2 * kControlCells) return;
  ControlCellWriter(lib).Run();
}

}  // namespace corvalin
