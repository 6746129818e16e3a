// The parameter blocks of the exports as plain C++ values. Decoding and encoding happen here
// and nowhere else; byte positions come from the packed structs of the public header.
#ifndef CORVALIN_FRAME_BLOCKS_H_
#define CORVALIN_FRAME_BLOCKS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvalin.h"
#include "store/coding.h"

namespace corvalin {

// The host's memory as seen through 32-bit addresses. The export shell reads and writes real
// memory; tests and fuzzers supply their own.
class AddressSpace {
 public:
  virtual ~AddressSpace() = default;
  // The null-terminated text at `address`; address 0 is the empty text.
  virtual std::string Text(uint32_t address) const = 0;
  // `size` bytes at `address`; empty for address 0.
  virtual std::vector<uint8_t> Bytes(uint32_t address, size_t size) const = 0;
  // The 32-bit value stored at `address` (0 for address 0).
  virtual uint32_t Word(uint32_t address) const = 0;
  // The address under which the host sees library memory.
  virtual uint32_t AddressOf(const void* pointer) const = 0;
  // Stores `size` bytes at `address` (nonzero) in the host's memory.
  virtual void Write(uint32_t address, const uint8_t* data, size_t size) = 0;
};

// A zero-filled copy of the host block at `address`, of the library's own length N: at most N
// bytes come in, and at most min(host size, N) go back. Address 0 is a block of size 0.
template <size_t N>
struct BlockCopy {
  uint8_t bytes[N] = {};
  uint16_t host_size = 0;
  uint32_t address = 0;

  BlockCopy(const AddressSpace& memory, uint32_t block) : address(block) {
    if (address == 0) return;
    host_size = DecodeFixed16(memory.Bytes(address, 2).data());
    const std::vector<uint8_t> in = memory.Bytes(address, Length());
    if (!in.empty()) std::memcpy(bytes, in.data(), in.size() < Length() ? in.size() : Length());
  }

  void WriteBack(AddressSpace& memory) const {
    if (address == 0) return;
    memory.Write(address, bytes, Length());
  }

