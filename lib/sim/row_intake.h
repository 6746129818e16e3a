// Taking in knitting rows, repeat sections, needle sections and the special rows.
#ifndef CORVALIN_SIM_ROW_INTAKE_H_
#define CORVALIN_SIM_ROW_INTAKE_H_

#include <cstdint>

#include "sim/requests.h"

namespace corvalin {
class Library;

// Takes in the header of a new knitting row. The job flow (AddNeueZeile) first hands the
// finished previous row and the new row's clamp and cutter requests to the model image.
void TakeRowHeader(Library& lib, const RowHeader& row);
void BeginnWs(Library& lib, const RepeatStart& repeat);
void EndeWs(Library& lib);
void AddNZeile(Library& lib, const NeedleSectionRequest& section);
void ZeileFertig(Library& lib);

// The needle sections as the job end leaves them for the data files: one section of `width`
// needles (code 4) when the host sent none, and `reduce` needles taken off the front sections.
void CloseNeedleSections(Library& lib, uint16_t width, uint32_t reduce);

// The row attribute code of a simulated row: 213 highlighted, 212 in a repeat section and
// displaced, 210 in a repeat section, 211 displaced, 208 plain.
uint8_t RowAttributeCode(bool highlight, bool in_repeat, bool displaced);

// Empties the two simulated rows a - 1 and a of a special row and passes the loops across it
// unchanged.
void InitSpecialRows(Library& lib, uint16_t a);

}  // namespace corvalin

#endif  // CORVALIN_SIM_ROW_INTAKE_H_
