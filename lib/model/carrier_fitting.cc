// Carrier range fitting: stroke ends become needle columns and are fitted to the stitches the
// carrier feeds; floats are fitted from the carrier's neighbouring uses.
#include <algorithm>
#include <utility>
#include <vector>

#include "job/library.h"
#include "job/vocabulary.h"
#include "model/finishing.h"
#include "model/finishing_util.h"
#include "model/model_records.h"
#include "sim/records.h"

namespace corvalin {

namespace {

// Any column c with c - racking inside the needles lies in this band, racking being 8 bits.
constexpr int64_t kRackingReach = 128;

// Rows that EdgeThroughRows looks at: transfer or plain knitting rows racked one way, in
// ascending order. Rows after the one being fitted keep their states until their turn.
struct RackedRows {
  // Rows racked to the right (Racking above 0), pushed in ascending order so that EdgeThroughRows
  // can bound them with binary searches; `left` holds those racked below 0 the same way.
  std::vector<uint16_t> right;  // Racking > 0
  std::vector<uint16_t> left;   // Racking < 0
  // Racking of each row, indexed by row number (size row count + 1, index 0 unused), and 0 for
  // rows that are neither transfer nor plain knitting rows.
  std::vector<int8_t> racking;  // by row
};

// Pass2 reads the racking and the needle-column ends that Pass1 leaves in the copies, so
// FitCarriers runs Pass1, then Pass2, then WriteBack.
class Fitter : public CopyingStep {
 public:
  explicit Fitter(Library& lib) : CopyingStep(lib), uses_(lib, false, &copies_) {}

  void Pass1();
  void Pass2();
  void WriteBack() { copies_.WriteBack(); }

 private:
  // The highest (or lowest) column of [lo, hi] knitted in some row of first .. last.
  bool AnyKnitted(uint32_t first, uint32_t last, int64_t lo, int64_t hi, bool highest,
                  int64_t* found);

  void KindTrim(uint32_t k, CarrierEntryView e);
  int64_t RackingShift(bool front_knits, bool back_knits, int racking, bool left_end) const;
  int64_t EdgeThroughRows(uint32_t k, uint32_t n, int64_t x, int64_t p);
  bool FitToKnitting(uint32_t k, CarrierEntryView e);
  void FloatFit(uint32_t k, CarrierEntryView e);

