#include "sim/row_intake.h"

#include "frame/library.h"

namespace corvalin {

void AddNeueZeile(Library& lib, const RowHeader& row) {}
void BeginnWs(Library& lib, const RepeatStart& repeat) {}
void EndeWs(Library& lib) {}
void AddNZeile(Library& lib, const NeedleSectionRequest& section) {}
void ZeileFertig(Library& lib) {}

}  // namespace corvalin
