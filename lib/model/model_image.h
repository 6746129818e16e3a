// The model image: one picture row per machine row, built from the stored knitting rows.
#ifndef CORVALIN_MODEL_MODEL_IMAGE_H_
#define CORVALIN_MODEL_MODEL_IMAGE_H_

#include <cstdint>
#include <string>

#include "sim/requests.h"

namespace corvalin {
class Library;

// Turns the current knitting row (row record RowCount) into a new last picture row.
void AddModelRow(Library& lib);

// Takes a row's clamp and cutter requests in; AddModelRow counts their delays down. The
// cutter's delay adds the clamp's.
void TakeClampAndCutter(Library& lib, const RowHeader& row);

// Makes room for a row at `row` (1 <= row <= ModelRowCount + 1) and initialises it.
void InsertModelRow(Library& lib, uint16_t row);
// Removes picture row `row`.
void DeleteModelRow(Library& lib, uint16_t row);
// 40 in the control cells and 6 in the needle cells of one plane row.
void InitPlaneRow(Library& lib, int plane, uint16_t row);

// The symbol of a (front, back) code pair after sorting, or -1 when the pair has none.
int SymbolOfPair(uint8_t front, uint8_t back);

}  // namespace corvalin

#endif  // CORVALIN_MODEL_MODEL_IMAGE_H_
