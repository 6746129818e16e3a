/*
 * Maps model plane numbers to the library's picture planes, and converts each picture row's
 * ModelRowInfo to and from its 22-byte record in the ModelRowInfos store. LoadModelRowInfo decodes
 * a copy of the record. Changes to that copy reach the store only when StoreModelRowInfo encodes
 * it back over the same bytes.
 */
#include "model/model_records.h"

#include "job/library.h"
#include "store/coding.h"

namespace corvalin {

// Any number other than the carrier, range, symbol and density plane numbers, an out-of-range one
// included, gives the track plane.
T_ModBild& ModelPlane(Library& lib, int number) {
  ObjectSet& s = lib.stores;
  switch (number) {
    case kModelCarrierPlane: return s.ModelCarrierPlane;
    case kModelRangePlane: return s.ModelRangePlane;
    case kModelSymbolPlane: return s.ModelSymbolPlane;
    case kModelDensityPlane: return s.ModelDensityPlane;
    default: return s.ModelTrackPlane;
  }
}

// The 16-bit fields take two bytes each, so FirstNeedle fills bytes 5 and 6 and LastNeedle starts
// at 7. Clamps fill bytes 16 to 19.
ModelRowInfo ModelRowInfo::Decode(const uint8_t* b) {
  ModelRowInfo i;
  i.Direction = static_cast<char>(b[0]);
  i.SpeedSlot = b[1];
  i.TakeDownSlot = b[2];
  i.RepeatMark = b[3];
  i.RepeatValue = b[4];
  i.FirstNeedle = DecodeFixed16(b + 5);
  i.LastNeedle = DecodeFixed16(b + 7);
  i.FirstCarrier = DecodeFixed16(b + 9);
  i.LastCarrier = DecodeFixed16(b + 11);
  i.Racking = DecodeSigned8(b + 13);
  i.DensityChange = b[14];
  i.Comb = b[15];
  for (int k = 0; k < 4; ++k) i.Clamps[k] = b[16 + k];
  i.Cutter = b[20];
  i.RowState = b[21];
  return i;
}

// b must point at kSize writable bytes. The layout is the same as in Decode.
void ModelRowInfo::Encode(uint8_t* b) const {
  b[0] = static_cast<uint8_t>(Direction);
  b[1] = SpeedSlot;
  b[2] = TakeDownSlot;
  b[3] = RepeatMark;
  b[4] = RepeatValue;
  EncodeFixed16(b + 5, FirstNeedle);
  EncodeFixed16(b + 7, LastNeedle);
  EncodeFixed16(b + 9, FirstCarrier);
  EncodeFixed16(b + 11, LastCarrier);
  // The cast writes a racking of -2 as byte 254, which Decode reads back as signed.
  b[13] = static_cast<uint8_t>(Racking);
  b[14] = DensityChange;
  b[15] = Comb;
  for (int k = 0; k < 4; ++k) b[16 + k] = Clamps[k];
  b[20] = Cutter;
  b[21] = RowState;
}

ModelRowInfo LoadModelRowInfo(Library& lib, uint16_t row) {
  return ModelRowInfo::Decode(lib.stores.ModelRowInfos.Get(row));
}

void StoreModelRowInfo(Library& lib, uint16_t row, const ModelRowInfo& info) {
  info.Encode(lib.stores.ModelRowInfos.Get(row));
}

}  // namespace corvalin