  size_t Length() const { return host_size < N ? host_size : N; }
};

struct InitSettings {
  uint16_t NeedleCount = 0;
  uint16_t KoppValue = 0;
  uint16_t CombMargin = 0;
  std::string CombPattern;
  std::string ClampPositions;
  uint8_t RackingBed = 0;
  std::string StitchCodes;
  uint8_t SimulationOn = 0;
  uint8_t ModelImageOn = 0;
  uint8_t ReadYarnLine = 0;
  uint8_t Gauge = 0;
  uint16_t LeftMargin = 0;
  std::string OutputPath;
  std::string MachineParamFile;
  std::string MachineName;
  uint16_t RailCount = 0;
  uint16_t WidthKind0 = 0;
  uint16_t WidthKinds123 = 0;
  uint16_t FeedOffset = 0;
  uint8_t CarrierLetterOrder = 0;
  uint16_t TzValue = 0;
  uint16_t TzUValue = 0;
  uint16_t TzNValue = 0;
  uint16_t WaValue = 0;
  std::string ProgramName;
  uint32_t TranslateCallback = 0;
  uint32_t ProgressCallback = 0;
  uint32_t MessageCallback = 0;
  uint32_t MessageContext = 0;
  uint16_t FirstOutputRow = 0;
  uint16_t LastOutputRow = 0;
};
InitSettings DecodeInit(const uint8_t* block, const AddressSpace& memory);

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
RowHeader DecodeNeueZeile(const uint8_t* block, const AddressSpace& memory);

struct RepeatStart {  // P_DllBeginnWs
  uint16_t Number = 0;
  uint16_t Count = 0;
  std::string Comment;
};
RepeatStart DecodeBeginnWs(const uint8_t* block, const AddressSpace& memory);

struct NeedleSectionRequest {  // P_DllAddNZeile
  uint16_t Needles = 0;
  uint16_t FirstNumber = 0;
  uint16_t SecondNumber = 0;
  std::string Text;
};
NeedleSectionRequest DecodeNZeile(const uint8_t* block, const AddressSpace& memory);

struct Selection {  // P_DllAddSelektion; code arrays are empty for address 0
  std::vector<uint8_t> Front;
  std::vector<uint8_t> Back;
  uint16_t RackingChangeNeedle = 65535;
};
Selection DecodeSelektion(const uint8_t* block, const AddressSpace& memory, uint16_t needles);

struct DynamicDensityRow {  // P_DllAddFsDynamisch; values empty when an address is 0
  uint8_t Bed = 0;
  std::vector<int16_t> Values;
};
DynamicDensityRow DecodeFsDynamisch(const uint8_t* block, const AddressSpace& memory,
                                    uint16_t needles);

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
CarrierStroke DecodeFf(const uint8_t* block);
void EncodeFf(const CarrierStroke& stroke, uint8_t* block);

struct EndPositionChange {  // P_DllFfEndPosChg
  uint16_t EntryIndex = 0;
  int16_t NewEnd = 0;
  char Side = 0;
};
EndPositionChange DecodeFfEndPosChg(const uint8_t* block);

struct SimHeight {  // P_DllGetSimHoehe, out
  uint16_t Height = 0;
  uint16_t FirstChanged = 0;
  uint16_t BarRows = 0;
};
void EncodeGetSimHoehe(const SimHeight& height, uint8_t* block);

struct SimInfoRequest {  // P_DllGetSimInfo, in
  int16_t BarRow = 0;
  uint8_t Scale = 0;
  uint16_t DisplayRow = 0;
  uint8_t NoLoopRow = 0;
  uint8_t NoDensityRow = 0;
};
SimInfoRequest DecodeGetSimInfo(const uint8_t* block);

struct SimInfoResult {  // P_DllGetSimInfo, out; a null row leaves its field as sent
  const uint8_t* SymbolRow = nullptr;
  const uint8_t* ColourRow = nullptr;
  const uint8_t* LoopRow = nullptr;
  const uint8_t* DensityRow = nullptr;
  uint8_t Attribute = 0;
  uint8_t Flag = 0;
  uint16_t DisplayRow = 0;
};
void EncodeGetSimInfo(const SimInfoResult& result, const AddressSpace& memory, uint8_t* block);

struct SimExtrasRequest {  // P_DllGetSimExtras, in
  uint8_t ClearOnly = 0;
  uint8_t Symbol = 0;
  uint16_t Column = 0;
  uint16_t DisplayRow = 0;
};
SimExtrasRequest DecodeGetSimExtras(const uint8_t* block);

struct SimExtrasResult {  // P_DllGetSimExtras, out
  char Connector = 0;
  int8_t FrontRacking = 0;
  int8_t BackRacking = 0;
  std::array<uint8_t, 3> ShortText{};
};
void EncodeGetSimExtras(const SimExtrasResult& result, uint8_t* block);

struct CollisionRequest {  // P_DllCrashTesten, in
  uint8_t NeedlePairTest = 0;
  uint8_t MinDistance = 0;
  uint8_t Tolerance = 0;
};
CollisionRequest DecodeCrashTesten(const uint8_t* block);
// The report's address goes back in the block.
void EncodeCrashTesten(uint32_t report, uint8_t* block);

// P_DllVersNummer writes the version into a 16-bit variable, not a block.
void EncodeVersNummer(uint16_t version, uint8_t* variable);

uint8_t DecodeFfEinAus(const uint8_t* block);  // show

struct InfoEndeResult {  // P_DllInfoEnde, out
  uint16_t DirectionChangeCount = 0;
  uint16_t BlockCount = 0;
};
uint16_t DecodeInfoEnde(const uint8_t* block);  // NeedleDevReduce
// Also sets the block's done flag.
void EncodeInfoEnde(const InfoEndeResult& result, uint8_t* block);

struct JacquardRequest {  // P_DllShowJacquard
  uint8_t Show = 0;
  uint8_t View = 0;
};
JacquardRequest DecodeShowJacquard(const uint8_t* block);

struct ColumnRowRequest {  // P_DllMschnBild
  int32_t Column = 0;
  int32_t Row = 0;
};
ColumnRowRequest DecodeMschnBild(const uint8_t* block);

// The outputs of P_DllGetSimInfo as the host sent them: a query that sets nothing leaves them.
SimInfoResult DecodeGetSimInfoOutputs(const uint8_t* block);
// The outputs of P_DllGetSimExtras as the host sent them.
SimExtrasResult DecodeGetSimExtrasOutputs(const uint8_t* block);

struct CarrierLabel {  // P_DllGetSimFfInfo, out: the rail and letter of a slot
  uint8_t Rail = 0;
  char Letter = 0;
};
struct CarrierLabelQuery {  // P_DllGetSimFfInfo, in: the slot and the outputs as sent
  uint8_t Slot = 0;
  CarrierLabel Label;
};
CarrierLabelQuery DecodeGetSimFfInfo(const uint8_t* block);
void EncodeGetSimFfInfo(const CarrierLabel& label, uint8_t* block);

uint16_t DecodeSetFfBar(const uint8_t* block);  // row

// The table's address goes back in the block.
void EncodeGetSimSym(uint32_t table, uint8_t* block);

uint16_t DecodeGetKommentar(const uint8_t* block);  // line
// The text's address goes back in the block.
void EncodeGetKommentar(uint32_t text, uint8_t* block);

}  // namespace corvalin

#endif  // CORVALIN_FRAME_BLOCKS_H_
