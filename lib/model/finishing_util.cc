/*
 * Implements the finishing helpers: bounded reads of the symbol plane, reordering of the planes
 * and row records, and two ways to find a slot's next or previous carrier use. NextUse and
 * PreviousUse rescan the row records on each call, while UseIndex builds ascending per-slot row
 * lists once and answers by binary search, reading from a StepCopies when given one. StepCopies
 * loads every row record and carrier entry into local vectors on construction and serves reads and
 * writes from them. Nothing reaches the stores until WriteBack is called.
 */
#include "model/finishing_util.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "job/library.h"

namespace corvalin {

uint32_t ImageWidth(Library& lib) { return ModelPlane(lib, kModelSymbolPlane).ElementSize; }

uint32_t ImageNeedles(Library& lib) {
  const uint32_t width = ImageWidth(lib);
  // A width below the two control-cell margins has no needle columns; returning 0 keeps the
  // unsigned subtraction below from wrapping.
  if (width < 2 * kControlCells) return 0;
  return std::min<uint32_t>(lib.job.Settings.NeedleCount, width - 2 * kControlCells);
}

uint8_t* PlaneRowCells(Library& lib, int plane, uint16_t row) {
  return ModelPlane(lib, plane).Get(row);
}

bool Knitted(Library& lib, uint16_t row, int32_t column) {
  const uint32_t needles = ImageNeedles(lib);
  // Columns outside 0 .. needles - 1 are rejected before any cell is read.
  if (column < 0 || static_cast<uint32_t>(column) >= needles) return false;
  return KnittedCells(PlaneRowCells(lib, kModelSymbolPlane, row), needles, column);
}

CarrierEntryView CarrierEntryAt(Library& lib, uint16_t index) {
  return CarrierEntryView(lib.stores.CarrierInfos.Get(index));
}

namespace {

// Builds `order`, a full permutation of the 1-based element numbers 1 .. Count, for Rearrange.
void ArrangeStore(T_ObjektVar& store, const std::vector<uint32_t>& sources) {
  if (store.Count < sources.size()) {
    // The count is held in 16 bits, so growth stops at 65535 elements.
    store.SetCount(static_cast<uint16_t>(std::min<size_t>(sources.size(), 65535)));
  }
  const uint32_t count = store.Count;
  const size_t placed = std::min<size_t>(sources.size(), count);
  std::vector<uint32_t> order(count, 0);
  std::vector<bool> taken(static_cast<size_t>(count) + 1, false);
  for (size_t i = 0; i < placed; ++i) {
    const uint32_t from = sources[i];
    // A source that is 0, out of range or already taken leaves order[i] at 0, so a repeated source
    // gets a new row at its second position.
    if (from >= 1 && from <= count && !taken[from]) {
      order[i] = from;
      taken[from] = true;
    }
  }
  // The elements no row was taken from serve the new rows, then stand behind them.
  std::vector<size_t> fresh;
  // Gaps get the untaken elements in ascending order. For example, with Count 4 and sources {3, 0,
  // 3}, order starts as {3, 0, 0, 0}, fills to {3, 1, 2, 4}, and rows 2 and 3 are fresh.
  uint32_t spare = 1;
  for (size_t i = 0; i < count; ++i) {
    if (order[i] != 0) continue;
    while (taken[spare]) ++spare;
    order[i] = spare;
    taken[spare] = true;
    if (i < placed) fresh.push_back(i + 1);
  }
  // If the rearrangement fails, no row is cleared.
  if (!store.Rearrange(order)) return;
  // Fresh rows still hold the contents of the element they were given, so they are cleared.
  for (size_t row : fresh) store.Clear(static_cast<uint16_t>(row));
}

}  // namespace

void ArrangeRows(Library& lib, const std::vector<uint32_t>& sources) {
  // Every plane and the row records get the same sources, so row i names the same picture row in
  // each store.
  for (int plane : kModelPlaneNumbers) ArrangeStore(ModelPlane(lib, plane), sources);
  ArrangeStore(lib.stores.ModelRowInfos, sources);
}

int16_t ClampToInt16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

namespace {

// The first carrier of `slot` in row `row`, or 0.
uint16_t SlotEntryOfRow(Library& lib, const ModelRowInfo& info, uint8_t slot) {
  const CarrierRange range = CarrierRange::Of(info);
  // An empty range (first 1, last 0) runs no iterations.
  for (uint32_t e = range.first; e <= range.last; ++e) {
    if (CarrierEntryAt(lib, static_cast<uint16_t>(e)).Slot() == slot) {
      return static_cast<uint16_t>(e);
    }
  }
  return 0;
}

CarrierUse UseInRow(Library& lib, uint32_t r, uint8_t slot) {
  const ModelRowInfo info = LoadModelRowInfo(lib, static_cast<uint16_t>(r));
  if (!HasCarrierState(info.RowState)) return {};
  const uint16_t e = SlotEntryOfRow(lib, info, slot);
  if (e == 0) return {};
  return CarrierUse{e, info.Direction, static_cast<uint16_t>(r)};
}

}  // namespace

CarrierUse NextUse(Library& lib, uint8_t slot, uint32_t f) {
  // Row 0 is not a picture row, so the scan starts at row 1 or later and includes row f itself.
  for (uint32_t r = std::max<uint32_t>(f, 1); r <= lib.job.Model.ModelRowCount; ++r) {
    const CarrierUse use = UseInRow(lib, r, slot);
    if (use.found()) return use;
  }
  return {};
}

CarrierUse PreviousUse(Library& lib, uint8_t slot, uint32_t f) {
  // When f is 0, no row is searched. Otherwise the scan stops after row 1.
  for (uint32_t r = std::min<uint32_t>(f, lib.job.Model.ModelRowCount); r >= 1; --r) {
    const CarrierUse use = UseInRow(lib, r, slot);
    if (use.found()) return use;
  }
  return {};
}

UseIndex::UseIndex(Library& lib, bool carrier_states_only, StepCopies* copies)
    : lib_(lib), states_only_(carrier_states_only), copies_(copies), uses_(256) {
  const uint16_t rows = lib.job.Model.ModelRowCount;
  for (uint32_t r = 1; r <= rows; ++r) {
    const ModelRowInfo info = Row(static_cast<uint16_t>(r));
    if (states_only_ && !HasCarrierState(info.RowState)) continue;
    const CarrierRange range = CarrierRange::Of(info);
    for (uint32_t e = range.first; e <= range.last; ++e) {
      const uint8_t slot = copies_ != nullptr ? copies_->Entry(e).Slot()
                                              : CarrierEntryAt(lib, static_cast<uint16_t>(e)).Slot();
      std::vector<Use>& list = uses_[slot];
      // Only the first entry of a slot in a row counts.
      if (!list.empty() && list.back().row == r) continue;
      list.push_back(Use{static_cast<uint16_t>(r), static_cast<uint16_t>(e)});
    }
  }
}

ModelRowInfo UseIndex::Row(uint16_t row) const {
  if (copies_ != nullptr) return copies_->Info(row);
  return LoadModelRowInfo(lib_, row);
}

bool UseIndex::Counts(uint16_t row) const {
  // Rows beyond the current row count never count, even if they were indexed.
  if (row > lib_.job.Model.ModelRowCount) return false;
  if (!states_only_) return true;
  return HasCarrierState(Row(row).RowState);
}

CarrierUse UseIndex::Make(const Use& use) const {
  return CarrierUse{use.entry, Row(use.row).Direction, use.row};
}

CarrierUse UseIndex::Next(uint8_t slot, uint32_t f) const {
  const std::vector<Use>& list = uses_[slot];
  // Finds the first use whose row is at least f.
  auto it = std::lower_bound(list.begin(), list.end(), f,
                             [](const Use& u, uint32_t row) { return u.row < row; });
  for (; it != list.end(); ++it) {
    if (Counts(it->row)) return Make(*it);
  }
  return {};
}

CarrierUse UseIndex::Previous(uint8_t slot, uint32_t f) const {
  const std::vector<Use>& list = uses_[slot];
  // Finds the first use whose row is beyond f, so stepping back includes row f itself.
  auto it = std::upper_bound(list.begin(), list.end(), f,
                             [](uint32_t row, const Use& u) { return row < u.row; });
  while (it != list.begin()) {
    --it;
    if (Counts(it->row)) return Make(*it);
  }
  return {};
}

StepCopies::StepCopies(Library& lib) : lib_(lib) {
  const uint16_t rows = lib.job.Model.ModelRowCount;
  // Index 0 stays unused so that row numbers index directly.
  infos_.resize(static_cast<size_t>(rows) + 1);
  for (uint32_t r = 1; r <= rows; ++r) {
    // Asks for the record kAhead rows ahead of the one being copied.
    PrefetchRow(lib.stores.ModelRowInfos, r + kAhead);
    infos_[r] = LoadModelRowInfo(lib, static_cast<uint16_t>(r));
  }
  row_changed_.assign(infos_.size(), false);
  const uint16_t entries = lib.stores.CarrierInfos.Count;
  // The first kSize bytes, for entry 0, stay unused.
  entries_.resize((static_cast<size_t>(entries) + 1) * CarrierEntryView::kSize);
  for (uint32_t i = 1; i <= entries; ++i) {
    PrefetchRow(lib.stores.CarrierInfos, i + kAhead);
    std::memcpy(&entries_[i * CarrierEntryView::kSize],
                lib.stores.CarrierInfos.Get(static_cast<uint16_t>(i)), CarrierEntryView::kSize);
  }
}

void StepCopies::Store(uint32_t row, const ModelRowInfo& info) {
  if (row == 0) row = 1;
  if (row < infos_.size()) {
    infos_[row] = info;
    row_changed_[row] = true;
    return;
  }
  StoreModelRowInfo(lib_, static_cast<uint16_t>(row), info);
}

CarrierEntryView StepCopies::Entry(uint32_t index) {
  if (index == 0) index = 1;
  // The whole entry must lie inside the copy. Otherwise the store's element is used.
  if ((static_cast<size_t>(index) + 1) * CarrierEntryView::kSize <= entries_.size()) {
    return CarrierEntryView(&entries_[index * CarrierEntryView::kSize]);
  }
  return CarrierEntryAt(lib_, static_cast<uint16_t>(index));
}

void StepCopies::WriteBack() {
  // Only rows marked by Store are written. Entry keeps no record of changes, so every entry is
  // copied back.
  for (uint32_t r = 1; r < infos_.size(); ++r) {
    if (row_changed_[r]) StoreModelRowInfo(lib_, static_cast<uint16_t>(r), infos_[r]);
  }
  const size_t entries = entries_.size() / CarrierEntryView::kSize;
  for (size_t i = 1; i < entries; ++i) {
    PrefetchRow(lib_.stores.CarrierInfos, static_cast<uint32_t>(i + kAhead));
    std::memcpy(lib_.stores.CarrierInfos.Get(static_cast<uint16_t>(i)),
                &entries_[i * CarrierEntryView::kSize], CarrierEntryView::kSize);
  }
}

}  // namespace corvalin
