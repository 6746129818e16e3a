// Yarn carriers: strokes, parked carriers and the carrier-bar zone.
#ifndef CORVALIN_SIM_CARRIERS_H_
#define CORVALIN_SIM_CARRIERS_H_

#include <cstdint>

#include "frame/blocks.h"

namespace corvalin {
class Library;

// Takes one stroke; the chosen slot and the entry index come back in `stroke`.
void AddFf(Library& lib, CarrierStroke* stroke);
void FfEndPosChg(Library& lib, const EndPositionChange& change);
void FfEinAus(Library& lib, uint8_t show);
void SetFfBar(Library& lib, uint16_t row);

// Fills the carrier-bar zone with its empty rails.
void ResetBarZone(Library& lib);
// Draws the carriers that did not move in the two simulated rows ending at `row` (even).
void DrawParkedCarriers(Library& lib, uint16_t row);

}  // namespace corvalin

#endif  // CORVALIN_SIM_CARRIERS_H_
