// A program's dump without its source lines: a program written to a file and read back names
// the lines of that file, every other value must come back as it was.
#ifndef CORVALIN_FUZZ_PROGRAM_LINES_H_
#define CORVALIN_FUZZ_PROGRAM_LINES_H_

#include <string>
#include <variant>

#include "formats/program_file.h"

namespace host {

inline std::string DumpWithoutLines(Program program) {
  for (Event& event : program.events) {
    std::visit([](auto& e) { e.line = 0; }, event);
    if (auto* row = std::get_if<Row>(&event)) {
      for (RowAction& action : row->actions) std::visit([](auto& a) { a.line = 0; }, action);
    }
  }
  return DumpProgram(program);
}

}  // namespace host

#endif  // CORVALIN_FUZZ_PROGRAM_LINES_H_
