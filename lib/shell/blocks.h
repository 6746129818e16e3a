// The parameter blocks of the exports as plain C++ values. Decoding and encoding happen here
// and nowhere else; byte positions come from the packed structs of the public header.
#ifndef CORVALIN_SHELL_BLOCKS_H_
#define CORVALIN_SHELL_BLOCKS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvalin.h"
#include "sim/requests.h"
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

RowHeader DecodeNeueZeile(const uint8_t* block, const AddressSpace& memory);

RepeatStart DecodeBeginnWs(const uint8_t* block, const AddressSpace& memory);

NeedleSectionRequest DecodeNZeile(const uint8_t* block, const AddressSpace& memory);

Selection DecodeSelektion(const uint8_t* block, const AddressSpace& memory, uint16_t needles);

DynamicDensityRow DecodeFsDynamisch(const uint8_t* block, const AddressSpace& memory,
                                    uint16_t needles);

CarrierStroke DecodeFf(const uint8_t* block);
void EncodeFf(const CarrierStroke& stroke, uint8_t* block);

EndPositionChange DecodeFfEndPosChg(const uint8_t* block);

void EncodeGetSimHoehe(const SimHeight& height, uint8_t* block);

SimInfoRequest DecodeGetSimInfo(const uint8_t* block);

void EncodeGetSimInfo(const SimInfoResult& result, const AddressSpace& memory, uint8_t* block);

SimExtrasRequest DecodeGetSimExtras(const uint8_t* block);

void EncodeGetSimExtras(const SimExtrasResult& result, uint8_t* block);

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

#endif  // CORVALIN_SHELL_BLOCKS_H_
