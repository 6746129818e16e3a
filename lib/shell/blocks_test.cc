/*
 * Tests that pin the block layer to the packed host structs: BlockCopy's zero fill and its two-way
 * length limit, the decoding of the init, row-header, carrier-stroke and dynamic-density blocks at
 * fixed byte positions, and the small in/out blocks byte by byte. Each test builds raw
 * little-endian bytes, or a packed header struct, by hand. It places texts and arrays in its own
 * FakeMemory to get 32-bit addresses, then decodes or encodes and compares the result with the
 * bytes it set.
 */
#include "shell/blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/fake_memory.h"

namespace corvalin {
namespace {

// The size word says 4, so Length() is min(4, 81) = 4. Bytes 2 and 3 come from the host, and the
// 0x77 bytes from offset 4 on stay out, which leaves the default zeros there.
TEST(BlockCopy, ShortBlockReadsZerosBehindItsEnd) {
  FakeMemory memory;
  std::vector<uint8_t> host(81, 0x77);
  // Bytes 0 and 1 are the little-endian 16-bit size word that BlockCopy reads before it reads
  // anything else.
  host[0] = 4;  // size word: 4 bytes
  host[1] = 0;
  BlockCopy<81> copy(memory, memory.AddBytes(host));
  EXPECT_EQ(copy.host_size, 4);
  EXPECT_EQ(copy.bytes[2], 0x77);
  EXPECT_EQ(copy.bytes[3], 0x77);
  for (size_t i = 4; i < 81; ++i) ASSERT_EQ(copy.bytes[i], 0) << i;
}

// Host size 20 against N = 8 gives Length() = 8, so host bytes 8 to 19 keep 0x11. Host size 5
// against N = 8 gives 5, so host bytes 5 to 7 keep 0x22 even though the copy holds 0xBB there.
TEST(BlockCopy, CopyBackIsLimitedByBothSizes) {
  FakeMemory memory;
  // A host block longer than ours: only our length goes back.
  std::vector<uint8_t> longer(20, 0x11);
  longer[0] = 20;
  longer[1] = 0;
  const uint32_t at_longer = memory.AddBytes(longer);
  BlockCopy<8> copy(memory, at_longer);
  // Offset 2 skips the size word. WriteBack writes bytes 0 and 1 too, but they still hold the
  // host's own size.
  std::memset(copy.bytes + 2, 0xAA, 6);
  copy.WriteBack(memory);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(memory.At(at_longer)[i], 0xAA);
  for (int i = 8; i < 20; ++i) EXPECT_EQ(memory.At(at_longer)[i], 0x11);

  // A shorter one: only the host's length goes back.
  std::vector<uint8_t> shorter(8, 0x22);
  shorter[0] = 5;
  shorter[1] = 0;
  const uint32_t at_shorter = memory.AddBytes(shorter);
  BlockCopy<8> small(memory, at_shorter);
  std::memset(small.bytes + 2, 0xBB, 6);
  small.WriteBack(memory);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(memory.At(at_shorter)[i], 0xBB);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(memory.At(at_shorter)[i], 0x22);
}

// For address 0 the constructor returns before reading anything, and WriteBack returns before
// writing.
TEST(BlockCopy, NullBlockIsHarmless) {
  FakeMemory memory;
  BlockCopy<16> copy(memory, 0);
  EXPECT_EQ(copy.host_size, 0);
  copy.WriteBack(memory);  // would throw for an address the memory does not hold
}

// The offsets are odd (16, 49, 73, 79), so the checks only pass if T_InitBlock is packed with no
// padding.
TEST(Blocks, InitFieldsAtTheirOffsets) {
  FakeMemory memory;
  T_InitBlock b{};
  b.size = sizeof(b);
  b.NeedleCount = 600;
  b.combMargin = 3;
  b.combPattern = memory.AddText("0110");
  b.RackingBed = 1;
  b.StitchCodes = memory.AddText("ABC");
  b.SimulationOn = 1;
  b.LeftMargin = 12;
  // Text fields hold FakeMemory addresses, and DecodeInit reads each one through memory.Text.
  b.OutputPath = memory.AddText("C:\\OUT\\MUSTER.IDX");
  b.MachineName = memory.AddText("BREMWALDE VK3");
  b.railCount = 3;
  b.widthKind0 = 4;
  b.feedOffset = 2;
  b.TzValue = 80;
  b.WaValue = 7;
  b.ProgramName = memory.AddText("Test");
  b.MessageContext = 0xDEADBEEF;
  b.lastOutputRow = 9;
  uint8_t raw[sizeof(b)];
  std::memcpy(raw, &b, sizeof(b));
  // Spot-check the packed layout against the byte positions a host relies on.
  EXPECT_EQ(DecodeFixed16(raw + 2), 600);
  EXPECT_EQ(raw[16], 1);
  EXPECT_EQ(DecodeFixed16(raw + 26), 12);
  EXPECT_EQ(DecodeFixed16(raw + 49), 80);
  EXPECT_EQ(DecodeFixed32(raw + 73), 0xDEADBEEFu);
  EXPECT_EQ(DecodeFixed16(raw + 79), 9);

  InitSettings s = DecodeInit(raw, memory);
  EXPECT_EQ(s.NeedleCount, 600);
  EXPECT_EQ(s.CombMargin, 3);
  EXPECT_EQ(s.CombPattern, "0110");
  // ClampPositions was never set, so b{} left its address at 0, which decodes as the empty text.
  EXPECT_EQ(s.ClampPositions, "");  // address 0
  EXPECT_EQ(s.StitchCodes, "ABC");
  EXPECT_EQ(s.OutputPath, "C:\\OUT\\MUSTER.IDX");
  EXPECT_EQ(s.MachineName, "BREMWALDE VK3");
  EXPECT_EQ(s.RailCount, 3);
  EXPECT_EQ(s.WidthKind0, 4);
  EXPECT_EQ(s.FeedOffset, 2);
  EXPECT_EQ(s.TzValue, 80);
  EXPECT_EQ(s.WaValue, 7);
  EXPECT_EQ(s.ProgramName, "Test");
  EXPECT_EQ(s.MessageContext, 0xDEADBEEFu);
  EXPECT_EQ(s.LastOutputRow, 9);
}

TEST(Blocks, RowHeaderFieldsAtTheirOffsets) {
  FakeMemory memory;
  uint8_t raw[58] = {};
  raw[2] = '>';
  // Racking is a signed byte: -2 is stored as 0xFE and must come back as -2.
  raw[4] = static_cast<uint8_t>(-2);
  raw[9] = 5;
  EncodeFixed16(raw + 10, 300);
  EncodeFixed32(raw + 12, memory.AddText("WA 10"));
  raw[16] = 254;
  EncodeSigned16(raw + 17, -11);
  EncodeFixed32(raw + 37, memory.AddText("NP4"));
  // The four clamp bytes at 41 are taken as raw bytes, so the zero at index 2 comes through as 0
  // instead of ending a text.
  std::memcpy(raw + 41, "CO\0x", 4);
  EncodeSigned16(raw + 49, 3);
  EncodeFixed32(raw + 52, memory.AddText("row comment"));
  raw[57] = 1;
  RowHeader r = DecodeNeueZeile(raw, memory);
  EXPECT_EQ(r.Direction, '>');
  EXPECT_EQ(r.Racking, -2);
  EXPECT_EQ(r.RowFlag, 5);
  EXPECT_EQ(r.Speed, 300);
  EXPECT_EQ(r.TakeDown, "WA 10");
  EXPECT_EQ(r.CombRequest, 254);
  EXPECT_EQ(r.Densities[0].Value, -11);
  EXPECT_EQ(r.Densities[3].Name, "NP4");
  EXPECT_EQ(r.Clamps[0], 'C');
  EXPECT_EQ(r.Clamps[2], 0);
  EXPECT_EQ(r.CutterDelay, 3);
  EXPECT_EQ(r.Comment, "row comment");
  EXPECT_EQ(r.AdvancesRangeCounter, 1);
}

// The extremes of each field are used: slot 255, a negative first end, and entry index 65535. A
// signed or narrowed field would change one of them on the way through.
TEST(Blocks, CarrierStrokeRoundTrip) {
  uint8_t raw[16] = {};
  CarrierStroke c;
  c.Rail = 2;
  c.Slot = 255;
  c.FirstEnd = -5;
  c.SecondEnd = 300;
  c.Flags = {1, 0, 1};
  c.EndKind = 2;
  c.EntryIndex = 65535;
  EncodeFf(c, raw);
  EXPECT_EQ(raw[4], 255);
  EXPECT_EQ(DecodeSigned16(raw + 5), -5);
  EXPECT_EQ(DecodeFixed16(raw + 14), 65535);
  CarrierStroke back = DecodeFf(raw);
  EXPECT_EQ(back.SecondEnd, 300);
  EXPECT_EQ(back.Flags[2], 1);
  EXPECT_EQ(back.EndKind, 2);
}

// This block has two levels of address. Offset 4 holds the address of a 4-byte variable, and that
// variable holds the address of the int16 array. The needle count, 3, sets how many values are
// read.
TEST(Blocks, DynamicDensitiesGoThroughTheHostsVariable) {
  FakeMemory memory;
  std::vector<uint8_t> values(6);
  EncodeSigned16(&values[0], -1);
  EncodeSigned16(&values[2], 7);
  EncodeSigned16(&values[4], 300);
  const uint32_t array = memory.AddBytes(values);
  std::vector<uint8_t> variable(4);
  EncodeFixed32(variable.data(), array);
  uint8_t raw[8] = {};
  raw[2] = 1;
  EncodeFixed32(raw + 4, memory.AddBytes(variable));
  DynamicDensityRow d = DecodeFsDynamisch(raw, memory, 3);
  EXPECT_EQ(d.Bed, 1);
  EXPECT_EQ(d.Values, (std::vector<int16_t>{-1, 7, 300}));

  // A zero variable address at offset 4 gives no values; nothing is read.
  uint8_t none[8] = {};
  EXPECT_TRUE(DecodeFsDynamisch(none, memory, 3).Values.empty());
}

// The small blocks that the export shell once read field by field: every byte position
// written out, so that a layout change in the header shows here.
TEST(Blocks, SmallBlocksAtTheirByteOffsets) {
  // 44 bytes reach the end of MschnBild's row field, which sits at 36 + 4 + 4.
  uint8_t raw[44] = {};
  raw[2] = 1;
  EXPECT_EQ(DecodeFfEinAus(raw), 1);

  std::memset(raw, 0, sizeof raw);
  EncodeFixed16(raw + 2, 700);
  EXPECT_EQ(DecodeInfoEnde(raw), 700);
  // 700 = 0x02BC stays in bytes 2 and 3. Byte 4 becomes the done flag 1. Bytes 5 to 8 take the two
  // counts, low byte first.
  EncodeInfoEnde(InfoEndeResult{0x1234, 0x5678}, raw);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 9),
            (std::vector<uint8_t>{0, 0, 0xBC, 0x02, 1, 0x34, 0x12, 0x78, 0x56}));

