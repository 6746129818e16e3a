// Take-down and comb statements of the machine program.
#ifndef CORVALIN_PROGRAM_TAKE_DOWN_H_
#define CORVALIN_PROGRAM_TAKE_DOWN_H_

#include <cstdint>
#include <string>

namespace corvalin {
class Library;

// One parsed part of a take-down text; 127 in a value field means "not given".
struct T_WaRec {
  uint8_t Present = 0;
  uint8_t Star = 0;
  uint8_t Mode = 0;
  uint16_t MinNeedle = 0;
  uint16_t MaxNeedle = 0;
  int16_t Value1 = 127;
  int16_t Value2 = 127;
  int16_t Pulse1 = 127;
  int16_t Pulse2 = 127;
  int16_t HelpValue = 127;
  uint8_t Mark = 0;
  std::string Comment;
};

struct TakeDownParts {
  T_WaRec Main;       // "WA"
  T_WaRec Auxiliary;  // "WO"
  T_WaRec Comb;
};

// An all-zero record, as the parts stand before a parse resets them.
T_WaRec ZeroWaRec();

// Parses a take-down text written for `machine_family`; other families give all-zero parts.
// `model_width` fills the needle range of the 'R' mark.
TakeDownParts ParseTakeDown(uint8_t machine_family, const std::string& text, uint16_t model_width);

// The statement for definition slot + 1 in the syntax of `param_family` (empty for families
// without one); `with_comb` is the "!WITHKAM" switch.
std::string TakeDownStatement(uint8_t param_family, uint8_t slot, const TakeDownParts& parts,
                              bool with_comb);

// Writes take-down definition slot + 1 from a row's take-down text.
void AddTakeDownStatement(Library& lib, uint8_t slot, const std::string& text);

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_TAKE_DOWN_H_
