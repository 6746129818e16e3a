/*
 * Converts between the host's parameter blocks and the structs of Procedures. Each field is found
 * by its offsetof in the matching T_*Block, so those structs fix the byte layout, and scalars go
 * through the fixed-width codecs of store/coding.h. Text and array fields hold 32-bit addresses
 * that AddressSpace resolves into strings or byte vectors. Encoders write only their output fields
 * into the copy and leave the other bytes for BlockShell to write back unchanged.
 */
#include "shell/blocks.h"

#include <cstddef>

#include "store/coding.h"

namespace corvalin {
namespace {

// Each function names its buffer `block` for this macro, and offsetof needs the T_*Block types to
// be standard-layout.
#define AT(Block, field) (block + offsetof(Block, field))

// Two bytes make one value and an odd trailing byte is dropped, so 5 bytes give 2 values.
std::vector<int16_t> Signed16Array(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> values(bytes.size() / 2);
  for (size_t i = 0; i < values.size(); ++i) values[i] = DecodeSigned16(&bytes[2 * i]);
  return values;
}

}  // namespace

InitSettings DecodeInit(const uint8_t* block, const AddressSpace& memory) {
  using B = T_InitBlock;
  InitSettings s;
  s.NeedleCount = DecodeFixed16(AT(B, NeedleCount));
  s.KoppValue = DecodeFixed16(AT(B, KoppValue));
  s.CombMargin = DecodeFixed16(AT(B, combMargin));
  // Text fields hold the host address of the text, which memory.Text reads.
  s.CombPattern = memory.Text(DecodeFixed32(AT(B, combPattern)));
  s.ClampPositions = memory.Text(DecodeFixed32(AT(B, ClampPositions)));
  s.RackingBed = DecodeFixed8(AT(B, RackingBed));
  s.StitchCodes = memory.Text(DecodeFixed32(AT(B, StitchCodes)));
  s.SimulationOn = DecodeFixed8(AT(B, SimulationOn));
  s.ModelImageOn = DecodeFixed8(AT(B, ModelImageOn));
  s.ReadYarnLine = DecodeFixed8(AT(B, readYarnLine));
  s.Gauge = DecodeFixed8(AT(B, gauge));
  s.LeftMargin = DecodeFixed16(AT(B, LeftMargin));
  s.OutputPath = memory.Text(DecodeFixed32(AT(B, OutputPath)));
  s.MachineParamFile = memory.Text(DecodeFixed32(AT(B, MachineParamFile)));
  s.MachineName = memory.Text(DecodeFixed32(AT(B, MachineName)));
  s.RailCount = DecodeFixed16(AT(B, railCount));
  s.WidthKind0 = DecodeFixed16(AT(B, widthKind0));
  s.WidthKinds123 = DecodeFixed16(AT(B, widthKinds123));
  s.FeedOffset = DecodeFixed16(AT(B, feedOffset));
  s.CarrierLetterOrder = DecodeFixed8(AT(B, CarrierLetterOrder));
  s.TzValue = DecodeFixed16(AT(B, TzValue));
  s.TzUValue = DecodeFixed16(AT(B, TzUValue));
  s.TzNValue = DecodeFixed16(AT(B, TzNValue));
  s.WaValue = DecodeFixed16(AT(B, WaValue));
  s.ProgramName = memory.Text(DecodeFixed32(AT(B, ProgramName)));
  // The three callback fields stay raw addresses until HostFunctionCallbacks turns them into
  // functions.
  s.TranslateCallback = DecodeFixed32(AT(B, TranslateCallback));
  s.ProgressCallback = DecodeFixed32(AT(B, ProgressCallback));
  s.MessageCallback = DecodeFixed32(AT(B, MessageCallback));
  s.MessageContext = DecodeFixed32(AT(B, MessageContext));
  s.FirstOutputRow = DecodeFixed16(AT(B, firstOutputRow));
  s.LastOutputRow = DecodeFixed16(AT(B, lastOutputRow));
  return s;
}

RowHeader DecodeNeueZeile(const uint8_t* block, const AddressSpace& memory) {
  using B = T_NeueZeileBlock;
  RowHeader r;
  r.Direction = static_cast<char>(DecodeFixed8(AT(B, direction)));
  r.Racking = DecodeSigned8(AT(B, Racking));
  r.FrontOffset = DecodeSigned8(AT(B, FrontOffset));
  r.MoveDistance = DecodeSigned8(AT(B, MoveDistance));
  r.Reserved = DecodeFixed8(AT(B, Reserved));
  r.RackingAfter = DecodeSigned8(AT(B, RackingAfter));
  r.RowFlag = DecodeFixed8(AT(B, rowFlag));
  r.Speed = DecodeFixed16(AT(B, speed));
  r.TakeDown = memory.Text(DecodeFixed32(AT(B, takeDown)));
  r.CombRequest = DecodeFixed8(AT(B, combRequest));
  // Offset tables let one loop read four separate value and name fields. The order makes
  // Densities[0..3] front 1, front 2, back 1 and back 2.
  const size_t value_at[4] = {offsetof(B, frontDensity1), offsetof(B, frontDensity2),
                              offsetof(B, backDensity1), offsetof(B, backDensity2)};
  const size_t name_at[4] = {offsetof(B, frontDensityName1), offsetof(B, frontDensityName2),
                             offsetof(B, backDensityName1), offsetof(B, backDensityName2)};
  for (int k = 0; k < 4; ++k) {
    r.Densities[k].Value = DecodeSigned16(block + value_at[k]);
    r.Densities[k].Name = memory.Text(DecodeFixed32(block + name_at[k]));
  }
  // clamps is a four-byte array, read one byte at a time from its offset.
  for (int k = 0; k < 4; ++k) r.Clamps[k] = DecodeFixed8(AT(B, clamps) + k);
  r.ClampDelay = DecodeSigned16(AT(B, clampDelay));
  r.CutterSides = DecodeFixed8(AT(B, cutterSides));
  r.CutterExtra = DecodeFixed8(AT(B, cutterExtra));
  r.CutterDelay = DecodeSigned16(AT(B, cutterDelay));
  r.Highlight = DecodeFixed8(AT(B, highlight));
  r.Comment = memory.Text(DecodeFixed32(AT(B, comment)));
  r.ExcludeFromRange = DecodeFixed8(AT(B, excludeFromRange));
  r.AdvancesRangeCounter = DecodeFixed8(AT(B, advancesRangeCounter));
  return r;
}

RepeatStart DecodeBeginnWs(const uint8_t* block, const AddressSpace& memory) {
  using B = T_BeginnWsBlock;
  RepeatStart r;
  r.Number = DecodeFixed16(AT(B, repeatNumber));
  r.Count = DecodeFixed16(AT(B, repeatCount));
  r.Comment = memory.Text(DecodeFixed32(AT(B, comment)));
  return r;
}

NeedleSectionRequest DecodeNZeile(const uint8_t* block, const AddressSpace& memory) {
  using B = T_NZeileBlock;
  NeedleSectionRequest r;
  r.Needles = DecodeFixed16(AT(B, needleCount));
  r.FirstNumber = DecodeFixed16(AT(B, firstNumber));
  r.SecondNumber = DecodeFixed16(AT(B, secondNumber));
  r.Text = memory.Text(DecodeFixed32(AT(B, text)));
  return r;
}

Selection DecodeSelektion(const uint8_t* block, const AddressSpace& memory, uint16_t needles) {
  using B = T_SelektionBlock;
  Selection s;
  // Each bed's codes are one byte per needle at the address given in the block.
  s.Front = memory.Bytes(DecodeFixed32(AT(B, frontCodes)), needles);
  s.Back = memory.Bytes(DecodeFixed32(AT(B, backCodes)), needles);
  s.RackingChangeNeedle = DecodeFixed16(AT(B, rackingChangeNeedle));
  return s;
}

DynamicDensityRow DecodeFsDynamisch(const uint8_t* block, const AddressSpace& memory,
                                    uint16_t needles) {
  using B = T_FsDynamischBlock;
  DynamicDensityRow d;
  d.Bed = DecodeFixed8(AT(B, bed));
  // Two steps of indirection: the block holds the address of a host variable, and the word in that
  // variable is the address of the density array.
  const uint32_t variable = DecodeFixed32(AT(B, densities));
  // Each needle takes two bytes, so 600 needles read 1200 bytes and give 600 values. 2u makes the
  // product unsigned int, so 65535 needles cannot overflow it.
  d.Values = Signed16Array(memory.Bytes(memory.Word(variable), 2u * needles));
  return d;
}

CarrierStroke DecodeFf(const uint8_t* block) {
  using B = T_FfBlock;
  CarrierStroke c;
  c.Rail = DecodeFixed8(AT(B, rail));
  c.Attribute = DecodeFixed8(AT(B, attribute));
  c.Slot = DecodeFixed8(AT(B, slot));
  c.FirstEnd = DecodeSigned16(AT(B, firstEnd));
  c.SecondEnd = DecodeSigned16(AT(B, secondEnd));
  c.Flags = {DecodeFixed8(AT(B, flag0)), DecodeFixed8(AT(B, flag1)), DecodeFixed8(AT(B, flag2))};
  c.StartKind = DecodeFixed8(AT(B, startKind));
  c.EndKind = DecodeFixed8(AT(B, endKind));
  c.EntryIndex = DecodeFixed16(AT(B, entryIndex));
  return c;
}

// Writes every field DecodeFf reads, at the same offsets and widths, so an unchanged stroke
// encodes back to the bytes it came from.
void EncodeFf(const CarrierStroke& c, uint8_t* block) {
  using B = T_FfBlock;
  EncodeFixed8(AT(B, rail), c.Rail);
  EncodeFixed8(AT(B, attribute), c.Attribute);
  EncodeFixed8(AT(B, slot), c.Slot);
  EncodeSigned16(AT(B, firstEnd), c.FirstEnd);
  EncodeSigned16(AT(B, secondEnd), c.SecondEnd);
  EncodeFixed8(AT(B, flag0), c.Flags[0]);
  EncodeFixed8(AT(B, flag1), c.Flags[1]);
  EncodeFixed8(AT(B, flag2), c.Flags[2]);
  EncodeFixed8(AT(B, startKind), c.StartKind);
  EncodeFixed8(AT(B, endKind), c.EndKind);
  EncodeFixed16(AT(B, entryIndex), c.EntryIndex);
}

EndPositionChange DecodeFfEndPosChg(const uint8_t* block) {
  using B = T_FfEndPosChgBlock;
  EndPositionChange e;
  e.EntryIndex = DecodeFixed16(AT(B, entryIndex));
  e.NewEnd = DecodeSigned16(AT(B, newEnd));
  e.Side = static_cast<char>(DecodeFixed8(AT(B, side)));
  return e;
}

void EncodeGetSimHoehe(const SimHeight& h, uint8_t* block) {
  using B = T_GetSimHoeheBlock;
  EncodeFixed16(AT(B, height), h.Height);
  EncodeFixed16(AT(B, firstChanged), h.FirstChanged);
  EncodeFixed16(AT(B, barRows), h.BarRows);
}

SimInfoRequest DecodeGetSimInfo(const uint8_t* block) {
  using B = T_GetSimInfoBlock;
  SimInfoRequest r;
  r.BarRow = DecodeSigned16(AT(B, barRow));
  r.Scale = DecodeFixed8(AT(B, scale));
  r.DisplayRow = DecodeFixed16(AT(B, displayRow));
  r.NoLoopRow = DecodeFixed8(AT(B, noLoopRow));
  r.NoDensityRow = DecodeFixed8(AT(B, noDensityRow));
  return r;
}

void EncodeGetSimInfo(const SimInfoResult& r, const AddressSpace& memory, uint8_t* block) {
  using B = T_GetSimInfoBlock;
  // A null row pointer writes nothing, so the address the host put in that field stays.
  if (r.SymbolRow != nullptr) EncodeFixed32(AT(B, symbolRow), memory.AddressOf(r.SymbolRow));
  if (r.ColourRow != nullptr) EncodeFixed32(AT(B, colourRow), memory.AddressOf(r.ColourRow));
  if (r.LoopRow != nullptr) EncodeFixed32(AT(B, loopRow), memory.AddressOf(r.LoopRow));
  if (r.DensityRow != nullptr) EncodeFixed32(AT(B, densityRow), memory.AddressOf(r.DensityRow));
  EncodeFixed8(AT(B, attribute), r.Attribute);
  EncodeFixed8(AT(B, flag), r.Flag);
  EncodeFixed16(AT(B, displayRow), r.DisplayRow);
}

SimExtrasRequest DecodeGetSimExtras(const uint8_t* block) {
  using B = T_GetSimExtrasBlock;
  SimExtrasRequest r;
  r.ClearOnly = DecodeFixed8(AT(B, clearOnly));
  r.Symbol = DecodeFixed8(AT(B, symbol));
  r.Column = DecodeFixed16(AT(B, column));
  r.DisplayRow = DecodeFixed16(AT(B, displayRow));
  return r;
}

void EncodeGetSimExtras(const SimExtrasResult& r, uint8_t* block) {
  using B = T_GetSimExtrasBlock;
  // The char and signed racking values go out as one byte each. DecodeGetSimExtrasOutputs reads
  // the racking bytes back as signed, so -1 survives the round trip.
  EncodeFixed8(AT(B, connector), static_cast<uint8_t>(r.Connector));
  EncodeFixed8(AT(B, frontRacking), static_cast<uint8_t>(r.FrontRacking));
  EncodeFixed8(AT(B, backRacking), static_cast<uint8_t>(r.BackRacking));
  for (int k = 0; k < 3; ++k) EncodeFixed8(AT(B, shortText) + k, r.ShortText[k]);
}

CollisionRequest DecodeCrashTesten(const uint8_t* block) {
  using B = T_CrashTestenBlock;
  CollisionRequest r;
  r.NeedlePairTest = DecodeFixed8(AT(B, needlePairTest));
  r.MinDistance = DecodeFixed8(AT(B, minDistance));
  r.Tolerance = DecodeFixed8(AT(B, tolerance));
  return r;
}

void EncodeCrashTesten(uint32_t report, uint8_t* block) {
  EncodeFixed32(AT(T_CrashTestenBlock, report), report);
}

// The host variable gets two bytes, as many as VersNummer in block_shell.cc sets aside.
void EncodeVersNummer(uint16_t version, uint8_t* variable) { EncodeFixed16(variable, version); }

uint8_t DecodeFfEinAus(const uint8_t* block) { return DecodeFixed8(AT(T_FfEinAusBlock, show)); }

// NeedleDevReduce is the only input; EncodeInfoEnde fills the outputs.
uint16_t DecodeInfoEnde(const uint8_t* block) {
  return DecodeFixed16(AT(T_InfoEndeBlock, NeedleDevReduce));
}

void EncodeInfoEnde(const InfoEndeResult& r, uint8_t* block) {
  using B = T_InfoEndeBlock;
  // done is set on every encode, whatever the counts.
  EncodeFixed8(AT(B, done), 1);
  EncodeFixed16(AT(B, DirectionChangeCount), r.DirectionChangeCount);
  EncodeFixed16(AT(B, BlockCount), r.BlockCount);
}

JacquardRequest DecodeShowJacquard(const uint8_t* block) {
  using B = T_ShowJacquardBlock;
  return JacquardRequest{DecodeFixed8(AT(B, show)), DecodeFixed8(AT(B, view))};
}

ColumnRowRequest DecodeMschnBild(const uint8_t* block) {
  using B = T_MschnBildBlock;
  // Column and row are both signed 32-bit fields.
  return ColumnRowRequest{DecodeSigned32(AT(B, column)), DecodeSigned32(AT(B, row))};
}

// Reads the output fields as the host sent them, so GetSimInfo can start its result from them. The
// row pointers are not read.
SimInfoResult DecodeGetSimInfoOutputs(const uint8_t* block) {
  using B = T_GetSimInfoBlock;
  SimInfoResult r;
  r.Attribute = DecodeFixed8(AT(B, attribute));
  r.Flag = DecodeFixed8(AT(B, flag));
  r.DisplayRow = DecodeFixed16(AT(B, displayRow));
  return r;
}

// Every output field is read, so fields the query leaves alone are encoded back unchanged.
SimExtrasResult DecodeGetSimExtrasOutputs(const uint8_t* block) {
  using B = T_GetSimExtrasBlock;
  SimExtrasResult r;
  r.Connector = static_cast<char>(DecodeFixed8(AT(B, connector)));
  r.FrontRacking = DecodeSigned8(AT(B, frontRacking));
  r.BackRacking = DecodeSigned8(AT(B, backRacking));
  for (int k = 0; k < 3; ++k) r.ShortText[k] = DecodeFixed8(AT(B, shortText) + k);
  return r;
}

CarrierLabelQuery DecodeGetSimFfInfo(const uint8_t* block) {
  using B = T_GetSimFfInfoBlock;
  CarrierLabelQuery q;
  q.Slot = DecodeFixed8(AT(B, slot));
  // The label is both input and output: EncodeGetSimFfInfo rewrites rail and letter at these same
  // offsets.
  q.Label.Rail = DecodeFixed8(AT(B, rail));
  q.Label.Letter = static_cast<char>(DecodeFixed8(AT(B, letter)));
  return q;
}

void EncodeGetSimFfInfo(const CarrierLabel& label, uint8_t* block) {
  using B = T_GetSimFfInfoBlock;
  EncodeFixed8(AT(B, rail), label.Rail);
  EncodeFixed8(AT(B, letter), static_cast<uint8_t>(label.Letter));
}

uint16_t DecodeSetFfBar(const uint8_t* block) { return DecodeFixed16(AT(T_SetFfBarBlock, row)); }

// table is the 32-bit host address that BlockShell gets from AddressOf for the symbol table.
void EncodeGetSimSym(uint32_t table, uint8_t* block) {
  EncodeFixed32(AT(T_GetSimSymBlock, table), table);
}

uint16_t DecodeGetKommentar(const uint8_t* block) {
  return DecodeFixed16(AT(T_GetKommentarBlock, line));
}

void EncodeGetKommentar(uint32_t text, uint8_t* block) {
  EncodeFixed32(AT(T_GetKommentarBlock, text), text);
}

#undef AT

}  // namespace corvalin
