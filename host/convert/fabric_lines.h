// Where a program's machine rows came from: the job end merges, folds, inserts and removes rows,
// so a program's rows are tied to the machine rows of the set the library made of it by where
// they work, for the lines a comparison names (readback/fabric_diff.h).
#ifndef CORVALIN_HOST_CONVERT_FABRIC_LINES_H_
#define CORVALIN_HOST_CONVERT_FABRIC_LINES_H_

#include <vector>

#include "formats/knitout.h"
#include "formats/program.h"
#include "readback/fabric_diff.h"

namespace host {

// Ties the machine rows of `side.set` to the rows of the program it was made from (`sources`:
// a knitout import's rows, null for a knitting program file): a machine row takes the first
// program row not yet taken whose needles it holds, then later ones for the rest of its needles;
// a move the job end put in has no line. Fills `side.row_lines` and `side.needle_lines`.
void MapProgramLines(const Program& program, const std::vector<RowSource>* sources, FabricSide* side);

}  // namespace host

#endif  // CORVALIN_HOST_CONVERT_FABRIC_LINES_H_
