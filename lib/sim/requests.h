// The requests that the host's rows, strokes and queries make of the simulation, and the
// simulation's answers, as plain values. The export shell decodes them from the parameter
// blocks (shell/blocks.h); a host linked with the core builds them itself.
#ifndef CORVALIN_SIM_REQUESTS_H_
#define CORVALIN_SIM_REQUESTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvalin {

struct DensitySetting {
  int16_t Value = 0;
  std::string Name;
};

// P_DllAddNeueZeile.
struct RowHeader {
  char Direction = 0;
  int8_t Racking = 0;
  int8_t FrontOffset = 0;
  int8_t MoveDistance = 0;
  uint8_t Reserved = 0;
  int8_t RackingAfter = 0;
  uint8_t RowFlag = 0;
  uint16_t Speed = 0;
  std::string TakeDown;
  uint8_t CombRequest = 0;
  std::array<DensitySetting, 4> Densities;  // front 1, front 2, back 1, back 2
  std::array<uint8_t, 4> Clamps{};
  int16_t ClampDelay = 0;
  uint8_t CutterSides = 0;
  uint8_t CutterExtra = 0;
  int16_t CutterDelay = 0;
  uint8_t Highlight = 0;
  std::string Comment;
  uint8_t ExcludeFromRange = 0;
  uint8_t AdvancesRangeCounter = 0;
};

// The clamp characters of a row with 0 read as blank; true when the row names any clamp.
inline bool RowClamps(const RowHeader& row, std::array<uint8_t, 4>* clamps) {
  bool any = false;
  for (size_t i = 0; i < clamps->size(); ++i) {
    (*clamps)[i] = row.Clamps[i] == 0 ? ' ' : row.Clamps[i];
    if ((*clamps)[i] != ' ') any = true;
  }
  return any;
}

struct RepeatStart {  // P_DllBeginnWs
  uint16_t Number = 0;
  uint16_t Count = 0;
  std::string Comment;
};

struct NeedleSectionRequest {  // P_DllAddNZeile
  uint16_t Needles = 0;
  uint16_t FirstNumber = 0;
  uint16_t SecondNumber = 0;
  std::string Text;
};

struct Selection {  // P_DllAddSelektion; code arrays are empty for address 0
  std::vector<uint8_t> Front;
  std::vector<uint8_t> Back;
  uint16_t RackingChangeNeedle = 65535;
};

struct DynamicDensityRow {  // P_DllAddFsDynamisch; values empty when an address is 0
  uint8_t Bed = 0;
  std::vector<int16_t> Values;
};

struct CarrierStroke {  // P_DllAddFf, in and out
  uint8_t Rail = 0;
  uint8_t Attribute = 0;
  uint8_t Slot = 0;
  int16_t FirstEnd = 0;
  int16_t SecondEnd = 0;
  std::array<uint8_t, 3> Flags{};
  uint8_t StartKind = 0;
  uint8_t EndKind = 0;
  uint16_t EntryIndex = 0;
};

struct EndPositionChange {  // P_DllFfEndPosChg
  uint16_t EntryIndex = 0;
  int16_t NewEnd = 0;
  char Side = 0;
};

struct SimHeight {  // P_DllGetSimHoehe, out
  uint16_t Height = 0;
  uint16_t FirstChanged = 0;
  uint16_t BarRows = 0;
};

struct SimInfoRequest {  // P_DllGetSimInfo, in
  int16_t BarRow = 0;
  uint8_t Scale = 0;
  uint16_t DisplayRow = 0;
  uint8_t NoLoopRow = 0;
  uint8_t NoDensityRow = 0;
};

struct SimInfoResult {  // P_DllGetSimInfo, out; a null row leaves its field as sent
  const uint8_t* SymbolRow = nullptr;
  const uint8_t* ColourRow = nullptr;
  const uint8_t* LoopRow = nullptr;
  const uint8_t* DensityRow = nullptr;
  uint8_t Attribute = 0;
  uint8_t Flag = 0;
  uint16_t DisplayRow = 0;
};

struct SimExtrasRequest {  // P_DllGetSimExtras, in
  uint8_t ClearOnly = 0;
  uint8_t Symbol = 0;
  uint16_t Column = 0;
  uint16_t DisplayRow = 0;
};

struct SimExtrasResult {  // P_DllGetSimExtras, out
  char Connector = 0;
  int8_t FrontRacking = 0;
  int8_t BackRacking = 0;
  std::array<uint8_t, 3> ShortText{};
};

struct CollisionRequest {  // P_DllCrashTesten, in
  uint8_t NeedlePairTest = 0;
  uint8_t MinDistance = 0;
  uint8_t Tolerance = 0;
};

struct CarrierLabel {  // P_DllGetSimFfInfo, out: the rail and letter of a slot
  uint8_t Rail = 0;
  char Letter = 0;
};

}  // namespace corvalin

#endif  // CORVALIN_SIM_REQUESTS_H_
