#include "datafiles/machine_data.h"

#include "frame/library.h"

namespace corvalin {

void WriteMachineData(Library& lib) {}

}  // namespace corvalin
