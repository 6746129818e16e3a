// The carrier slots named by the strokes of the rows so far. A collision report names a
// carrier by rail and letter, which the library gives per slot that has run.
#ifndef CORVALIN_HOST_DRIVER_STROKE_SLOTS_H_
#define CORVALIN_HOST_DRIVER_STROKE_SLOTS_H_

#include <cstdint>
#include <set>

#include "driver/library_loader.h"
#include "formats/program.h"

namespace host {

class StrokeSlots {
 public:
  void Note(const Row& row);
  // The slot among those noted whose carrier has this rail and letter; 0: none.
  int SlotOf(const Exports& exports, int rail, char letter) const;

 private:
  std::set<uint8_t> slots_;
};

}  // namespace host

#endif  // CORVALIN_HOST_DRIVER_STROKE_SLOTS_H_
