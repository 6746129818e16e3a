// Yarn carriers: strokes, parked carriers and the carrier-bar zone.
#ifndef CORVALIN_SIM_CARRIERS_H_
#define CORVALIN_SIM_CARRIERS_H_

#include <cstdint>

#include "sim/records.h"
#include "sim/requests.h"

namespace corvalin {
class Library;

constexpr int16_t kSlotFree = 32767;
constexpr int16_t kNotMoved = 32767;  // StartPosition of a carrier that stood still in a row

// Takes one stroke; the chosen slot and the entry index come back in `stroke`. A stroke whose
// slot is not 1 to 254 after the slot search is refused: nothing is stored or drawn, and a new
// entry's index comes back as 0.
void AddFf(Library& lib, CarrierStroke* stroke);
void FfEndPosChg(Library& lib, const EndPositionChange& change);
void FfEinAus(Library& lib, uint8_t show);
void SetFfBar(Library& lib, uint16_t row);

// Fills the carrier-bar zone with its empty rails.
void ResetBarZone(Library& lib);

// Colours the stroke of entry `entry` into knitting row a / 2 (back row `a`, even, >= 2),
// moves the slot's carrier state and, with `drawing`, draws the parked and bar symbols.
void DrawCarrierStroke(Library& lib, uint16_t a, CarrierEntryView entry, bool drawing);

// The rail columns of a carrier's path in the bar zone.
struct BarPath {
  int32_t from = 1;
  int32_t to = 0;  // from > to: no path
};
// Draws slot `slot` (1 to 254) of kind `kind` at needle position `position` on rail `rail`,
// after erasing where it stood drawn on that rail, and lays `path` into the path plane.
void DrawBarCarrier(Library& lib, int32_t position, uint8_t slot, uint8_t rail, uint8_t kind,
                    BarPath path);
// Draws the carriers that did not move in the two simulated rows ending at `row` (even).
void DrawParkedCarriers(Library& lib, uint16_t row);

// The carrier kind 0 to 3 of a carrier type stated by the host, in a row of `direction`.
uint8_t CarrierKindOf(uint8_t type, uint8_t direction);

// Element `row` (>= 1) of the carrier-state store as this job's: rows not yet made in this job
// are first made from their predecessors.
uint8_t* CarrierStateRow(Library& lib, uint16_t row);

// Counts in carrier entry `index`, the one after the last, that the finishing made for a return
// stroke. Numbers past 32767 keep their 16-bit pattern in the signed count.
void CountCarrierEntry(Library& lib, uint16_t index);

}  // namespace corvalin

#endif  // CORVALIN_SIM_CARRIERS_H_
