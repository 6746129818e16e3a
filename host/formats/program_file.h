// The knitting program file of the stand-in host: a hand-written text that describes one job
// (the job header, then rows with their selections and carrier strokes, repeat and needle
// sections). The whole file is parsed before the library sees any of it; nothing here calls the
// library. The format is described in docs/knitting-program-format.md.
#ifndef CORVALIN_HOST_PROGRAM_FILE_H_
#define CORVALIN_HOST_PROGRAM_FILE_H_

#include <string>
#include <variant>

#include "formats/program.h"

namespace host {

// Parses a whole program text; `file` names it in error messages.
std::variant<Program, ParseError> ParseProgram(const std::string& text, const std::string& file);

// Every value of a program as text, one line per header, event and action, in a fixed order:
// two programs are equal when their dumps are. Codes are written as in a code string ('.' 0,
// 'T' transfer, 'R' receive, letters as themselves), any other code as <N>.
std::string DumpProgram(const Program& program);

}  // namespace host

#endif  // CORVALIN_HOST_PROGRAM_FILE_H_
