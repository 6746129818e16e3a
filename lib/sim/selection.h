// Needle selection and the stitch simulation of a row.
#ifndef CORVALIN_SIM_SELECTION_H_
#define CORVALIN_SIM_SELECTION_H_

#include <cstdint>

#include "sim/requests.h"
#include "job/job_state.h"
#include "job/vocabulary.h"

namespace corvalin {
class Library;

void AddSelektion(Library& lib, const Selection& selection);
void AddFsDynamisch(Library& lib, const DynamicDensityRow& densities);

// The highest simulated row count for which two more simulated rows and the loop state after
// them (two rows further) still have row numbers.
constexpr uint16_t kMaxSimRowCount = kRowLimit - 4;
inline bool SimRowsFit(const JobState& job) { return job.Sim.SimRowCount <= kMaxSimRowCount; }
// True when strokes and densities of the current row may be drawn into the last simulated
// rows: before its selection a row draws into the previous row's, but once the simulation is
// full a row that made none has no display rows to draw into.
inline bool SimRowsReachable(const JobState& job) {
  return SimRowsFit(job) || job.Sim.LastSimulatedRow == job.Sim.RowCount;
}
// Tells the simulation's limit for the current row when it has no display rows (once per job).
bool SimRowsReachableOrTell(Library& lib);

// Tells once per job when the simulated rows and the carrier-bar zone together no longer fit
// the 65535 rows of the display, so that the top of the zone is cut off.
void CheckDisplayRows(Library& lib);

// Simulates knitting row a / 2 into simulated rows a - 1 (front bed) and a (back bed) from the
// current FrontCodes and BackCodes. REQUIRES: a even, 2 <= a <= kMaxSimRowCount + 2.
void SimulateRow(Library& lib, uint16_t a);

}  // namespace corvalin

#endif  // CORVALIN_SIM_SELECTION_H_
