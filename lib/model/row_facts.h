// What the model image reads of a stored knitting row and of the row intake's clamp and
// cutter settings, in plain values.
#ifndef CORVALIN_MODEL_ROW_FACTS_H_
#define CORVALIN_MODEL_ROW_FACTS_H_

#include <array>
#include <cstdint>
#include <string>

#include "frame/job_state.h"

namespace corvalin {
class Library;

struct RowFacts {
  char Direction = 0;
  int8_t Racking = 0;
  uint16_t Speed = 0;
  std::string TakeDown;
  uint8_t CombRow = 0;
  uint16_t FirstCarrierEntry = 0;
  uint16_t LastCarrierEntry = 0;
  uint8_t RepeatStart = 0;
  uint16_t RepeatNumber = 0;
  T_ModFs Densities{};
};
RowFacts LoadRowFacts(Library& lib, uint16_t row);
void StoreImageMarks(Library& lib, uint16_t row, uint8_t front_knits, uint8_t back_knits);

struct ClampAndCutter {
  std::array<uint8_t, 4> Clamps{};
  int16_t ClampDelay = 0;
  bool ClampDefined = false;
  uint8_t CutterFlags = 0;
  int16_t CutterDelay = 0;
};
ClampAndCutter LoadClampAndCutter(Library& lib);
void StoreClampAndCutter(Library& lib, const ClampAndCutter& settings);

}  // namespace corvalin

#endif  // CORVALIN_MODEL_ROW_FACTS_H_
