/*
 * Tests the current knitting row for collisions and writes the findings as text into
 * lib.CollisionReport, which CrashTesten returns by reference. CrashTesten builds one
 * CollisionTest for the row and runs its checks in a fixed order: the needle check at each
 * stroke's start, the needle check at each slot whose side is set, the distance check for each
 * stroke's slot and, on request, the needle-pair check. Each finding appends space-separated
 * tokens led by "1", "2" or "3". It may also highlight the row's last two attribute bytes and draw
 * collision symbols into the row's simulated front and back rows.
 */
#include "sim/collision.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "job/library.h"
#include "job/vocabulary.h"
#include "sim/queries.h"
#include "sim/records.h"

namespace corvalin {
namespace {

// Needle-pair findings past the tenth are still marked but no longer written to the report.
constexpr int kMaxNeedleRecords = 10;
constexpr uint8_t kFrontCollisionSymbol = 38;
constexpr uint8_t kBackCollisionSymbol = 118;

// A receive code fits only an empty needle, a transfer or a split. A transfer or split fits only
// an empty needle or a receive. NeedlePairs calls this both ways round, so either side can reject
// the pair.
bool CodesCompatible(uint8_t x, uint8_t y) {
  if (x == kCodeReceive) return y == 0 || y == kCodeTransfer || y == kCodeSplit;
  if ((x == kCodeTransfer || x == kCodeSplit) && y != 0) return y == kCodeReceive;
  return true;
}

// Columns outside the code vector read as 0, an empty needle.
uint8_t CodeAt(const std::vector<uint8_t>& codes, int32_t column) {
  return column >= 0 && static_cast<size_t>(column) < codes.size() ? codes[column] : 0;
}

// The state of one test of knitting row `row`.
class CollisionTest {
 public:
  CollisionTest(Library& lib, const CollisionRequest& request, uint16_t row,
                const RowRecordView& record)
      : lib_(lib), job_(lib.job), request_(request), row_(row) {
    // Racking shifts only the bed named as the racking bed; the front offset always shifts the
    // front.
    front_shift_ =
        (job_.Settings.RackingBed == kFrontBed ? record.Racking() : 0) + record.FrontOffset();
    back_shift_ = job_.Settings.RackingBed == kBackBed ? record.Racking() : 0;
    // The row's attribute bytes exist from its header on; its simulated rows only after its
    // selection.
    mark_row_ = job_.Settings.SimulationOn != 0;
    // Drawing needs both simulated rows 2*row-1 and 2*row in the simulation count and the symbol
    // plane; for row 3 both counts must be at least 6.
    marks_ = mark_row_ &&
             2u * row <= std::min<uint32_t>(job_.Sim.SimRowCount, lib.stores.SymbolPlane.Count);
  }

  // Scans position + margin ± tolerance, less the bed's shift. With position 10, margin 5,
  // tolerance 2 and shift 1 that is columns 12 to 16. A bed whose window leaves the needles is
  // skipped, and the first coded needle found ends the whole call.
  void CarrierNeedleCheck(int32_t position, uint8_t slot) {
    for (BedIndex bed : {kFrontBed, kBackBed}) {
      const int32_t shift = bed == kFrontBed ? front_shift_ : back_shift_;
      const std::vector<uint8_t>& codes =
          bed == kFrontBed ? job_.Sim.FrontCodes : job_.Sim.BackCodes;
      const int32_t u = position + job_.Settings.LeftMargin - request_.Tolerance - shift;
      const int32_t v = position + job_.Settings.LeftMargin + request_.Tolerance - shift;
      if (u < 0 || v > job_.Settings.NeedleCount - 1) continue;
      for (int32_t c = u; c <= v; ++c) {
        if (CodeAt(codes, c) == 0) continue;
        const CarrierLabel label = LabelOfSlot(job_, slot);
        Record({"2", std::to_string(BedNumberOf(bed)), std::to_string(label.Rail),
                std::string(1, label.Letter), std::to_string(position)});
        MarkRow();
        Mark(position + job_.Settings.LeftMargin, bed);
        return;
      }
    }
  }

  void DistanceCheck(uint8_t slot) {
    // Slot numbers outside 1 to 254 are ignored.
    if (slot < 1 || slot > kCarrierSlotCount) return;
    const int32_t a = job_.Sim.CarrierSlots[slot - 1].Position;
    for (int s = 1; s <= kCarrierSlotCount; ++s) {
      if (s == slot) continue;
      const int32_t b = job_.Sim.CarrierSlots[s - 1].Position;
      // Every other slot closer than MinDistance gives its own finding, marked on both beds at
      // both positions.
      if (std::abs(a - b) >= request_.MinDistance) continue;
      const CarrierLabel first = LabelOfSlot(job_, slot);
      const CarrierLabel second = LabelOfSlot(job_, static_cast<uint8_t>(s));
      Record({"3", std::to_string(first.Rail), std::string(1, first.Letter),
              std::to_string(second.Rail), std::string(1, second.Letter), std::to_string(a)});
      MarkRow();
      Mark(a + job_.Settings.LeftMargin, kFrontBed);
      Mark(b + job_.Settings.LeftMargin, kFrontBed);
      Mark(a + job_.Settings.LeftMargin, kBackBed);
      Mark(b + job_.Settings.LeftMargin, kBackBed);
    }
  }

