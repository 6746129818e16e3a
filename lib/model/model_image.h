// The model image: one picture row per machine row, built from the stored knitting rows.
#ifndef CORVALIN_MODEL_MODEL_IMAGE_H_
#define CORVALIN_MODEL_MODEL_IMAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "job/vocabulary.h"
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

// Steps of AddModelRow on a row of n needles.

// A transfer (24) whose opposite needle across `racking` does not receive (25) becomes a knit
// in the codes themselves, on both beds, over columns |racking| to n - 1 - |racking|.
void KnitUnpartneredTransfers(int racking, uint8_t racking_bed, uint8_t* front, uint8_t* back,
                              size_t n);

// Which beds knit in a row and the lowest and highest needle that does anything.
struct NeedleUse {
  bool front_idle = true;
  bool back_idle = true;
  uint16_t lowest = kNoNeedleUsed;
  uint16_t highest = 0;
};
// The symbol of every needle's sorted code pair into `symbols` (n needle cells; a pair without
// a symbol leaves its cell), and the row state: the last knitting or transfer code in the scan
// (needles ascending, front before back) decides, else `row_state` stays.
NeedleUse EnterSymbols(const uint8_t* front, const uint8_t* back, size_t n, uint8_t* symbols,
                       uint8_t* row_state);

// By code: 2 when the code's character first stands at an odd position (1-based) of
// `stitch_codes`, 1 at an even position, 0 when it does not occur.
std::array<uint8_t, 256> StitchSettings(const std::string& stitch_codes);

}  // namespace corvalin

#endif  // CORVALIN_MODEL_MODEL_IMAGE_H_
