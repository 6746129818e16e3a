// The host's queries on the simulation and the jacquard view.
#ifndef CORVALIN_SIM_QUERIES_H_
#define CORVALIN_SIM_QUERIES_H_

#include <cstdint>

#include "sim/requests.h"

namespace corvalin {
class Library;


struct JobState;

// The rail and letter by which the host knows the carrier of `slot`; rail 0 and a blank for
// the slots 0 and 255, which are no carriers.
CarrierLabel LabelOfSlot(const JobState& job, uint8_t slot);

SimHeight GetSimHoehe(Library& lib);
// `result` arrives holding the request's display row.
void GetSimInfo(Library& lib, const SimInfoRequest& request, SimInfoResult* result);
// `label` arrives holding the block's values, which stay where the query sets nothing.
void GetSimFfInfo(Library& lib, uint8_t slot, CarrierLabel* label);
// `result` arrives holding the block's values; the two characters stay where the row has no
// direction.
void GetSimExtras(Library& lib, const SimExtrasRequest& request, SimExtrasResult* result);
void ShowJacquard(Library& lib, uint8_t show, uint8_t view);
void MschnBild(Library& lib, int32_t column, int32_t row);
// Folds the simulated rows made since the last update into the jacquard rows.
void UpdateJacquard(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_SIM_QUERIES_H_
