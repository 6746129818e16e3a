#include "sim/collision.h"

#include "frame/library.h"

namespace corvalin {

const std::string& CrashTesten(Library& lib, const CollisionRequest& request) {
  return lib.CollisionReport;
}

}  // namespace corvalin
