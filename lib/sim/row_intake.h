// Taking in knitting rows, repeat sections, needle sections and the special rows.
#ifndef CORVALIN_SIM_ROW_INTAKE_H_
#define CORVALIN_SIM_ROW_INTAKE_H_

#include "frame/blocks.h"

namespace corvalin {
class Library;

void AddNeueZeile(Library& lib, const RowHeader& row);
void BeginnWs(Library& lib, const RepeatStart& repeat);
void EndeWs(Library& lib);
void AddNZeile(Library& lib, const NeedleSectionRequest& section);
void ZeileFertig(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_SIM_ROW_INTAKE_H_
