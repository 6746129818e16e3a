// Needle selection and the stitch simulation of a row.
#ifndef CORVALIN_SIM_SELECTION_H_
#define CORVALIN_SIM_SELECTION_H_

#include "frame/blocks.h"

namespace corvalin {
class Library;

void AddSelektion(Library& lib, const Selection& selection);
void AddFsDynamisch(Library& lib, const DynamicDensityRow& densities);

}  // namespace corvalin

#endif  // CORVALIN_SIM_SELECTION_H_