  void NeedlePairs() {
    const int32_t needles = job_.Settings.NeedleCount;
    const std::vector<uint8_t> front = Shifted(job_.Sim.FrontCodes, front_shift_);
    const std::vector<uint8_t> back = Shifted(job_.Sim.BackCodes, back_shift_);
    int records = 0;
    for (int32_t i = 0; i < needles; ++i) {
      const uint8_t f = front[i];
      const uint8_t b = back[i];
      bool collides;
      // Two coded needles collide unless one of them hands its loop over; only then does
      // compatibility decide.
      if (f != 0 && b != 0 && !IsLoopHandover(f) && !IsLoopHandover(b)) {
        collides = true;
      } else {
        collides = !CodesCompatible(f, b) || !CodesCompatible(b, f);
      }
      if (!collides) continue;
      if (records < kMaxNeedleRecords) {
        // The report gives the needle relative to the left margin, so a column inside the margin
        // comes out negative.
        Record({"1", std::to_string(i - job_.Settings.LeftMargin)});
        ++records;
      }
      MarkRow();
      Mark(i, kFrontBed);
      Mark(i, kBackBed);
    }
  }

 private:
  // The codes moved so that needle i lands at i + shift; vacated needles hold no code.
  std::vector<uint8_t> Shifted(const std::vector<uint8_t>& codes, int32_t shift) const {
    // With shift 2 the code at needle 0 lands at 2 and needles 0 and 1 become empty; codes pushed
    // past the last needle are dropped.
    const int32_t needles = job_.Settings.NeedleCount;
    std::vector<uint8_t> out(static_cast<size_t>(needles), 0);
    for (int32_t i = 0; i < needles; ++i) {
      const int32_t to = i + shift;
      if (to >= 0 && to < needles) out[to] = CodeAt(codes, i);
    }
    return out;
  }

  void Record(std::initializer_list<std::string> tokens) {
    for (const std::string& token : tokens) {
      lib_.CollisionReport += token;
      lib_.CollisionReport += ' ';
    }
  }

  void MarkRow() {
    if (!mark_row_) return;
    std::string& attributes = job_.Sim.RowAttributes;
    const size_t n = attributes.size();
    // Strings shorter than two bytes are highlighted whole.
    for (size_t k = n >= 2 ? n - 2 : 0; k < n; ++k) {
      attributes[k] = static_cast<char>(kAttributeHighlight);
    }
  }

  void Mark(int32_t column, BedIndex bed) {
    if (!marks_) return;
    const uint16_t sim_row = static_cast<uint16_t>(bed == kFrontBed ? 2 * row_ - 1 : 2 * row_);
    PlaneRowOf(lib_.stores.SymbolPlane, sim_row)
        .Set(column, bed == kFrontBed ? kFrontCollisionSymbol : kBackCollisionSymbol);
    PlaneRowOf(lib_.stores.ColourPlane, sim_row).Set(column, kColourCollision);
  }

  Library& lib_;
  JobState& job_;
  const CollisionRequest& request_;
  uint16_t row_;
  int32_t front_shift_ = 0;
  int32_t back_shift_ = 0;
  bool mark_row_ = false;
  bool marks_ = false;
};

}  // namespace

const std::string& CrashTesten(Library& lib, const CollisionRequest& request) {
  lib.CollisionReport.clear();
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  // Without a current row (none yet, or the stores emptied) nothing can collide.
  const uint16_t n = job.Sim.RowCount;
  // n above the row store's count means the stores were emptied after the row was counted.
  if (n == 0 || n > st.Rows.Count) return lib.CollisionReport;
  const RowRecordView record(st.Rows.Existing(n));
  CollisionTest test(lib, request, n, record);

  const uint16_t first = record.FirstCarrierEntry();
  const uint16_t last = record.LastCarrierEntry();
  // The row's entries as far as the store holds them.
  const uint32_t last_held = std::min<uint32_t>(last, st.CarrierInfos.Count);
  const bool strokes = first != 0;

  if (strokes) {
    for (uint32_t i = first; i <= last_held; ++i) {
      const CarrierEntryView entry(st.CarrierInfos.Existing(static_cast<uint16_t>(i)));
      // A stroke starts at its right end when the row moves left, else at its left end.
      const int32_t start = record.Direction() == kMovingLeft ? entry.RightEnd() : entry.LeftEnd();
      test.CarrierNeedleCheck(start, entry.Slot());
    }
  }
  for (int s = 1; s <= kCarrierSlotCount; ++s) {
    const CarrierSlot& slot = job.Sim.CarrierSlots[s - 1];
    // A slot's side is set on its first use, so only used slots are tested at their parked
    // positions.
    if (slot.Side != 0) test.CarrierNeedleCheck(slot.Position, static_cast<uint8_t>(s));
  }
  if (strokes) {
    for (uint32_t i = first; i <= last_held; ++i) {
      const CarrierEntryView entry(st.CarrierInfos.Existing(static_cast<uint16_t>(i)));
      test.DistanceCheck(entry.Slot());
    }
  }
  if (request.NeedlePairTest) test.NeedlePairs();
  return lib.CollisionReport;
}

}  // namespace corvalin
