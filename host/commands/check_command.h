// `corvalin_host check PROGRAM`: drives the program through the library with the collision
// test after every row and prints the findings as one table.
#ifndef CORVALIN_HOST_CHECK_COMMAND_H_
#define CORVALIN_HOST_CHECK_COMMAND_H_

#include <cstdint>
#include <set>
#include <string>

#include "driver/library_loader.h"
#include "formats/program.h"

namespace host {

// Exit status: 0 when nothing was found, 1 when something was (or the check could not run),
// 2 for a usage fault.
int CheckCommand(int argc, char** argv, const std::string& default_library);

// The carrier slots named by the strokes of the rows so far. A collision report names a
// carrier by rail and letter, which the library gives per slot that has run.
class StrokeSlots {
 public:
  void Note(const Row& row);
  // The slot among those noted whose carrier has this rail and letter; 0: none.
  int SlotOf(const Exports& exports, int rail, char letter) const;

 private:
  std::set<uint8_t> slots_;
};

}  // namespace host

#endif  // CORVALIN_HOST_CHECK_COMMAND_H_
