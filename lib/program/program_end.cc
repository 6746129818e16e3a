#include "program/program_end.h"

#include "frame/library.h"

namespace corvalin {

void WriteProgramEnd(Library& lib) {}

}  // namespace corvalin
