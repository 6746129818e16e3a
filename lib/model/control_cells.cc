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

namespace corvalin {

namespace {


// Rows inserted while the control cells are written live beside the image until the end, when
// the rows are arranged in their order once; a row's place only ever grows.
// Handles above 0 are rows of the image, below 0 inserted rows.
class RowSpace {
 public:
  explicit RowSpace(Library& lib) : lib_(lib), width_(ImageWidth(lib)), copies_(lib) {}

  CarrierEntryView Entry(uint32_t index) { return copies_.Entry(index); }

  uint8_t* Cells(int plane, int32_t h) {
    if (h > 0) return PlaneRowCells(lib_, plane, static_cast<uint16_t>(h));
    return added_[static_cast<size_t>(-h - 1)].planes[PlaneIndex(plane)].data();
  }
  ModelRowInfo Info(int32_t h) {
    if (h > 0) return copies_.Info(static_cast<uint32_t>(h));
    return added_[static_cast<size_t>(-h - 1)].info;
  }
  void Store(int32_t h, const ModelRowInfo& info) {
    if (h > 0) {
      copies_.Store(static_cast<uint32_t>(h), info);
    } else {
      added_[static_cast<size_t>(-h - 1)].info = info;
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
      const int32_t h = order[i];
      if (h > 0) continue;
      const uint16_t at = static_cast<uint16_t>(i + 1);
      for (int plane : kModelPlaneNumbers) ModelPlane(lib_, plane).Put(at, Cells(plane, h));
      StoreModelRowInfo(lib_, at, Info(h));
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
  void Finish(Library& lib, RowSpace& rows, int32_t h, uint16_t position) {
    const ModelRowInfo info = rows.Info(h);
    if (!HasCarrierState(info.RowState)) return;
    const CarrierRange range = CarrierRange::Of(info);
    // Backwards, so that the first stroke of a slot in the row is the one kept.
    for (uint32_t i = range.last; i >= range.first && i >= 1; --i) {
      const uint8_t slot = rows.Entry(i).Slot();
      last[slot] = CarrierUse{static_cast<uint16_t>(i), info.Direction, position};
    }
  }
};

}  // namespace

void WriteControlCells(Library& lib) {
  JobState& job = lib.job;
  const uint32_t width = ImageWidth(lib);
  const uint32_t needles = ImageNeedles(lib);
  if (job.ModelRowCount == 0 || width < 2 * kControlCells) return;
  RowSpace rows(lib);
  RightCell(rows.Cells(kModelSymbolPlane, 1), width, 20) = 0;

  FinishedUses uses;
  std::vector<int32_t> order;
  order.reserve(job.ModelRowCount);
  std::vector<int32_t> waiting;  // rows pushed on by an insertion, the latest on top
  uint32_t next_original = 1;
  const uint32_t originals = job.ModelRowCount;
  uint32_t count = originals;

  while (!waiting.empty() || next_original <= originals) {
    int32_t h;
    if (!waiting.empty()) {
      h = waiting.back();
      waiting.pop_back();
    } else {
      h = static_cast<int32_t>(next_original++);
      for (int plane : {kModelSymbolPlane, kModelCarrierPlane, kModelTrackPlane}) {
        PrefetchRow(ModelPlane(lib, plane), next_original + 1);
      }
    }
    const uint32_t c = static_cast<uint32_t>(order.size()) + 1;
    lib.ReportProgress(1, static_cast<uint16_t>(count - 1), static_cast<uint16_t>(c));

    ModelRowInfo info = rows.Info(h);
    uint8_t* symbols = rows.Cells(kModelSymbolPlane, h);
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

    if (HasCarrierState(info.RowState)) {
      const CarrierRange list = CarrierRange::Of(info);
      for (uint32_t i = list.first; i <= list.last; ++i) {
        CarrierEntryView e = rows.Entry(i);
        uint8_t* marks = rows.Cells(kModelSymbolPlane, h);
        const uint8_t flags = e.EntryFlags();
        if (flags & 0x01) RightCell(marks, width, 10) = 0;
        if (flags & 0x02) RightCell(marks, width, 10) = 2;
        if (flags & 0x04) RightCell(marks, width, 21) = 0;

        const CarrierUse previous = uses.last[e.Slot()];
        if (!previous.found()) continue;
        CarrierEntryView ep = rows.Entry(previous.entry);
        const char direction = rows.Info(h).Direction;
        char back = 0;
        int16_t x = 0;
        if (previous.direction == kMovingRight && direction == kMovingRight && ep.RightEnd() < e.LeftEnd()) {
          back = kMovingLeft;
          x = ep.RightEnd();
        } else if (previous.direction == kMovingLeft && direction == kMovingLeft && ep.LeftEnd() > e.RightEnd()) {
          back = kMovingRight;
          x = ep.LeftEnd();
        }
        if (back == 0) continue;
        // A full image or carrier store takes no return stroke; the row stays as it is.
        const uint32_t entry = static_cast<uint16_t>(job.CarrierInfoCount) + 1u;
        if (count >= kRowLimit || entry > 65535) continue;

        const int32_t added = rows.Add(h);
        ++count;
        uint8_t* added_symbols = rows.Cells(kModelSymbolPlane, added);
        std::memcpy(added_symbols, rows.Cells(kModelSymbolPlane, h), width);
        SplitMarks(added_symbols, rows.Cells(kModelSymbolPlane, h), width);
        std::memset(added_symbols + kControlCells, kEmptySymbol, needles);
        rows.Cells(kModelDensityPlane, added)[width - 1] = 0;

        // Counts past 32767 keep their 16-bit pattern in the signed counter.
        job.CarrierInfoCount = static_cast<int16_t>(static_cast<uint16_t>(entry));
        CarrierEntryView stroke = rows.Entry(entry);
        stroke.SetRail(e.Rail());
        stroke.SetAttribute(e.Attribute());
        stroke.SetSlot(e.Slot());
        stroke.SetLeftEnd(x);
        stroke.SetRightEnd(x);
        stroke.SetAuxLeft(x);
        stroke.SetAuxRight(x);
        stroke.SetStartKind(ep.EndKind());
        stroke.SetEndKind(e.StartKind());
        stroke.SetEntryFlags(0);

        ModelRowInfo added_info = rows.Info(added);
        added_info.Direction = back;
        added_info.RowState = StateCarrierOnly;
        added_info.FirstCarrier = added_info.LastCarrier = static_cast<uint16_t>(entry);
        rows.Store(added, added_info);
        waiting.push_back(h);
        h = added;
      }

      info = rows.Info(h);
      uint8_t* carriers = rows.Cells(kModelCarrierPlane, h);
      uint8_t* track = rows.Cells(kModelTrackPlane, h);
      const CarrierRange range = CarrierRange::Of(info);
      for (uint32_t i = range.first; i <= range.last; ++i) {
        CarrierEntryView e = rows.Entry(i);
        const int64_t from = std::max<int64_t>(e.LeftEnd(), 0);
        const int64_t to = std::min<int64_t>(e.RightEnd(), int64_t{needles} - 1);
        const uint8_t slot = e.Slot();
        uint8_t* c = carriers + kControlCells;
        uint8_t* t = track + kControlCells;
        // Track before carriers, each without branches, so that both loops take many cells at
        // a time.
        for (int64_t p = from; p <= to; ++p) t[p] = c[p] == kNoCarrier ? kNeedleDefault : t[p];
        for (int64_t p = from; p <= to; ++p) c[p] = c[p] == kNoCarrier ? slot : c[p];
      }
      track[29] = track[30] = info.Direction == kMovingLeft ? 34 : 35;
    }

    info = rows.Info(h);
    symbols = rows.Cells(kModelSymbolPlane, h);
    if (info.DensityChange == 0) symbols[15] = 0;
    symbols[40] = (c == 1 && job.CombSeen == 0) ? 6 : 21;

    order.push_back(h);
    uses.Finish(lib, rows, h, static_cast<uint16_t>(c));
  }

  rows.Place(order);
  job.ModelRowCount = static_cast<uint16_t>(order.size());
}

}  // namespace corvalin
