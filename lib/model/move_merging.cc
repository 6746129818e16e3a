// Carrier move merging: strokes that continue the carrier's previous stroke are folded into
// its row, carrier-only strokes that the next use covers are dropped.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "job/library.h"
#include "job/vocabulary.h"
#include "model/finishing.h"
#include "model/finishing_util.h"
#include "model/model_records.h"

namespace corvalin {

namespace {

// Twice the row count, capped at the 16-bit maximum: 40 rows give 80, and 40000 rows give 65535.
uint16_t Total(uint32_t rows) { return static_cast<uint16_t>(std::min<uint32_t>(2 * rows, 65535)); }

// Reads and changes row records, carrier entries and plane cells through the CopyingStep helpers.
// uses_ finds each carrier's previous and next use over the same copies. WriteBack has to be
// called after the passes.
class MoveMerger : public CopyingStep {
 public:
  explicit MoveMerger(Library& lib)
      : CopyingStep(lib), width_(ImageWidth(lib)), uses_(lib, true, &copies_) {
    const uint16_t rows = lib.job.Model.ModelRowCount;
    // Indexed by row number, so slot 0 is unused. Row 1 is in section 0, and each change of
    // RepeatMark from the row before starts the next number: marks 8, 8, 9, 8 give 0, 0, 1, 2.
    section_.assign(static_cast<size_t>(rows) + 1, 0);
    for (uint32_t r = 2; r <= rows; ++r) {
      const bool same = Info(r).RepeatMark == Info(r - 1).RepeatMark;
      section_[r] = section_[r - 1] + (same ? 0 : 1);
    }
  }

  void MergeIntoPrevious(int mode);
  void DropCoveredMoves();
  void WriteBack() { copies_.WriteBack(); }

 private:
  // Some column p of [from, to] has a knitted cell of `row` at p - shift.
  bool KnittedIn(uint32_t row, int64_t from, int64_t to, int64_t shift) {
    from = std::max<int64_t>(from - shift, 0);
    to = std::min<int64_t>(to - shift, static_cast<int64_t>(needles_) - 1);
    const uint8_t* cells = Symbols(row) + kControlCells;
    for (int64_t c = from; c <= to; ++c) {
      if (cells[c] != kEmptySymbol) return true;
    }
    return false;
  }

  bool SameRepeat(uint32_t x, uint32_t y);
  bool RowsFree(int64_t left, int64_t right, uint32_t first, uint32_t last);
  void TrimByRows(uint32_t first, uint32_t last, CarrierEntryView ep);
  bool CanDropMove(uint32_t f, uint32_t n, CarrierEntryView e, CarrierEntryView en);