  std::memset(raw, 0, sizeof raw);
  raw[2] = 1;
  raw[3] = 2;
  const JacquardRequest jacquard = DecodeShowJacquard(raw);
  EXPECT_EQ(jacquard.Show, 1);
  EXPECT_EQ(jacquard.View, 2);

  std::memset(raw, 0, sizeof raw);
  EncodeSigned32(raw + 36, -3);
  EncodeSigned32(raw + 40, 70000);
  const ColumnRowRequest picture = DecodeMschnBild(raw);
  EXPECT_EQ(picture.Column, -3);
  EXPECT_EQ(picture.Row, 70000);

  std::memset(raw, 0, sizeof raw);
  // The report address lands in bytes 4 to 7, and bytes 0 to 3 stay zero.
  EncodeCrashTesten(0xA1B2C3D4, raw);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1}));

  // The version variable has no size word: 36 is written as the bytes 36, 0.
  uint8_t version[2] = {};
  EncodeVersNummer(36, version);
  EXPECT_EQ(version[0], 36);
  EXPECT_EQ(version[1], 0);

  std::memset(raw, 0, sizeof raw);
  raw[2] = 9;
  raw[3] = 4;
  raw[4] = 'B';
  const CarrierLabelQuery query = DecodeGetSimFfInfo(raw);
  EXPECT_EQ(query.Slot, 9);
  EXPECT_EQ(query.Label.Rail, 4);
  EXPECT_EQ(query.Label.Letter, 'B');
  // The encode writes the rail at 3 and the letter at 4. It leaves the slot 9 at byte 2 as the
  // host sent it.
  EncodeGetSimFfInfo(CarrierLabel{7, 'x'}, raw);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 5), (std::vector<uint8_t>{0, 0, 9, 7, 'x'}));

  std::memset(raw, 0, sizeof raw);
  // 513 = 0x0201. SetFfBar and GetKommentar both read their number from bytes 2 and 3. The comment
  // text address then goes into bytes 4 to 7, and bytes 2 and 3 stay unchanged.
  EncodeFixed16(raw + 2, 513);
  EXPECT_EQ(DecodeSetFfBar(raw), 513);
  EXPECT_EQ(DecodeGetKommentar(raw), 513);
  EncodeGetKommentar(0x01020304, raw);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 8), (std::vector<uint8_t>{0, 0, 1, 2, 4, 3, 2, 1}));

  std::memset(raw, 0, sizeof raw);
  // The table address takes bytes 2 to 5, directly behind the size word.
  EncodeGetSimSym(0x0A0B0C0D, raw);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 6), (std::vector<uint8_t>{0, 0, 0x0D, 0x0C, 0x0B, 0x0A}));
}

