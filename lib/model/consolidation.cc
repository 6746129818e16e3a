// Row consolidation: one carrier per carrier-only row, removal of empty rows, last uses,
// transfer rows merged into knitting rows, strokes snapped to the used range.
#include <algorithm>
#include <cstring>
#include <vector>

#include "job/library.h"
#include "job/vocabulary.h"
#include "model/finishing.h"
#include "model/finishing_util.h"
#include "model/model_image.h"
#include "model/model_records.h"

namespace corvalin {

namespace {


// The planes of a row as InsertModelRow leaves them, without moving any other row.
void InitNewRow(Library& lib, uint16_t row) {
  // Only the carrier and track planes get needle cells set here. The last density cell is cleared
  // only when the row is wide enough for both control blocks.
  for (int plane : kModelPlaneNumbers) InitPlaneRow(lib, plane, row);
  const uint32_t needles = ImageNeedles(lib);
  const uint32_t width = ImageWidth(lib);
  std::memset(PlaneRowCells(lib, kModelCarrierPlane, row) + kControlCells, kNoCarrier, needles);
  std::memset(PlaneRowCells(lib, kModelTrackPlane, row) + kControlCells, kNoTrack, needles);
  if (width >= 2 * kControlCells) PlaneRowCells(lib, kModelDensityPlane, row)[width - 1] = 0;
}

}  // namespace

// Rows are inserted behind their row, so each row's final place is known before anything
// moves: the image is arranged once instead of shifting all later rows for every insertion.
void SplitCarrierRows(Library& lib) {
  JobState& job = lib.job;
  const uint16_t rows = job.Model.ModelRowCount;
  std::vector<uint16_t> splits(static_cast<size_t>(rows) + 1, 0);
  uint32_t count = rows;
  // The first pass runs from the last row back, so when the row limit is near, later rows take
  // their extra rows first. A carrier-only row with carriers First..Last asks for Last - First
  // extra rows.
  for (uint32_t b = rows; b >= 1; --b) {
    lib.ReportProgress(1, static_cast<uint16_t>(count), static_cast<uint16_t>(count - b));
    if (b > kAhead) PrefetchRow(lib.stores.ModelRowInfos, b - kAhead);
    const ModelRowInfo info = LoadModelRowInfo(lib, static_cast<uint16_t>(b));
    if (info.RowState != StateCarrierOnly || info.FirstCarrier == 0 ||
        info.FirstCarrier == info.LastCarrier) {
      continue;
    }
    const uint32_t wanted =
        info.LastCarrier > info.FirstCarrier ? info.LastCarrier - info.FirstCarrier : 0;
    // A full image takes no more rows; the carriers left over stay with their row.
    splits[b] = static_cast<uint16_t>(std::min<uint32_t>(wanted, kRowLimit - count));
    count += splits[b];
  }

  // Each row is followed by the rows split from it.
  std::vector<uint32_t> sources;
  sources.reserve(count);
  for (uint32_t b = 1; b <= rows; ++b) {
    sources.push_back(b);
    // A 0 in the source list stands for a new row placed right after its original row.
    sources.insert(sources.end(), splits[b], 0);
  }
  ArrangeRows(lib, sources);

  const uint32_t needles = ImageNeedles(lib);
  const uint32_t width = ImageWidth(lib);
  uint32_t p = 1;
  // p is the original row's place after the arrangement. The ++p of the loop and the p += s below
  // step over the rows split from it.
  for (uint32_t b = 1; b <= rows; ++b, ++p) {
    const uint32_t s = splits[b];
    const uint16_t home = static_cast<uint16_t>(p);
    PrefetchRow(lib.stores.ModelRowInfos, p + kAhead);
    ModelRowInfo info = LoadModelRowInfo(lib, home);
    // This applies the same test as the first pass, read at the row's new place, so only rows
    // given splits above reach the loop (s may still be 0).
    if (info.RowState != StateCarrierOnly || info.FirstCarrier == 0 ||
        info.FirstCarrier == info.LastCarrier) {
      continue;
    }
    for (uint32_t j = 1; j <= s; ++j) {
      const uint16_t at = static_cast<uint16_t>(p + j);
      InitNewRow(lib, at);
      uint8_t* symbols = PlaneRowCells(lib, kModelSymbolPlane, at);
      std::memcpy(symbols, PlaneRowCells(lib, kModelSymbolPlane, home), width);
      std::memset(symbols + kControlCells, kEmptySymbol, needles);
      ModelRowInfo extra = info;
      extra.RowState = StateCarrierOnly;
      // The last s carriers each go to a row of their own, in order. Example: carriers 5..8 with s
      // = 3 give the new rows carriers 6, 7 and 8.
      extra.FirstCarrier = extra.LastCarrier = static_cast<uint16_t>(info.LastCarrier - s + j);
      // Comb, clamps and cutter stay with the home row only.
      extra.Comb = 0;
      extra.Clamps = {' ', ' ', ' ', ' '};
      extra.Cutter = 0;
      StoreModelRowInfo(lib, at, extra);
    }
    // The home row keeps First..Last - s: 5 alone in the example, or 5..7 if the cap left s = 1.
    const uint32_t kept =
        info.LastCarrier > info.FirstCarrier ? info.LastCarrier - info.FirstCarrier - s : 0;
    info.LastCarrier = static_cast<uint16_t>(info.FirstCarrier + kept);
    StoreModelRowInfo(lib, home, info);
    p += s;
  }
  job.Model.ModelRowCount = static_cast<uint16_t>(count);
}

// Deleting a row only shifts the rows after it, so the rows to go are found from the end as
// the row-by-row deletion would, and the image is closed up once.
void RemoveEmptyRows(Library& lib) {
  JobState& job = lib.job;
  const uint16_t rows = job.Model.ModelRowCount;
  std::vector<uint8_t> gone(static_cast<size_t>(rows) + 1, 0);
  uint32_t count = rows;
  // Running backwards, a run of empty rows hands its comb, clamps and cutter down row by row to
  // the first non-empty row before it. An empty row 1 has no row before it, and its settings are
  // dropped.
  for (uint32_t b = rows; b >= 1; --b) {
    lib.ReportProgress(1, static_cast<uint16_t>(count), static_cast<uint16_t>(count - b));
    if (b > kAhead) PrefetchRow(lib.stores.ModelRowInfos, b - kAhead);
    const ModelRowInfo info = LoadModelRowInfo(lib, static_cast<uint16_t>(b));
    if (info.RowState != StateEmpty) continue;
    if (b > 1) {
      ModelRowInfo before = LoadModelRowInfo(lib, static_cast<uint16_t>(b - 1));
      // The comb is set if either row has it, a non-blank clamp of the empty row replaces the
      // earlier one, and the cutter bits are ORed.
      before.Comb = (before.Comb != 0 || info.Comb != 0) ? 1 : 0;
      for (int k = 0; k < 4; ++k) {
        if (info.Clamps[k] != ' ') before.Clamps[k] = info.Clamps[k];
      }
      before.Cutter = static_cast<uint8_t>(before.Cutter | info.Cutter);
      StoreModelRowInfo(lib, static_cast<uint16_t>(b - 1), before);
    }
    gone[b] = 1;
    --count;
  }
  // Nothing was removed, so the image and the records stay as they are.
  if (count == rows) return;
  std::vector<uint32_t> kept;
  kept.reserve(count);
  for (uint32_t r = 1; r <= rows; ++r) {
    if (!gone[r]) kept.push_back(r);
  }
  ArrangeRows(lib, kept);
  job.Model.ModelRowCount = static_cast<uint16_t>(count);
  // The record store is cut to the new row count if it holds more.
  if (lib.stores.ModelRowInfos.Count > count)
    lib.stores.ModelRowInfos.SetCount(job.Model.ModelRowCount);
}

// Flags with 0x02 each entry whose slot has no use in a later row. WriteControlCells turns that
// flag into the value 2 in right control cell 10. The loop stops one row before the last.
void MarkLastUses(Library& lib) {
  const uint16_t rows = lib.job.Model.ModelRowCount;
  const UseIndex uses(lib, true);
  for (uint32_t k = 1; k + 1 <= rows; ++k) {
    lib.ReportProgress(1, rows, static_cast<uint16_t>(k));
    const ModelRowInfo info = LoadModelRowInfo(lib, static_cast<uint16_t>(k));
    if (!HasCarrierState(info.RowState)) continue;
    const CarrierRange range = CarrierRange::Of(info);
    for (uint32_t e = range.first; e <= range.last; ++e) {
      CarrierEntryView entry = CarrierEntryAt(lib, static_cast<uint16_t>(e));
      if (!uses.Next(entry.Slot(), k + 1).found()) {
        entry.SetEntryFlags(static_cast<uint8_t>(entry.EntryFlags() | 0x02));
      }
    }
  }
}

// Sets left control cell 7 of every symbol row to 0.
void ClearLeftCell7(Library& lib) {
  const uint16_t rows = lib.job.Model.ModelRowCount;
  for (uint32_t k = 1; k <= rows; ++k) {
    lib.ReportProgress(1, rows, static_cast<uint16_t>(k));
    PlaneRowCells(lib, kModelSymbolPlane, static_cast<uint16_t>(k))[7] = 0;
  }
  // Progress is reported with a total of 0 once the loop is done.
  lib.ReportProgress(1, 0, 0);
}

// Folds a transfer row and a knitting row that follow each other into the first of the two, when
// they match in speed, take-down, repeat and racking. The second row of a merged pair becomes
// empty, so the next pass of the loop does not merge it again.
void MergeTransferRows(Library& lib) {
  const uint16_t rows = lib.job.Model.ModelRowCount;
  const uint32_t needles = ImageNeedles(lib);
  std::vector<uint8_t> work(needles);
  for (uint32_t r = 1; r + 1 <= rows; ++r) {
    lib.ReportProgress(1, rows, static_cast<uint16_t>(r));
    ModelRowInfo b = LoadModelRowInfo(lib, static_cast<uint16_t>(r));
    ModelRowInfo a = LoadModelRowInfo(lib, static_cast<uint16_t>(r + 1));
    const bool kinds = (a.RowState == StateTransfer && b.RowState == StateKnit) ||
                       (a.RowState == StateKnit && b.RowState == StateTransfer);
    if (!kinds || a.SpeedSlot != b.SpeedSlot || a.TakeDownSlot != b.TakeDownSlot ||
        a.RepeatMark != b.RepeatMark || a.RepeatValue != b.RepeatValue || a.Racking != b.Racking) {
      continue;
    }
    uint8_t* upper = PlaneRowCells(lib, kModelSymbolPlane, static_cast<uint16_t>(r)) + kControlCells;
    const uint8_t* lower =
        PlaneRowCells(lib, kModelSymbolPlane, static_cast<uint16_t>(r + 1)) + kControlCells;
    bool clash = false;
    // Stops at the first needle used in both rows; the partly filled work row is then not used.
    for (uint32_t c = 0; c < needles && !clash; ++c) {
      const bool here = upper[c] != kEmptySymbol;
      const bool there = lower[c] != kEmptySymbol;
      clash = here && there;
      work[c] = here ? upper[c] : lower[c];
    }
    if (clash) continue;
    std::memcpy(upper, work.data(), needles);
    // Row r becomes StateMerged and keeps the union of both rows' needle cells; row r + 1 becomes
    // StateEmpty.
    a.RowState = StateEmpty;
    b.RowState = StateMerged;
    StoreModelRowInfo(lib, static_cast<uint16_t>(r + 1), a);
    StoreModelRowInfo(lib, static_cast<uint16_t>(r), b);
  }
}

// Ends within 3 needles of the model's edges, or beyond them, are set to the edge itself. The
// needle cells newly covered take the density the stroke had at its old end.
void SnapCarriers(Library& lib) {
  JobState& job = lib.job;
  const uint16_t rows = job.Model.ModelRowCount;
  // Without a used range there is no edge to snap to.
  const bool has_range = job.Model.UsedMin != kNoNeedleUsed;
  // The model's first and last needle in needle cells: FirstColumn is taken as an image column and
  // shifted by the left control cells.
  const int64_t lo = static_cast<int64_t>(lib.job.Model.FirstColumn) - kControlCells;
  const int64_t hi =
      static_cast<int64_t>(lib.job.Model.FirstColumn) + job.Model.ModelWidth - kControlCells - 1;
  const int64_t needles = ImageNeedles(lib);
  for (uint32_t k = 1; k <= rows; ++k) {
    lib.ReportProgress(1, rows, static_cast<uint16_t>(k));
    if (!has_range) continue;
    const ModelRowInfo info = LoadModelRowInfo(lib, static_cast<uint16_t>(k));
    if (!HasCarrierState(info.RowState)) continue;
    uint8_t* density = PlaneRowCells(lib, kModelDensityPlane, static_cast<uint16_t>(k)) + kControlCells;
    auto inside = [&](int64_t c) { return c >= 0 && c < needles; };
    const CarrierRange range = CarrierRange::Of(info);
    for (uint32_t e = range.first; e <= range.last; ++e) {
      CarrierEntryView entry = CarrierEntryAt(lib, static_cast<uint16_t>(e));
      const int64_t left = entry.LeftEnd();
      // Example: lo 100 and left end 102 give cells 101 and 100 the density of cell 102, and the
      // left end becomes 100. A left end of 90 copies no density and still becomes 100.
      if (left <= lo + 3) {
        if (inside(left)) {
          for (int64_t c = left - 1; c >= lo; --c) {
            if (inside(c)) density[c] = density[left];
          }
        }
        entry.SetLeftEnd(ClampToInt16(lo));
      }
      const int64_t right = entry.RightEnd();
      // This is the mirror of the left side: right ends at hi - 3 or beyond become hi.
      if (right >= hi - 3) {
        if (inside(right)) {
          for (int64_t c = right + 1; c <= hi; ++c) {
            if (inside(c)) density[c] = density[right];
          }
        }
        entry.SetRightEnd(ClampToInt16(hi));
      }
    }
  }
}

}  // namespace corvalin
