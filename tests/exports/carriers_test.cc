// Carrier strokes, simulation queries and the collision test through the real exports, as a
// 32-bit host drives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvalin.h"

namespace {

// Turns a 32-bit address from a result block back into a pointer; with Address the round trip
// holds only while the process's addresses fit in 32 bits, as on the 32-bit host these tests act
// as.
const uint8_t* Bytes(uint32_t address) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
}
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Each helper zeroes its block, sets the size word and calls one export; Init comes first in every
// test, since it starts a fresh job and records the needle count that Codes and Symbols use.
class CarrierExportsTest : public ::testing::Test {
 protected:
  void Init(uint16_t needles, uint16_t margin, uint16_t rails, uint8_t letter_order = 0) {
    T_InitBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.NeedleCount = needles;
    b.SimulationOn = 1;
    b.LeftMargin = margin;
    b.railCount = rails;
    b.widthKind0 = 3;
    b.widthKinds123 = 5;
    b.feedOffset = 3;
    b.CarrierLetterOrder = letter_order;
    P_DllInit(&b);
    needles_ = needles;
  }

  void Row(char direction, const std::string& front = "", const std::string& back = "",
           int8_t racking = 0) {
    T_NeueZeileBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.direction = direction;
    b.Racking = racking;
    // 255 asks for no comb; 0 would ask for one after 0 strokes.
    b.combRequest = 255;
    P_DllAddNeueZeile(&b);
    // The vectors live until Row returns, so the addresses in the selection block stay valid
    // through P_DllAddSelektion.
    std::vector<uint8_t> f = Codes(front), k = Codes(back);
    T_SelektionBlock s;
    s.size = sizeof s;
    s.frontCodes = Address(f.data());
    s.backCodes = Address(k.data());
    s.rackingChangeNeedle = 65535;
    P_DllAddSelektion(&s);
  }

  // Pads with 0 and drops text past the needle count, and '.' also gives 0, so "MMMM" on 20
  // needles yields four 'M' codes and then sixteen zeros.
  std::vector<uint8_t> Codes(const std::string& text) const {
    std::vector<uint8_t> codes(needles_, 0);
    for (size_t i = 0; i < text.size() && i < codes.size(); ++i) {
      codes[i] = text[i] == '.' ? 0 : static_cast<uint8_t>(text[i]);
    }
    return codes;
  }

  // Returns the block as the library wrote it back, so a test can read the slot chosen for 255 and
  // the index given for 65535, which asks for a new entry.
  T_FfBlock Ff(uint8_t slot, int16_t first, int16_t second, uint8_t rail = 1) {
    T_FfBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.rail = rail;
    b.attribute = 6;
    b.slot = slot;
    b.firstEnd = first;
    b.secondEnd = second;
    b.flag1 = 1;
    b.startKind = 1;
    b.endKind = 2;
    b.entryIndex = 65535;
    P_DllAddFf(&b);
    return b;
  }

  // Filled with 0xEE so untouched fields cannot pass as 0. Each query also resets the changed
  // mark: HeightBarZoneAndRowFields sees firstChanged 1, then 7.
  T_GetSimHoeheBlock Height() {
    T_GetSimHoeheBlock b;
    std::memset(&b, 0xEE, sizeof b);
    b.size = sizeof b;
    P_DllGetSimHoehe(&b);
    return b;
  }

  T_GetSimInfoBlock Info(uint16_t display_row, uint8_t scale = 1) {
    T_GetSimInfoBlock b;
    std::memset(&b, 0, sizeof b);
    b.size = sizeof b;
    b.displayRow = display_row;
    b.scale = scale;
    P_DllGetSimInfo(&b);
    return b;
  }

  std::string Symbols(uint16_t display_row) {
    const T_GetSimInfoBlock b = Info(display_row);
    const uint8_t* row = Bytes(b.symbolRow);
    return std::string(row, row + needles_);
  }

  char Letter(uint8_t slot) {
    T_GetSimFfInfoBlock b = {sizeof(T_GetSimFfInfoBlock), slot, 0, 0};
    P_DllGetSimFfInfo(&b);
    return b.letter;
  }

  std::string Comment(uint16_t line) {
    T_GetKommentarBlock b = {sizeof(T_GetKommentarBlock), line, 0};
    P_DllGetKommentar(&b);
    return reinterpret_cast<const char*>(Bytes(b.text));
  }

  uint16_t needles_ = 0;
};