// The outputs as the host sent them are read from their own positions, so that a query that
// sets none hands them back unchanged.
TEST(Blocks, OutputsAsSentAtTheirByteOffsets) {
  uint8_t info[32] = {};
  info[20] = 211;
  info[21] = 3;
  // 65000 is above the int16 range, so DisplayRow must be read as unsigned.
  EncodeFixed16(info + 26, 65000);
  const SimInfoResult sent = DecodeGetSimInfoOutputs(info);
  EXPECT_EQ(sent.Attribute, 211);
  EXPECT_EQ(sent.Flag, 3);
  EXPECT_EQ(sent.DisplayRow, 65000);

  uint8_t extras[14] = {};
  extras[2] = '-';
  extras[3] = static_cast<uint8_t>(-4);
  extras[4] = 5;
  extras[5] = 2;
  extras[6] = 'a';
  extras[7] = 'b';
  const SimExtrasResult outputs = DecodeGetSimExtrasOutputs(extras);
  EXPECT_EQ(outputs.Connector, '-');
  EXPECT_EQ(outputs.FrontRacking, -4);
  EXPECT_EQ(outputs.BackRacking, 5);
  EXPECT_EQ(outputs.ShortText, (std::array<uint8_t, 3>{2, 'a', 'b'}));
  // Encoding into a zeroed block reproduces bytes 0 to 7 exactly, so the decode and the encode use
  // the same positions.
  uint8_t back[14] = {};
  EncodeGetSimExtras(outputs, back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(extras, extras + 8));
}

}  // namespace
}  // namespace corvalin
