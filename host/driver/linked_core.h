// The core linked into the host: the same 25 procedures as the loaded library's exports, run
// in-process. Only a host built with the core has it; the host that loads the 32-bit library
// stays the proof that the real calling convention and block layouts work.
#ifndef CORVALIN_HOST_LINKED_CORE_H_
#define CORVALIN_HOST_LINKED_CORE_H_

#include "driver/library_loader.h"

namespace host {

// The procedures of the linked-in core, or null in a host built without it.
const Exports* LinkedCore();

}  // namespace host

#endif  // CORVALIN_HOST_LINKED_CORE_H_
