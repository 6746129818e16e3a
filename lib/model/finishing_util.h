// Shared pieces of the finishing steps: cell access that never leaves a picture row, the
// carriers of a row, and the searches for a carrier's next or previous use.
#ifndef CORVALIN_MODEL_FINISHING_UTIL_H_
#define CORVALIN_MODEL_FINISHING_UTIL_H_

#include <cstdint>
#include <vector>

#include "model/model_records.h"
#include "job/vocabulary.h"
#include "sim/records.h"
#include "store/objekt_var.h"

namespace corvalin {
class Library;

// The needle columns of the image: the smaller of NeedleCount and what the planes hold.
uint32_t ImageNeedles(Library& lib);
// Cell width of one picture row.
uint32_t ImageWidth(Library& lib);

uint8_t* PlaneRowCells(Library& lib, int plane, uint16_t row);

// How many records ahead a walk over the row records or carrier entries asks for them.
constexpr uint32_t kAhead = 8;

// Asks for a picture row's cells (or any store's element) ahead of their use. A plane's rows lie scattered between the
// rows of the other stores, so a step that walks the image would otherwise wait on memory at
// every row. Rows that do not exist are passed over.
inline void PrefetchRow(const T_ObjektVar& plane, uint32_t row) {
#if defined(__GNUC__)
  if (row > 65535) return;
  const uint8_t* cells = plane.Existing(static_cast<uint16_t>(row));
  if (cells == nullptr) return;
  for (uint32_t b = 0; b < plane.ElementSize; b += 64) __builtin_prefetch(cells + b);
#else
  (void)plane;
  (void)row;
#endif
}

// Needle cell `column` of symbol row `row` differs from EmptySymbol. A column outside the
// needle columns has no needle and is never knitted.
bool Knitted(Library& lib, uint16_t row, int32_t column);
inline bool KnittedCells(const uint8_t* symbols, uint32_t needles, int64_t column) {
  return column >= 0 && column < needles && symbols[kControlCells + column] != kEmptySymbol;
}

CarrierEntryView CarrierEntryAt(Library& lib, uint16_t index);

// Puts picture rows in a new order in the five planes and the row records at once: row i
// becomes the row that stood at sources[i - 1], or a new row as the stores create one where the
// source is 0. Rows move by their element addresses, not their contents, which would be copied
// through memory for every row behind the first change. Rows not named end up behind the new
// ones, where nothing reads them. A store that cannot grow to the new rows loses those beyond it.
void ArrangeRows(Library& lib, const std::vector<uint32_t>& sources);

// The carriers of a row: entries First .. Last; none when First is 0.
struct CarrierRange {
  uint32_t first = 1, last = 0;
  static CarrierRange Of(const ModelRowInfo& info) {
    CarrierRange r;
    if (info.FirstCarrier != 0) {
      r.first = info.FirstCarrier;
      r.last = info.LastCarrier;
    }
    return r;
  }
  uint32_t size() const { return last >= first ? last - first + 1 : 0; }
};

inline bool HasCarrierState(uint8_t state) {
  return state == StateKnitCarrier || state == StateCarrierOnly;
}

int16_t ClampToInt16(int64_t v);

// The result of a use search; entry 0 means none, with direction kMovingLeft and row 0.
struct CarrierUse {
  uint16_t entry = 0;
  char direction = kMovingLeft;
  uint16_t row = 0;
  bool found() const { return entry != 0; }
};

// The first carrier of `slot` in rows f, f + 1, ... (NextUse) or f, f - 1, ... (PreviousUse)
// whose RowState is StateKnitCarrier or StateCarrierOnly. Plain scans; the finishing steps use
// UseIndex, which gives the same answers without rescanning the image.
CarrierUse NextUse(Library& lib, uint8_t slot, uint32_t f);
CarrierUse PreviousUse(Library& lib, uint8_t slot, uint32_t f);

class StepCopies;

// For every slot, the rows whose carriers use it, with the first such entry of each row; built
// in one pass over the image. With `carrier_states_only` a query skips rows whose RowState is
// no longer StateKnitCarrier or StateCarrierOnly, so rows may leave those states after the index
// is built (rows never join them in the steps that use it). Carrier lists must not change.
class UseIndex {
 public:
  // With `copies`, rows and entries are read from there instead of the stores.
  UseIndex(Library& lib, bool carrier_states_only, StepCopies* copies = nullptr);
  CarrierUse Next(uint8_t slot, uint32_t f) const;
  CarrierUse Previous(uint8_t slot, uint32_t f) const;

 private:
  struct Use {
    uint16_t row;
    uint16_t entry;
  };
  bool Counts(uint16_t row) const;
  CarrierUse Make(const Use& use) const;
  ModelRowInfo Row(uint16_t row) const;

  Library& lib_;
  bool states_only_;
  StepCopies* copies_;
  std::vector<std::vector<Use>> uses_;  // by slot, ascending rows
};

// A step's own copies of the row records and carrier entries, put back by WriteBack: the
// stores' elements lie scattered between the picture rows, so a step that reads its records
// many times over waits on memory for each read and grows far faster than the image. Rows and
// entries outside the copies go to the stores directly, as before; number 0 means 1, as in the
// stores.
class StepCopies {
 public:
  explicit StepCopies(Library& lib);
  ModelRowInfo Info(uint32_t row) const {
    if (row == 0) row = 1;
    if (row < infos_.size()) return infos_[row];
    return LoadModelRowInfo(lib_, static_cast<uint16_t>(row));
  }
  void Store(uint32_t row, const ModelRowInfo& info);
  CarrierEntryView Entry(uint32_t index);
  // Changed records go back; entries go back whole.
  void WriteBack();

 private:
  Library& lib_;
  std::vector<ModelRowInfo> infos_;  // by row
  std::vector<bool> row_changed_;
  std::vector<uint8_t> entries_;  // by entry, CarrierEntryView::kSize bytes each
};

// What the steps that work on their own copies share: the copies, the needle count and the
// reads of the symbol plane.
class CopyingStep {
 protected:
  explicit CopyingStep(Library& lib) : lib_(lib), needles_(ImageNeedles(lib)), copies_(lib) {}

  ModelRowInfo Info(uint32_t row) const { return copies_.Info(row); }
  void Store(uint32_t row, const ModelRowInfo& info) { copies_.Store(row, info); }
  CarrierEntryView Entry(uint32_t index) { return copies_.Entry(index); }
  const uint8_t* Symbols(uint32_t row) {
    return PlaneRowCells(lib_, kModelSymbolPlane, static_cast<uint16_t>(row));
  }
  bool KnittedAt(uint32_t row, int64_t column) {
    return KnittedCells(Symbols(row), needles_, column);
  }

  Library& lib_;
  uint32_t needles_;
  StepCopies copies_;
};

}  // namespace corvalin

#endif  // CORVALIN_MODEL_FINISHING_UTIL_H_
