// Compares two written machine file sets: which rows and needles of which planes differ, with
// the meanings of the values (stitch names, carriers, density sets), which control cells, and
// which lines of the texts. For a designer checking a changed program, and for a host author
// checking that a new library writes what the old one did.
#ifndef CORVALIN_HOST_READBACK_DIFF_H_
#define CORVALIN_HOST_READBACK_DIFF_H_

#include <cstddef>
#include <string>
#include <vector>

#include "readback/inspect.h"

namespace host {

struct DiffLimits {
  size_t rows_per_plane = 40;   // differing rows listed in full per plane; the rest are counted
  size_t cells_per_row = 8;     // differing cell groups named per row
  size_t lines_per_text = 40;   // changed text lines listed per file
};

struct DiffResult {
  bool equal = true;
  std::vector<std::string> lines;  // Windows-1252, as the files hold their texts
};

// The control cell of a file row of `width` bytes by what it holds, e.g. "left cell 19 (speed)";
// empty for a needle cell.
std::string ControlCellName(int plane, uint32_t column, uint32_t width);

// The changed lines of two texts (line ends aside), "-" lines of `a`, "+" lines of `b`, each
// with its line number. At most `max_lines` are listed; the rest are counted.
std::vector<std::string> DiffTextLines(const std::string& name, const std::string& a, const std::string& b,
                                       size_t max_lines, bool* equal);

// Compares two sets read by LoadFileSet. Names in the index records are compared without
// their stems, so that sets written under different names compare equal.
DiffResult DiffFileSets(const FileSet& a, const FileSet& b, const DiffLimits& limits = DiffLimits{});

}  // namespace host

#endif  // CORVALIN_HOST_READBACK_DIFF_H_