  uint32_t width_;
  UseIndex uses_;  // reads the copies
  std::vector<uint32_t> section_;  // rows with equal numbers share their RepeatMark run
};

// Marks 8 and 9 also need both rows in one run, unless x is not before y. With marks 8, 9, 8 in
// rows 2 to 4, SameRepeat(2, 4) is false.
bool MoveMerger::SameRepeat(uint32_t x, uint32_t y) {
  const uint8_t mark = Info(x).RepeatMark;
  if (mark != Info(y).RepeatMark) return false;
  if (mark != 8 && mark != 9) return true;
  return x >= y || section_[x] == section_[y];
}

// Rows in StateEmpty are skipped. Each other row is read over the columns widened by its racking
// on both sides. With left 0, right 3, racking -2 and 50 control cells, it reads cells 48 to 55.
bool MoveMerger::RowsFree(int64_t left, int64_t right, uint32_t first, uint32_t last) {
  for (uint32_t m = first; m <= last; ++m) {
    const ModelRowInfo info = Info(m);
    if (info.RowState == StateEmpty) continue;
    const int64_t r = std::abs(int{info.Racking});
    // Only cells of the row are read; the control cells inside it are never 13.
    const int64_t from = std::max<int64_t>(left + kControlCells - r, 1);
    const int64_t to = std::min<int64_t>(right + kControlCells + r, int64_t{width_} - 1);
    const uint8_t* cells = Symbols(m);
    for (int64_t i = from; i <= to; ++i) {
      if (cells[i] != kEmptySymbol) return false;
    }
  }
  return true;
}

// Uses the direction of row first - 1. The scan goes from AuxLeft towards AuxRight. At the first
// column where any transfer or knit row of first..last knits at x minus its racking, the scan
// stops. That column becomes the entry's left end when moving left, or its right end otherwise.
// With no such row or column, nothing changes.
void MoveMerger::TrimByRows(uint32_t first, uint32_t last, CarrierEntryView ep) {
  if (last < first) return;
  const bool left = Info(first - 1).Direction == kMovingLeft;
  const int64_t from = ep.AuxLeft();
  const int64_t to = ep.AuxRight();
  const int64_t step = from < to ? 1 : -1;
  std::vector<uint32_t> rows;
  for (uint32_t m = first; m <= last; ++m) {
    const uint8_t state = Info(m).RowState;
    if (state == StateTransfer || state == StateKnit) rows.push_back(m);
  }
  if (rows.empty()) return;
  // `to` itself is never tested, and from == to tests no column.
  for (int64_t x = from; x != to; x += step) {
    for (uint32_t m : rows) {
      if (KnittedAt(m, x - Info(m).Racking)) {
        if (left) {
          ep.SetLeftEnd(ClampToInt16(x));
        } else {
          ep.SetRightEnd(ClampToInt16(x));
        }
        return;
      }
    }
  }
}

// Walks rows from the last down to 2. A knit-carrier row's entry is folded into its carrier's
// previous use q when all of these hold: q has one carrier entry; the directions match; the stroke
// starts beyond the previous end; and the rows between are free over the stroke. Mode 1 first
// trims the previous entry by the rows between.
void MoveMerger::MergeIntoPrevious(int mode) {
  JobState& job = lib_.job;
  const uint16_t rows = job.Model.ModelRowCount;
  for (uint32_t c = rows; c >= 2; --c) {
    lib_.ReportProgress(1, Total(rows), static_cast<uint16_t>(rows - c));
    ModelRowInfo info = Info(c);
    if (info.RowState != StateKnitCarrier) continue;
    const CarrierRange range = CarrierRange::Of(info);
    uint32_t remaining = range.size();
    for (uint32_t i = range.first; i <= range.last; ++i) {
      CarrierEntryView e = Entry(i);
      const CarrierUse previous = uses_.Previous(e.Slot(), c - 1);
      if (!previous.found()) continue;
      const uint32_t q = previous.row;
      CarrierEntryView ep = Entry(previous.entry);
      if (mode == 1) TrimByRows(q + 1, c - 1, ep);
      info = Info(c);
      ModelRowInfo before = Info(q);
      const char dp = previous.direction;
      // If the previous stroke moved right and ended at 20, this stroke must start at 21 or
      // further right to continue it.
      const bool continues = (dp == kMovingRight && e.LeftEnd() > ep.RightEnd()) ||
                             (dp == kMovingLeft && e.RightEnd() < ep.LeftEnd());
      if (before.LastCarrier != before.FirstCarrier || info.Direction != dp || !continues ||
          !RowsFree(e.LeftEnd(), e.RightEnd(), q + 1, c - 1)) {
        continue;
      }
      --remaining;
      ep.SetEntryFlags(static_cast<uint8_t>(ep.EntryFlags() | e.EntryFlags()));
      const int64_t from = std::max<int64_t>(e.LeftEnd(), 0);
      // Only columns inside the needles are moved. All planes are copied into q, then the symbols
      // left in c are cleared to kEmptySymbol.
      const int64_t to = std::min<int64_t>(e.RightEnd(), int64_t{needles_} - 1);
      for (int plane : kModelPlaneNumbers) {
        const uint8_t* source = PlaneRowCells(lib_, plane, static_cast<uint16_t>(c));
        uint8_t* target = PlaneRowCells(lib_, plane, static_cast<uint16_t>(q));
        for (int64_t p = from; p <= to; ++p) target[kControlCells + p] = source[kControlCells + p];
      }
      uint8_t* symbols = PlaneRowCells(lib_, kModelSymbolPlane, static_cast<uint16_t>(c));
      for (int64_t p = from; p <= to; ++p) symbols[kControlCells + p] = kEmptySymbol;
      if (info.Direction == kMovingRight) {
        ep.SetRightEnd(e.RightEnd());
      } else {
        ep.SetLeftEnd(e.LeftEnd());
      }
      // q keeps a density change if either row had one.
      before.DensityChange = (before.DensityChange != 0 || info.DensityChange != 0) ? 1 : 0;
      before.Direction = info.Direction;
      before.RowState = info.RowState;
      Store(q, before);
    }
    // The row is emptied only when every one of its entries was merged.
    if (remaining != 0) continue;
    info = Info(c);
    info.RowState = StateEmpty;
    if (info.Comb != 0) {
      // The comb goes to the nearest earlier row with a carrier state. If there is none, the row
      // keeps it.
      for (uint32_t r = c - 1; r >= 1; --r) {
        ModelRowInfo earlier = Info(r);
        if (!HasCarrierState(earlier.RowState)) continue;
        earlier.Comb = 1;
        Store(r, earlier);
        info.Comb = 0;
        break;
      }
    }
    ModelRowInfo before = Info(c - 1);
    for (int k = 0; k < 4; ++k) {
      // ' ' marks an unset clamp. Set clamps move to row c - 1, and the cutter bits are ORed into
      // that row.
      if (info.Clamps[k] == ' ') continue;
      before.Clamps[k] = info.Clamps[k];
      info.Clamps[k] = ' ';
    }
    before.Cutter = static_cast<uint8_t>(before.Cutter | info.Cutter);
    Store(c - 1, before);
    Store(c, info);
  }
}

// f is the carrier-only row and n the row of the carrier's next use. Both f and n, and n and the
// use after it, must share a repeat. With no rows between f and n, the move can go. Otherwise it
// is refused when a row between knits in the path between the two entries, when a knit-carrier row
// knits under the dropped stroke, when any row knits in the union of both strokes, or when a
// carrier row has an entry on the same rail.
bool MoveMerger::CanDropMove(uint32_t f, uint32_t n, CarrierEntryView e, CarrierEntryView en) {
  const CarrierUse after = uses_.Next(e.Slot(), n + 1);
  if (!SameRepeat(f, n) || !SameRepeat(n, after.found() ? after.row : n)) return false;
  const uint32_t a = f + 1;
  const uint32_t b = n - 1;
  if (b < a) return true;
  const char direction = Info(f).Direction;
  // For a direction that is neither left nor right, the range stays empty after any shift, so the
  // first check finds nothing.
  int64_t from = 1, to = 0;  // empty
  if (direction == kMovingLeft) {
    from = e.LeftEnd();
    to = en.RightEnd();
  } else if (direction == kMovingRight) {
    from = en.LeftEnd();
    to = std::min(e.LeftEnd(), e.RightEnd());
  }
  const int64_t lo = std::min(en.LeftEnd(), e.LeftEnd());
  const int64_t hi = std::max(en.RightEnd(), e.RightEnd());
  for (uint32_t m = a; m <= b; ++m) {
    const ModelRowInfo info = Info(m);
    if ((info.RowState == StateTransfer || info.RowState == StateKnit) &&
        KnittedIn(m, from, to, info.Racking)) {
      return false;
    }
  }
  for (uint32_t m = a; m <= b; ++m) {
    const ModelRowInfo info = Info(m);
    if (info.RowState == StateKnitCarrier &&
        KnittedIn(m, e.LeftEnd(), e.RightEnd(), info.Racking)) {
      return false;
    }
  }
  for (uint32_t m = a; m <= b; ++m) {
    if (KnittedIn(m, lo, hi, 0)) return false;
  }
  for (uint32_t m = a; m <= b; ++m) {
    const ModelRowInfo info = Info(m);
    if (!HasCarrierState(info.RowState)) continue;
    const CarrierRange range = CarrierRange::Of(info);
    for (uint32_t i = range.first; i <= range.last; ++i) {
      if (Entry(i).Rail() == e.Rail()) return false;
    }
  }
  return true;
}

// Goes through the carrier-only rows before the last. For each entry whose next use passes
// CanDropMove, the next entry's flags are ORed into it. When every entry passes, the row becomes
// StateEmpty.
void MoveMerger::DropCoveredMoves() {
  const uint16_t rows = lib_.job.Model.ModelRowCount;
  for (uint32_t f = 1; f + 1 <= rows; ++f) {
    lib_.ReportProgress(1, Total(rows), static_cast<uint16_t>(f));
    ModelRowInfo info = Info(f);
    if (info.RowState != StateCarrierOnly) continue;
    const CarrierRange range = CarrierRange::Of(info);
    uint32_t remaining = range.size();
    for (uint32_t i = range.first; i <= range.last; ++i) {
      CarrierEntryView e = Entry(i);
      const CarrierUse next = uses_.Next(e.Slot(), f + 1);
      if (!next.found()) continue;
      CarrierEntryView en = Entry(next.entry);
      if (!CanDropMove(f, next.row, e, en)) continue;
      e.SetEntryFlags(static_cast<uint8_t>(e.EntryFlags() | en.EntryFlags()));
      --remaining;
    }
    if (remaining == 0) {
      info.RowState = StateEmpty;
      Store(f, info);
    }
  }
}

}  // namespace

// The passes run in order: merging with trimming, dropping covered moves, merging without
// trimming, then writing the copies back.
void MergeCarrierMoves(Library& lib) {
  // Rows only leave the carrier states in this step, so one index serves all three passes.
  MoveMerger merger(lib);
  merger.MergeIntoPrevious(1);
  merger.DropCoveredMoves();
  merger.MergeIntoPrevious(2);
  merger.WriteBack();
}

}  // namespace corvalin
