// Layout of the model image: picture rows of N + 100 cells in five planes, and the 22-byte
// ModelRowInfo record per picture row.
#ifndef CORVALIN_MODEL_MODEL_RECORDS_H_
#define CORVALIN_MODEL_MODEL_RECORDS_H_

#include <array>
#include <cstdint>

#include "job/vocabulary.h"
#include "store/objekt_var.h"

namespace corvalin {
class Library;
class T_ModBild;

// Cells 0..49 are the left control cells, 50..N+49 the needles, N+50..N+99 the right ones
// (kControlCells).
constexpr uint8_t kControlDefault = 40;
constexpr uint8_t kNeedleDefault = 6;
constexpr uint8_t kNoCarrier = 39;
constexpr uint8_t kNoTrack = 41;
constexpr uint8_t kEmptySymbol = 13;  // 'n': no knitting

T_ModBild& ModelPlane(Library& lib, int number);

enum RowState : uint8_t {
  StateKnitCarrier = 0,
  StateTransfer = 1,
  StateKnit = 2,
  StateEmpty = 3,
  StateCarrierOnly = 4,
  StateMerged = 5,
};

// One picture row's facts; byte positions beside the fields.
struct ModelRowInfo {
  static constexpr uint32_t kSize = 22;
  static_assert(kSize == T_ModZusatzInfo::kElementSize, "one record per model-extra element");
  char Direction = 0;          // 0
  uint8_t SpeedSlot = 0;       // 1
  uint8_t TakeDownSlot = 0;    // 2
  uint8_t RepeatMark = 40;     // 3
  uint8_t RepeatValue = 40;    // 4
  uint16_t FirstNeedle = 0;    // 5
  uint16_t LastNeedle = 0;     // 7
  uint16_t FirstCarrier = 0;   // 9
  uint16_t LastCarrier = 0;    // 11
  int8_t Racking = 0;          // 13
  uint8_t DensityChange = 0;   // 14
  uint8_t Comb = 0;            // 15
  std::array<uint8_t, 4> Clamps{};  // 16
  uint8_t Cutter = 0;          // 20
  uint8_t RowState = 0;        // 21

  static ModelRowInfo Decode(const uint8_t* bytes);
  void Encode(uint8_t* bytes) const;
};

ModelRowInfo LoadModelRowInfo(Library& lib, uint16_t row);
void StoreModelRowInfo(Library& lib, uint16_t row, const ModelRowInfo& info);

}  // namespace corvalin

#endif  // CORVALIN_MODEL_MODEL_RECORDS_H_
