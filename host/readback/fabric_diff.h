// Compares two fabrics in knitting terms: per machine row its kind, direction, racking, speed
// and take-down, and per needle the stitch, the carrier and the stitch densities, by value (two
// sets that number their speeds or density sets differently knit the same). A program is
// compared through the set the library makes of it, each machine row and needle tied back to
// the program's lines (convert/fabric_lines.h).
#ifndef CORVALIN_HOST_READBACK_FABRIC_DIFF_H_
#define CORVALIN_HOST_READBACK_FABRIC_DIFF_H_

#include <cstddef>
#include <string>
#include <vector>

#include "readback/inspect.h"

namespace host {

// One side of a comparison: a set, and for a program the lines its machine rows came from.
struct FabricSide {
  std::string path;
  std::string what;  // "knitout program", "knitting program file", "machine file set"
  FileSet set;
  bool program = false;
  // Per machine row, the program line of the row and of each needle's stitch (0: none).
  std::vector<int> row_lines;
  std::vector<std::vector<int>> needle_lines;
};

struct FabricDiffLimits {
  size_t differences = 200;  // rows with differences listed; the rest are counted
  size_t per_row = 8;        // differences named per row
};

struct FabricDiffResult {
  bool equal = true;
  std::vector<std::string> lines;  // Windows-1252, as the sets hold their texts
};

// Compares the machine rows of two sides. Rows are aligned by content, so a row added or taken
// away is one difference, not a shift of every row after it.
FabricDiffResult DiffFabrics(const FabricSide& a, const FabricSide& b, const FabricDiffLimits& limits = {});

}  // namespace host

#endif  // CORVALIN_HOST_READBACK_FABRIC_DIFF_H_
