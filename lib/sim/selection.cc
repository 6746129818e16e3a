#include "sim/selection.h"

#include "frame/library.h"

namespace corvalin {

void AddSelektion(Library& lib, const Selection& selection) {}
void AddFsDynamisch(Library& lib, const DynamicDensityRow& densities) {}

}  // namespace corvalin
