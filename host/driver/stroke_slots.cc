/*
 * Collects the carrier slots that strokes name outright, skipping strokes left at kChooseSlot,
 * then asks the library about each noted slot to find the one with a given rail and letter.
 */
#include "driver/stroke_slots.h"

#include <variant>

namespace host {

void StrokeSlots::Note(const Row& row) {
  for (const RowAction& action : row.actions) {
    if (const auto* stroke = std::get_if<CarrierStroke>(&action); stroke != nullptr && stroke->slot != kChooseSlot) {
      slots_.insert(stroke->slot);
    }
  }
}

int StrokeSlots::SlotOf(const Exports& exports, int rail, char letter) const {
  // Slots are tried in ascending order and the first match wins.
  for (uint8_t slot : slots_) {
    T_GetSimFfInfoBlock info{};
    info.size = sizeof(info);
    info.slot = slot;
    exports.P_DllGetSimFfInfo(&info);
    if (info.rail == rail && info.letter == letter) return static_cast<int>(slot);
  }
  return 0;
}

}  // namespace host
