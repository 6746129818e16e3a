// Writes a Program as a knitting program file (docs/knitting-program-format.md) that
// ParseProgram reads back to the same Program, so that what an import made can be read and
// edited by hand.
#ifndef CORVALIN_HOST_PROGRAM_WRITER_H_
#define CORVALIN_HOST_PROGRAM_WRITER_H_

#include <string>
#include <vector>

#include "formats/program.h"

namespace host {

// Comment lines to place in the file (without the leading "# ").
struct ProgramComments {
  std::vector<std::string> top;   // before the job header
  std::vector<std::string> rows;  // one per Row event, before its `row` line; may be empty
};

std::string WriteProgramFile(const Program& program, const ProgramComments& comments = {});

}  // namespace host

#endif  // CORVALIN_HOST_PROGRAM_WRITER_H_
