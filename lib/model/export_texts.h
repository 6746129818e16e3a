// The export head and the symbol definitions of the design-system export.
#ifndef CORVALIN_MODEL_EXPORT_TEXTS_H_
#define CORVALIN_MODEL_EXPORT_TEXTS_H_

namespace corvalin {
class Library;

// The density statements of every density set, then "&END" statements removed.
void WriteDensityDefinitions(Library& lib);
void BuildExportHead(Library& lib);
void BuildSymbolDefinitions(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_MODEL_EXPORT_TEXTS_H_