TEST_F(CarrierExportsTest, StrokeComesBackWithSlotAndIndexAndIsDrawn) {
  Init(30, 2, 1);
  Row('>', std::string(30, 'M'));
  // The ends come in falling order; slot 255 comes back as 1 and the index as 1, the job's first
  // entry, and every other field is echoed.
  const T_FfBlock b = Ff(255, 15, 5);
  EXPECT_EQ(b.size, sizeof(T_FfBlock));
  EXPECT_EQ(b.slot, 1);
  EXPECT_EQ(b.entryIndex, 1);
  EXPECT_EQ(b.rail, 1);
  EXPECT_EQ(b.attribute, 6);
  EXPECT_EQ(b.firstEnd, 15);
  EXPECT_EQ(b.secondEnd, 5);
  EXPECT_EQ(b.flag1, 1);
  EXPECT_EQ(b.startKind, 1);
  EXPECT_EQ(b.endKind, 2);

  const std::string front = Symbols(1);
  const std::string back = Symbols(2);
  // Needles 5 to 15 plus the margin of 2 give columns 7 to 17; the back row marks column 7 apart
  // from the rest of that span.
  for (int c = 0; c < 30; ++c) {
    const bool in = c >= 7 && c <= 17;
    ASSERT_EQ(static_cast<uint8_t>(front[c]), in ? 0 : 18) << c;
    ASSERT_EQ(static_cast<uint8_t>(back[c]), c == 7 ? 115 : in ? 87 : 46) << c;
  }
  const T_GetSimInfoBlock info = Info(1);
  EXPECT_EQ(Bytes(info.colourRow)[7], 1);
  EXPECT_EQ(Bytes(info.loopRow)[7], 255);  // row 1 holds the loops before the row

  // A named slot outside 1 to 254 is refused: the index comes back as 0.
  const T_FfBlock refused = Ff(0, 1, 2);
  EXPECT_EQ(refused.slot, 0);
  EXPECT_EQ(refused.entryIndex, 0);
  // The refused call used no index, so the next accepted stroke gets 2.
  EXPECT_EQ(Ff(255, 17, 20).entryIndex, 2);

  // A block of only 5 bytes: the slot is read, the rest is 0 and nothing beyond goes back.
  uint8_t tiny[16];
  std::memset(tiny, 0xAB, sizeof tiny);
  // Size word 5 in little-endian order, so the block ends right after the slot byte at offset 4.
  tiny[0] = 5;
  tiny[1] = 0;
  tiny[2] = 1;    // rail
  tiny[3] = 0;
  tiny[4] = 255;  // slot: search
  P_DllAddFf(reinterpret_cast<T_FfBlock*>(tiny));
  EXPECT_EQ(tiny[4], 3);  // no slot stands at 0 on rail 1: the first free one
  EXPECT_EQ(tiny[5], 0xAB);
}

TEST_F(CarrierExportsTest, CarrierLettersInBothOrders) {
  // Init restarts the job on each pass, so both orders letter the same three slots: two stroked in
  // a rightward row and one in a leftward row.
  for (uint8_t order : {0, 1}) {
    Init(60, 0, 1, order);
    Row('>');
    Ff(255, 0, 10);
    Ff(255, 0, 20);
    Row('<');
    Ff(255, 50, 40);
    EXPECT_EQ(std::string({Letter(1), Letter(2), Letter(3)}), order ? "bac" : "bca");
    EXPECT_EQ(Letter(255), ' ');
  }
}

