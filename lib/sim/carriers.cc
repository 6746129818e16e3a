#include "sim/carriers.h"

#include "frame/library.h"

namespace corvalin {

void AddFf(Library& lib, CarrierStroke* stroke) {}
void FfEndPosChg(Library& lib, const EndPositionChange& change) {}
void FfEinAus(Library& lib, uint8_t show) {}
void SetFfBar(Library& lib, uint16_t row) {}
void ResetBarZone(Library& lib) {}
void DrawParkedCarriers(Library& lib, uint16_t row) {}

}  // namespace corvalin
