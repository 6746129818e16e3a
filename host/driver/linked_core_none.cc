// A host that loads the library at run time has no core of its own.
#include "driver/linked_core.h"

namespace host {

const Exports* LinkedCore() { return nullptr; }

}  // namespace host
