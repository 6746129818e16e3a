// The collision test of the current knitting row.
#ifndef CORVALIN_SIM_COLLISION_H_
#define CORVALIN_SIM_COLLISION_H_

#include <string>

#include "sim/requests.h"

namespace corvalin {
class Library;

// The collision report; stays valid until the next test.
const std::string& CrashTesten(Library& lib, const CollisionRequest& request);

}  // namespace corvalin

#endif  // CORVALIN_SIM_COLLISION_H_
