#include "model/export_texts.h"

#include "frame/library.h"

namespace corvalin {

void WriteDensityDefinitions(Library& lib) {}
void BuildExportHead(Library& lib) {}
void BuildSymbolDefinitions(Library& lib) {}

}  // namespace corvalin
