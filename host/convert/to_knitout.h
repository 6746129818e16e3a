// A machine file set read back into knitout: one pass per machine row (two for a row that holds
// transfers and knitting without yarn), with the racking, the carriers, and the settings the
// set holds as knitout's extensions (x-speed-number, x-roller-advance, x-stitch-number). The
// knitout, imported again, gives the same set; what a set holds that knitout cannot say is
// named in notes. The mapping is described in docs/to-knitout.md.
#ifndef CORVALIN_HOST_CONVERT_TO_KNITOUT_H_
#define CORVALIN_HOST_CONVERT_TO_KNITOUT_H_

#include <string>
#include <vector>

#include "readback/inspect.h"

namespace host {

struct ToKnitoutOptions {
  // The parameter set the program names in its X-Machine-File header. A set holds the job's
  // edited copies of the parameter file and the program template, not the files it started
  // from: without one named here the knitout names no parameter set.
  std::string machine_file;
  // The machine named in the Machine header; empty: from the set's working parameter file, else
  // from the form of its take-down texts.
  std::string machine;
};

// What the set holds that the knitout cannot give back, each kind once with its count and the
// first machine rows.
struct ToKnitoutNote {
  std::string text;
  int count = 0;
  std::vector<uint32_t> rows;
};

struct ToKnitoutResult {
  std::string text;  // the knitout program, LF line ends
  std::vector<ToKnitoutNote> notes;
  uint32_t rows = 0;    // machine rows read
  uint32_t passes = 0;  // knitout passes written
};

// Writes the knitout of a set read by LoadFileSet. False, with the reason, when the set lacks
// a file the rows need or its list text cannot be read.
bool SetToKnitout(const FileSet& set, const ToKnitoutOptions& options, ToKnitoutResult* result, std::string* error);

// A note as the command prints it: "the knitout cannot give back a comb (machine row 7)".
std::string NoteText(const ToKnitoutNote& note);

}  // namespace host

#endif  // CORVALIN_HOST_CONVERT_TO_KNITOUT_H_