TEST_F(CarrierExportsTest, HeightBarZoneAndRowFields) {
  // Two rails give 2 * 2 + 1 = 5 bar rows; three rows of two display rows each give 6, so the
  // height is 11 while the bar is shown.
  Init(20, 5, 2);
  Row('>');
  Row('<');
  Row('>');
  T_FfEinAusBlock show = {sizeof(T_FfEinAusBlock), 1};
  P_DllFfEinAus(&show);
  T_GetSimHoeheBlock h = Height();
  EXPECT_EQ(h.height, 11);
  EXPECT_EQ(h.firstChanged, 1);
  EXPECT_EQ(h.barRows, 5);
  // The second query reports 7, the first bar row, so only the bar zone counts as changed again.
  h = Height();
  EXPECT_EQ(h.firstChanged, 7);

  T_GetSimInfoBlock info = Info(7, 6);
  EXPECT_EQ(info.displayRow, 7);
  EXPECT_EQ(info.attribute, 208);
  EXPECT_EQ(info.flag, 0);
  EXPECT_EQ(Bytes(info.symbolRow)[0], '7');
  EXPECT_EQ(Bytes(info.loopRow)[0], 255);  // the path row
  // Row 12 lies past the height of 11: the row number comes back as 0 and the symbol address
  // equals row 1's.
  info = Info(12);
  EXPECT_EQ(info.displayRow, 0);
  EXPECT_EQ(info.symbolRow, Info(1).symbolRow);

  show.show = 0;
  P_DllFfEinAus(&show);
  EXPECT_EQ(Height().height, 6);
  EXPECT_EQ(Height().barRows, 0);

  T_SetFfBarBlock bar = {sizeof(T_SetFfBarBlock), 2};
  P_DllSetFfBar(&bar);
  EXPECT_EQ(bar.size, sizeof(T_SetFfBarBlock));
  EXPECT_EQ(bar.row, 2);
  T_MschnBildBlock m;
  // Filled with 0x5A and compared whole, which shows that this export writes nothing into its
  // block.
  std::memset(&m, 0x5A, sizeof m);
  m.size = sizeof m;
  T_MschnBildBlock before = m;
  P_DllMschnBild(&m);
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

TEST_F(CarrierExportsTest, ExtrasWriteBackOnlyWhatTheyGive) {
  Init(60, 0, 0);
  T_NeueZeileBlock row;
  std::memset(&row, 0, sizeof row);
  row.size = sizeof row;
  row.direction = '<';
  row.Racking = 2;
  row.RackingAfter = 5;
  row.combRequest = 255;
  P_DllAddNeueZeile(&row);
  std::vector<uint8_t> none(60, 0);
  T_SelektionBlock s = {sizeof(T_SelektionBlock), Address(none.data()), Address(none.data()), 40};
  P_DllAddSelektion(&s);

  T_GetSimExtrasBlock e;
  std::memset(&e, 0x77, sizeof e);
  e.size = sizeof e;
  // shortText comes back as a length byte, 2, followed by that many characters.
  e.clearOnly = 0;
  e.symbol = 64;
  e.column = 39;
  e.displayRow = 2;
  P_DllGetSimExtras(&e);
  EXPECT_EQ(e.connector, '\\');
  EXPECT_EQ(e.frontRacking, 5);  // the front bed racks (RackingBed 0)
  EXPECT_EQ(e.backRacking, 0);
  EXPECT_EQ(e.shortText[0], 2);
  EXPECT_EQ(e.shortText[1], '<');
  EXPECT_EQ(e.shortText[2], '<');

  // Refilled with 0x77 to show what the clear-only call writes: connector, both racking values and
  // the length byte become 0, while the rest of shortText and displayRow keep the fill.
  std::memset(&e, 0x77, sizeof e);
  e.size = sizeof e;
  e.clearOnly = 1;
  P_DllGetSimExtras(&e);
  EXPECT_EQ(e.connector, 0);
  EXPECT_EQ(e.frontRacking, 0);
  EXPECT_EQ(e.backRacking, 0);
  EXPECT_EQ(e.shortText[0], 0);
  EXPECT_EQ(e.shortText[1], 0x77);
  EXPECT_EQ(e.shortText[2], 0x77);
  EXPECT_EQ(e.displayRow, 0x7777);
}

TEST_F(CarrierExportsTest, EndPositionChangeReportsItsRow) {
  Init(40, 5, 1);
  // Rows alternate right and left; row 4, moving left, strokes slot 1 from 20 to 10, and each row
  // is closed before the next one starts.
  for (int n = 1; n <= 10; ++n) {
    Row(n % 2 ? '>' : '<');
    if (n == 4) Ff(1, 20, 10);
    P_DllZeileFertig();
  }
  // Type 2 in a row moving left: kind 3, parked 3 needles to the right of its position.
  EXPECT_EQ(Height().firstChanged, 1);
  // Display rows 9 and 10 belong to row 5; the park column is end 10 plus 3 plus margin 5, which
  // is column 18.
  EXPECT_EQ(static_cast<uint8_t>(Symbols(9)[18]), 64);
  EXPECT_EQ(static_cast<uint8_t>(Symbols(10)[18]), 65);
  T_FfEndPosChgBlock c = {sizeof(T_FfEndPosChgBlock), 1, 12, '<'};
  P_DllFfEndPosChg(&c);
  const T_GetSimHoeheBlock h = Height();
  // Display row 7 is the front row of row 4, the changed stroke; ten rows without the bar make a
  // height of 20.
  EXPECT_EQ(h.firstChanged, 7);
  EXPECT_EQ(h.height, 20);
  // The new park column is 12 + 3 + 5 = 20; column 18 is cleared, and the mark reaches display row
  // 20, the last.
  EXPECT_EQ(static_cast<uint8_t>(Symbols(9)[18]), 45);
  EXPECT_EQ(static_cast<uint8_t>(Symbols(9)[20]), 64);
  EXPECT_EQ(static_cast<uint8_t>(Symbols(20)[20]), 65);
}

TEST_F(CarrierExportsTest, JacquardViewWithLabels) {
  Init(30, 0, 0);
  T_ShowJacquardBlock j = {sizeof(T_ShowJacquardBlock), 1, 0};
  P_DllShowJacquard(&j);
  EXPECT_EQ(Comment(1), "");
  const std::string ten(10, 'M');
  // Stitches fall in columns 1 to 10, then 11 to 20, then 1 to 10 again; each row strokes its own
  // slot, 1 to 3.
  const std::string rows[] = {"." + ten, "." + std::string(10, '.') + ten, "." + ten};
  for (int n = 0; n < 3; ++n) {
    Row(n % 2 ? '<' : '>', rows[n]);
    Ff(static_cast<uint8_t>(n + 1), 0, 25);
    P_DllZeileFertig();
  }
  // The jacquard view fits the three rows into two display rows, against 6 in the normal view.
  EXPECT_EQ(Height().height, 2);
  EXPECT_EQ(Comment(2), "1-2");
  EXPECT_EQ(Comment(3), "3");
  const T_GetSimInfoBlock info = Info(1);
  EXPECT_EQ(info.symbolRow, info.colourRow);
  // Column 0 is never knitted and shows 208; columns 1 and 11 carry the slots of rows 1 and 2.
  EXPECT_EQ(Bytes(info.colourRow)[0], 208);
  EXPECT_EQ(Bytes(info.colourRow)[1], 1);
  EXPECT_EQ(Bytes(info.colourRow)[11], 2);
  EXPECT_EQ(info.loopRow, 0u);  // as sent

  j.show = 0;
  P_DllShowJacquard(&j);
  EXPECT_EQ(Height().height, 6);
}

TEST_F(CarrierExportsTest, CollisionReportThroughItsAddress) {
  Init(30, 3, 0);
  // Five empty needles, then twelve knitting on both beds: with margin 3 these are columns 5 to
  // 16, needles 2 to 13.
  const std::string twelve = std::string(5, '.') + std::string(12, 'M');
  Row('>', twelve, twelve);
  T_CrashTestenBlock b;
  std::memset(&b, 0, sizeof b);
  b.size = sizeof b;
  b.needlePairTest = 1;
  b.minDistance = 3;
  b.tolerance = 1;
  b.unused11[4] = 0x42;
  P_DllCrashTesten(&b);
  std::string expected;
  // Expects "1 n " for each needle n from 2 to 11, that is, columns 5 to 14.
  for (int c = 5; c < 15; ++c) expected += "1 " + std::to_string(c - 3) + " ";
  EXPECT_EQ(reinterpret_cast<const char*>(Bytes(b.report)), expected);
  EXPECT_EQ(b.needlePairTest, 1);
  EXPECT_EQ(b.unused11[4], 0x42);
  const T_GetSimInfoBlock info = Info(2);
  // Display row 2, the back bed, carries attribute 213 and a mark at column 16, needle 13.
  EXPECT_EQ(info.attribute, 213);
  EXPECT_EQ(Bytes(info.symbolRow)[16], 118);
  EXPECT_EQ(Bytes(info.colourRow)[16], 217);

  // With the needle pair test off, the report is an empty string.
  b.needlePairTest = 0;
  P_DllCrashTesten(&b);
  EXPECT_EQ(Bytes(b.report)[0], 0);
}

TEST_F(CarrierExportsTest, AfterAReleaseQueriesSeeAnEmptyJob) {
  Init(20, 5, 1);
  Row('>', "MMMM");
  Ff(255, 0, 4);
  P_DllZeileFertig();
  T_FfEinAusBlock show = {sizeof(T_FfEinAusBlock), 1};
  P_DllFfEinAus(&show);
  // Two display rows plus three bar rows for one rail give 5.
  ASSERT_EQ(Height().height, 5);
  P_DllSpeicherFrei();

  // After the release every query answers as for an empty job, down to 20 zero bytes in each row
  // buffer.
  const T_GetSimHoeheBlock h = Height();
  EXPECT_EQ(h.height, 0);
  EXPECT_EQ(h.barRows, 0);
  const T_GetSimInfoBlock info = Info(1);
  EXPECT_EQ(info.displayRow, 0);
  EXPECT_EQ(info.attribute, 208);
  for (int c = 0; c < 20; ++c) {
    ASSERT_EQ(Bytes(info.symbolRow)[c], 0);
    ASSERT_EQ(Bytes(info.colourRow)[c], 0);
  }
  T_CrashTestenBlock b;
  std::memset(&b, 0, sizeof b);
  b.size = sizeof b;
  b.needlePairTest = 1;
  P_DllCrashTesten(&b);
  EXPECT_EQ(Bytes(b.report)[0], 0);
  T_ShowJacquardBlock j = {sizeof(T_ShowJacquardBlock), 1, 1};
  // Turning the jacquard view on over an empty job keeps the height at 0.
  P_DllShowJacquard(&j);
  EXPECT_EQ(Height().height, 0);
  j.show = 0;
  P_DllShowJacquard(&j);
}

}  // namespace