  UseIndex uses_;  // reads the copies
  RackedRows racked_;
};

// The column range is first clipped to the needles, so `found` always lies in 0..needles - 1. On
// false `*found` is left untouched, and FloatFit relies on that to keep its default.
bool Fitter::AnyKnitted(uint32_t first, uint32_t last, int64_t lo, int64_t hi, bool highest,
                        int64_t* found) {
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, static_cast<int64_t>(needles_) - 1);
  if (first > last || lo > hi) return false;
  // One row, the common case, is read in place; several are folded into one first. Cell c is
  // at cells[c - lo].
  std::vector<uint8_t> folded;
  const uint8_t* cells = Symbols(first) + kControlCells + lo;
  if (first != last) {
    // A cell that is not empty in any of the rows is set to 0 in the fold, so the scan below
    // treats it as knitted.
    folded.assign(static_cast<size_t>(hi - lo + 1), kEmptySymbol);
    for (uint32_t m = first; m <= last; ++m) {
      const uint8_t* row = Symbols(m) + kControlCells + lo;
      for (size_t i = 0; i < folded.size(); ++i) {
        folded[i] = row[i] != kEmptySymbol ? 0 : folded[i];
      }
    }
    cells = folded.data();
  }
  if (highest) {
    for (int64_t c = hi; c >= lo; --c) {
      if (cells[c - lo] != kEmptySymbol) return *found = c, true;
    }
  } else {
    for (int64_t c = lo; c <= hi; ++c) {
      if (cells[c - lo] != kEmptySymbol) return *found = c, true;
    }
  }
  return false;
}

void Fitter::KindTrim(uint32_t k, CarrierEntryView e) {
  const int64_t last = static_cast<int64_t>(needles_) - 1;
  // Kind 2 pulls the right end in to one past the highest knitted needle below it. Example: ends
  // 10 and 20, row k knitted at 14..16: the scan starts at 19, stops at 16, and the right end
  // becomes 17. If nothing is knitted, the end stays.
  if (e.EndKind() == 2 || e.StartKind() == 2) {
    for (int64_t p = std::min<int64_t>(e.RightEnd() - 1, last); p >= e.LeftEnd() && p >= 0; --p) {
      if (KnittedAt(k, p)) {
        e.SetRightEnd(ClampToInt16(p + 1));
        break;
      }
    }
  }
  if (e.EndKind() == 3 || e.StartKind() == 3) {
    // Kind 3 pulls the left end in to one before the lowest knitted needle above it, scanning up
    // to the right end as kind 2 may already have trimmed it.
    for (int64_t p = std::max<int64_t>(e.LeftEnd() + 1, 0); p <= e.RightEnd() && p <= last; ++p) {
      if (KnittedAt(k, p)) {
        e.SetLeftEnd(ClampToInt16(p - 1));
        break;
      }
    }
  }
}

// Only a back-bed racking with back-bed knitting shifts an end. With the back bed alone, both ends
// move by -v. When the front bed knits too, one end stays: the left end for v < 0, the right end
// for v > 0. Example: v = 2 with both beds gives a left shift of -2 and a right shift of 0.
int64_t Fitter::RackingShift(bool front_knits, bool back_knits, int v, bool left_end) const {
  if (lib_.job.Settings.RackingBed != kBackBed || !back_knits || v == 0) return 0;
  if (v < 0) return left_end ? (front_knits ? 0 : -v) : -v;
  return left_end ? -v : (front_knits ? 0 : -v);
}

// Moves an edge from column x toward candidate p, but stops at the first column where a row racked
// the carriage's way, strictly between k and the next use n, knits the needle c - racking. Without
// such a row, or when n is not after k, p is returned.
int64_t Fitter::EdgeThroughRows(uint32_t k, uint32_t n, int64_t x, int64_t p) {
  if (n <= k) return p;
  const char direction = Info(k).Direction;
  const std::vector<uint16_t>* rows = direction == kMovingRight   ? &racked_.right
                                      : direction == kMovingLeft ? &racked_.left
                                                         : nullptr;
  if (rows == nullptr) return p;
  // The lists are ascending, so these bounds give exactly the rows after k and before n.
  auto begin = std::upper_bound(rows->begin(), rows->end(), k);
  auto end = std::lower_bound(begin, rows->end(), n);
  if (begin == end) return p;
  // Outside this band no racked row can have a needle under the candidate.
  const int64_t low = -kRackingReach;
  const int64_t high = static_cast<int64_t>(needles_) + kRackingReach;
  // When p equals x, the loop checks only x. If clipping to the band leaves no columns, the loop
  // does not run and p is returned.
  const int64_t step = p > x ? 1 : -1;
  int64_t from = x, to = p;
  if (step > 0) {
    from = std::max(from, low);
    to = std::min(to, high);
  } else {
    from = std::min(from, high);
    to = std::max(to, low);
  }
  for (int64_t c = from; step > 0 ? c <= to : c >= to; c += step) {
    for (auto it = begin; it != end; ++it) {
      if (KnittedAt(*it, c - racked_.racking[*it])) return c;
    }
  }
  return p;
}

// Fits the ends to the lowest and highest stitch knitted in row k, each end reached through
// EdgeThroughRows. Example: ends 5 and 30, stitches at 10..20, no racked rows: the ends become 10
// and 20. Returns false, with the ends unchanged, when row k knits nothing in its range.
bool Fitter::FitToKnitting(uint32_t k, CarrierEntryView e) {
  const bool right = Info(k).Direction == kMovingRight;
  // Both aux values first take the unfitted end on the side the carriage moves toward. After
  // fitting, AuxRight takes the fitted end on that side and AuxLeft keeps the unfitted one.
  e.SetAuxLeft(right ? e.RightEnd() : e.LeftEnd());
  e.SetAuxRight(e.AuxLeft());
  int64_t first = 0;
  if (!AnyKnitted(k, k, e.LeftEnd(), e.RightEnd(), false, &first)) return false;
  const uint32_t n = uses_.Next(e.Slot(), k + 1).row;
  e.SetLeftEnd(ClampToInt16(EdgeThroughRows(k, n, e.LeftEnd(), first)));
  int64_t last = 0;
  // Searched from the new left end, which never passes `first`, so a highest stitch is found
  // whenever the left edge was.
  if (AnyKnitted(k, k, e.LeftEnd(), e.RightEnd(), true, &last)) {
    e.SetRightEnd(ClampToInt16(EdgeThroughRows(k, n, e.RightEnd(), last)));
  }
  e.SetAuxRight(right ? e.RightEnd() : e.LeftEnd());
  return true;
}

// For a stroke with no stitch in its own row: one end is pulled in to the stitches knitted since
// the carrier's previous use, and to those knitted up to its next use. The neighbouring entries
// are then reordered too, since these pulls can cross their ends.
void Fitter::FloatFit(uint32_t k, CarrierEntryView e) {
  const CarrierUse next = uses_.Next(e.Slot(), k + 1);
  // Row 1 has no earlier row, so it has no previous use.
  const CarrierUse previous = k > 1 ? uses_.Previous(e.Slot(), k - 1) : CarrierUse{};
  const uint32_t n = next.row;

  if (previous.found()) {
    CarrierEntryView eq = Entry(previous.entry);
    const uint32_t q = previous.row;
    const bool carrier_only = Info(q).RowState == StateCarrierOnly;
    if (Info(k).Direction == kMovingLeft) {
      // Example: moving left, previous ends 8 and 40, left end 12: lim is 8. If the highest stitch
      // in rows q..k-1 within [8, right end] is at 35, the right end becomes 36, unless a racked
      // row stops it earlier. If no stitch is found, p stays at lim and the end becomes lim + 1.
      const int64_t lim = std::min({eq.LeftEnd(), eq.RightEnd(), e.LeftEnd()});
      if (e.RightEnd() >= lim) {
        int64_t p = lim;
        AnyKnitted(q, k - 1, lim, e.RightEnd(), true, &p);
        e.SetRightEnd(ClampToInt16(EdgeThroughRows(k, n, e.RightEnd(), p + 1)));
        // A carrier-only previous row gets the same end, so the two strokes meet.
        if (carrier_only) eq.SetRightEnd(e.RightEnd());
      }
    } else {
      const int64_t lim = std::max({eq.LeftEnd(), eq.RightEnd(), e.RightEnd()});
      if (e.LeftEnd() <= lim) {
        int64_t p = lim;
        AnyKnitted(q, k - 1, e.LeftEnd(), lim, false, &p);
        e.SetLeftEnd(ClampToInt16(EdgeThroughRows(k, n, e.LeftEnd(), p - 1)));
        if (carrier_only) eq.SetLeftEnd(e.LeftEnd());
      }
    }
  }

  if (next.found()) {
    CarrierEntryView en = Entry(next.entry);
    // The next stroke's end is pulled to the stitches of rows k+1..n without EdgeThroughRows, and
    // this stroke then takes the same end.
    if (next.direction == kMovingLeft) {
      const int64_t lim = std::max<int64_t>(std::min(en.LeftEnd(), en.RightEnd()), e.LeftEnd());
      if (e.RightEnd() >= lim) {
        int64_t p = lim;
        AnyKnitted(k + 1, n, lim, e.RightEnd(), true, &p);
        en.SetRightEnd(ClampToInt16(p + 1));
        e.SetRightEnd(en.RightEnd());
      }
    } else {
      const int64_t lim = std::min<int64_t>(std::max(en.LeftEnd(), en.RightEnd()), e.RightEnd());
      if (e.LeftEnd() <= lim) {
        int64_t p = lim;
        AnyKnitted(k + 1, n, e.LeftEnd(), lim, false, &p);
        en.SetLeftEnd(ClampToInt16(p - 1));
        e.SetLeftEnd(en.LeftEnd());
      }
    }
  }

  // Swaps the ends of an entry whose left end passed its right end.
  auto order = [](CarrierEntryView v) {
    if (v.LeftEnd() > v.RightEnd()) {
      const int16_t left = v.LeftEnd();
      v.SetLeftEnd(v.RightEnd());
      v.SetRightEnd(left);
    }
  };
  order(e);
  if (previous.found()) order(Entry(previous.entry));
  if (next.found()) order(Entry(next.entry));
}

// Picture row k was made from the row record that ModelRowSources names; an image built
// without that list reads record k.
uint16_t SourceRecord(const JobState& job, uint32_t k) {
  // ModelRowSources is 1-based. Rows beyond it, such as the k + 2 prefetched near the end, map to
  // their own number.
  if (k >= 1 && k <= job.Model.ModelRowSources.size()) return job.Model.ModelRowSources[k - 1];
  return static_cast<uint16_t>(k);
}

void Fitter::Pass1() {
  JobState& job = lib_.job;
  const bool has_range = job.Model.UsedMin != kNoNeedleUsed;
  for (uint32_t k = 1; k <= job.Model.ModelRowCount; ++k) {
    PrefetchRow(lib_.stores.Rows, SourceRecord(job, k + 2));
    PrefetchRow(lib_.stores.ModelSymbolPlane, k + 2);
    RowRecordView row(lib_.stores.Rows.Get(SourceRecord(job, k)));
    const int v = row.Racking();
    ModelRowInfo info = Info(k);
    if (v != 0) {
      // A front-bed racking is stored negated. It is capped at 127 because -(-128) does not fit in
      // int8_t: v = -128 stores 127.
      info.Racking =
          static_cast<int8_t>(job.Settings.RackingBed != kFrontBed ? v : std::min(-v, 127));
      Store(k, info);
    }
    const bool front = row.ImageMark(0) != 0;
    const bool back = row.ImageMark(1) != 0;
    const CarrierRange range = CarrierRange::Of(info);
    for (uint32_t i = range.first; i <= range.last; ++i) {
      CarrierEntryView e = Entry(i);
      // Ends move by the left margin first, because KindTrim reads knitted needles by image
      // column.
      e.SetLeftEnd(ClampToInt16(int64_t{e.LeftEnd()} + job.Settings.LeftMargin));
      e.SetRightEnd(ClampToInt16(int64_t{e.RightEnd()} + job.Settings.LeftMargin));
      // The trim runs only for entries whose end kind is nonzero, although KindTrim also tests the
      // start kind.
      if (e.EndKind() != 0) KindTrim(k, e);
      // The shift uses the row record's racking v, not the value stored in the info.
      e.SetLeftEnd(ClampToInt16(e.LeftEnd() + RackingShift(front, back, v, true)));
      e.SetRightEnd(ClampToInt16(e.RightEnd() + RackingShift(front, back, v, false)));
      // Without a used range there is nothing to clamp to.
      if (has_range) {
        // Each end is clamped separately to UsedMin..UsedMax.
        e.SetRightEnd(ClampToInt16(std::min<int64_t>(e.RightEnd(), job.Model.UsedMax)));
        e.SetLeftEnd(ClampToInt16(std::max<int64_t>(e.LeftEnd(), job.Model.UsedMin)));
      }
    }
  }
}

// Symbol of a knitting row that has no yarn feeder.
uint8_t WithoutFeeder(uint8_t symbol) {
  // Each listed symbol is replaced by its counterpart, several symbols sharing one. Any other
  // symbol passes unchanged.
  switch (symbol) {
    case 6: case 17: case 26: case 27: return 32;
    case 15: case 21: return 25;
    case 7: case 30: return 33;
    case 4: case 5: case 11: case 16: return 38;
    case 12: case 14: return 36;
    case 20: case 41: return 37;
    case 2: case 3: case 8: case 9: return 10;
    case 22: case 23: case 28: case 29: return 31;
    default: return symbol;
  }
}

void Fitter::Pass2() {
  JobState& job = lib_.job;
  const uint16_t rows = job.Model.ModelRowCount;
  // The racked lists are built from the row states as they stand before this pass turns rows into
  // carrier states.
  racked_.racking.assign(static_cast<size_t>(rows) + 1, 0);
  for (uint32_t m = 1; m <= rows; ++m) {
    const ModelRowInfo info = Info(m);
    if (info.RowState != StateTransfer && info.RowState != StateKnit) continue;
    racked_.racking[m] = info.Racking;
    if (info.Racking > 0) racked_.right.push_back(static_cast<uint16_t>(m));
    if (info.Racking < 0) racked_.left.push_back(static_cast<uint16_t>(m));
  }

  for (uint32_t k = 1; k <= rows; ++k) {
    lib_.ReportProgress(1, rows, static_cast<uint16_t>(k));
    PrefetchRow(lib_.stores.ModelSymbolPlane, k + 2);
    if (job.Model.UsedMin != kNoNeedleUsed) PrefetchRow(lib_.stores.ModelRangePlane, k + 2);
    const CarrierRange range = CarrierRange::Of(Info(k));
    for (uint32_t i = range.first; i <= range.last; ++i) {
      CarrierEntryView e = Entry(i);
      // FloatFit runs only for entries with no stitch in their own row.
      if (!FitToKnitting(k, e)) FloatFit(k, e);
    }
    ModelRowInfo info = Info(k);
    if (range.size() > 0) {
      // A row with entries becomes StateKnitCarrier if it was a plain knitting row. Any other
      // state, transfer included, becomes StateCarrierOnly.
      info.RowState = info.RowState == StateKnit ? StateKnitCarrier : StateCarrierOnly;
      Store(k, info);
    }
    // Only knitting rows without any carrier entry still have StateKnit here, and their symbols
    // take the form without a feeder.
    if (info.RowState == StateKnit) {
      uint8_t* cells = PlaneRowCells(lib_, kModelSymbolPlane, static_cast<uint16_t>(k)) + kControlCells;
      for (uint32_t c = 0; c < needles_; ++c) cells[c] = WithoutFeeder(cells[c]);
    }
    if (job.Model.UsedMin != kNoNeedleUsed) {
      uint8_t* marks = PlaneRowCells(lib_, kModelRangePlane, static_cast<uint16_t>(k)) + kControlCells;
      // The range plane is marked with 24 on cells 0..UsedMin-2 and from UsedMax+1 on. Example:
      // UsedMin 10 marks cells 0..8 and leaves 9.
      for (int64_t c = 0; c <= int64_t{job.Model.UsedMin} - 2 && c < needles_; ++c) marks[c] = 24;
      for (int64_t c = int64_t{job.Model.UsedMax} + 1; c < needles_; ++c) marks[c] = 24;
    }
  }
}

}  // namespace

void FitCarriers(Library& lib) {
  Fitter fitter(lib);
  fitter.Pass1();
  fitter.Pass2();
  fitter.WriteBack();
}

}  // namespace corvalin
