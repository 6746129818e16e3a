// A program read from a file of either kind: a knitting program file, or knitout (recognised by
// its magic first line, or named so by the caller), imported into the same Program.
#ifndef CORVALIN_HOST_PROGRAM_SOURCE_H_
#define CORVALIN_HOST_PROGRAM_SOURCE_H_

#include <string>

#include "formats/knitout.h"
#include "formats/program_writer.h"

namespace host {

struct ProgramSource {
  std::string path;
  bool knitout = false;
  KnitoutImport content;  // of a knitting program file only `program` is filled
};

// Reads and parses or imports the file. A fault is printed to stderr as
// "file:line:column: message" and gives false; the import's warnings and notes are printed
// there too. With `fault`, nothing is printed: a fault of the text goes there (its `file` stays
// empty when the file cannot be read at all).
bool LoadProgramSource(const std::string& path, bool force_knitout, ProgramSource* out, ParseError* fault = nullptr);

// The comments that tie a converted file to its knitout lines.
ProgramComments SourceComments(const ProgramSource& source);

}  // namespace host

#endif  // CORVALIN_HOST_PROGRAM_SOURCE_H_
