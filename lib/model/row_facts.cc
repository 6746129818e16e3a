/*
 * Reads a stored knitting row's direction, racking, speed, comb, carrier entry range, repeat and
 * four densities at fixed byte offsets into RowFacts, and writes the front and back image marks
 * into bytes 19 and 20. The clamp and cutter pair returns default settings and stores nothing.
 */
#include "model/row_facts.h"

#include "frame/library.h"
#include "store/coding.h"

namespace corvalin {

RowFacts LoadRowFacts(Library& lib, uint16_t row) {
  const uint8_t* r = lib.stores.Rows.Get(row);
  RowFacts f;
  f.Direction = static_cast<char>(r[0]);
  f.Racking = DecodeSigned8(r + 1);
  f.Speed = DecodeFixed16(r + 8);
  f.CombRow = r[14];
  f.FirstCarrierEntry = DecodeFixed16(r + 15);
  f.LastCarrierEntry = DecodeFixed16(r + 17);
  f.RepeatStart = r[21];
  f.RepeatNumber = DecodeFixed16(r + 22);
  // The densities lie 8 bytes apart, at offsets 24, 32, 40 and 48.
  for (int k = 0; k < 4; ++k) f.Densities[k].Value = DecodeSigned16(r + 24 + 8 * k);
  return f;
}

void StoreImageMarks(Library& lib, uint16_t row, uint8_t front_knits, uint8_t back_knits) {
  uint8_t* r = lib.stores.Rows.Get(row);
  r[19] = front_knits;
  r[20] = back_knits;
}

ClampAndCutter LoadClampAndCutter(Library& lib) { return ClampAndCutter{}; }

void StoreClampAndCutter(Library& lib, const ClampAndCutter& settings) {}

}  // namespace corvalin
