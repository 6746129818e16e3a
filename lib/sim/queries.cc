#include "sim/queries.h"

#include "frame/library.h"

namespace corvalin {

SimHeight GetSimHoehe(Library& lib) { return SimHeight{}; }
void GetSimInfo(Library& lib, const SimInfoRequest& request, SimInfoResult* result) {}
void GetSimFfInfo(Library& lib, uint8_t slot, CarrierLabel* label) {}
void GetSimExtras(Library& lib, const SimExtrasRequest& request, SimExtrasResult* result) {}
void ShowJacquard(Library& lib, uint8_t show, uint8_t view) {}
void MschnBild(Library& lib, int32_t column, int32_t row) {}
void UpdateJacquard(Library& lib) {}

}  // namespace corvalin
