/*
 * Checks with Google Test that each record view writes its fields little-endian at the documented
 * byte positions. Text fields go through references into the job's text list, and repeated texts
 * share an entry. Carrier entries, states and slots encode to their layouts, and plane rows ignore
 * columns outside their width.
 */
#include "sim/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvalin {
namespace {

TEST(RowRecordViewTest, FieldsSitAtTheirBytePositions) {
  // Filled with 0xAA so that any byte no setter touches stays visible, as densities 1 and 2 show
  // below.
  std::vector<uint8_t> bytes(RowRecordView::kSize, 0xAA);
  RowRecordView r(bytes.data());
  r.SetDirection('<');
  r.SetRacking(-2);
  r.SetFrontOffset(3);
  r.SetMoveDistance(-4);
  r.SetReserved(5);
  r.SetRackingAfter(-6);
  r.SetRackingChangeNeedle(0x8028);
  r.SetSpeed(0x0190);
  r.SetTakeDownRef(0x04030201);
  r.SetCombRow(1);
  r.SetFirstCarrierEntry(0x1234);
  r.SetLastCarrierEntry(0x5678);
  r.SetImageMark(0, 7);
  r.SetImageMark(1, 8);
  r.SetRepeatStart(1);
  r.SetRepeatNumber(0x0A0B);
  r.SetDensityValue(0, -1);
  r.SetDensityNameRef(0, 9);
  r.SetDensityValue(3, 0x0102);
  r.SetDensityNameRef(3, 0x11223344);

  // Little-endian throughout: racking -2 is 0xFE, 0x8028 becomes 0x28, 0x80, speed 0x0190 becomes
  // 0x90, 0x01, and the take-down reference 0x04030201 becomes 1, 2, 3, 4.
  const std::vector<uint8_t> head = {'<', 0xFE, 3, 0xFC, 5, 0xFA, 0x28, 0x80, 0x90, 0x01,
                                     1, 2, 3, 4, 1, 0x34, 0x12, 0x78, 0x56, 7, 8, 1, 0x0B, 0x0A};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24), head);
  // Density 0: value in a 4-byte slot (upper half unused, written 0), then the name reference.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 32),
            (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 9, 0, 0, 0}));
  // Densities 1 and 2 untouched.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 48),
            std::vector<uint8_t>(16, 0xAA));
  // Density 3 starts at byte 24 + 3 × 8 = 48 and runs to the end of the 56 bytes.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 48, bytes.end()),
            (std::vector<uint8_t>{0x02, 0x01, 0, 0, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(r.Racking(), -2);
  EXPECT_EQ(r.RackingAfter(), -6);
  EXPECT_EQ(r.DensityValue(0), -1);
}

TEST(RowRecordViewTest, TextsAreReachedThroughTheirReferences) {
  JobState job;
  std::vector<uint8_t> bytes(RowRecordView::kSize, 0);
  RowRecordView r(bytes.data());
  SetRowTakeDown(&job, &r, "WA 3");
  SetRowDensity(&job, &r, 2, T_ModFsRec{-12, "Fs back"});
  SetRowDensity(&job, &r, 1, T_ModFsRec{7, ""});
  EXPECT_EQ(RowTakeDown(job, r), "WA 3");
  const T_ModFs d = RowDensities(job, r);
  EXPECT_EQ(d[2].Value, -12);
  EXPECT_EQ(d[2].Name, "Fs back");
  EXPECT_EQ(d[1].Value, 7);
  EXPECT_EQ(d[1].Name, "");
  EXPECT_EQ(r.DensityNameRef(1), 0u);  // the empty text needs no entry
  // A reference from an earlier job that points past the list reads as the empty text.
  r.SetTakeDownRef(1000);
  EXPECT_EQ(RowTakeDown(job, r), "");
}

// Texts repeated from row to row share their entries; a differing one gets its own, and every
// row still reads the text it was given.
TEST(RowRecordViewTest, RepeatedTextsShareAnEntry) {
  JobState job;
  constexpr int kRows = 200;
  std::vector<std::vector<uint8_t>> bytes(kRows, std::vector<uint8_t>(RowRecordView::kSize, 0));
  auto take_down = [](int row) { return row % 100 == 7 ? "once " + std::to_string(row) : std::string("W10"); };
  auto density = [](int row, int k) { return std::string(k < 2 ? "N11" : "N12") + (row % 2 == 0 ? "" : "b"); };
  // Each row adds at most one new text: row 0 brings W10, N11 and N12, row 1 brings N11b and N12b,
  // and rows 7 and 107 bring their once texts. With at most seven entries, every repeat lies
  // inside the eight-entry window that KeepRowText searches.
  for (int row = 0; row < kRows; ++row) {
    RowRecordView r(bytes[row].data());
    SetRowTakeDown(&job, &r, take_down(row));
    for (int k = 0; k < 4; ++k) SetRowDensity(&job, &r, k, T_ModFsRec{static_cast<int16_t>(k), density(row, k)});
  }
  for (int row = 0; row < kRows; ++row) {
    RowRecordView r(bytes[row].data());
    EXPECT_EQ(RowTakeDown(job, r), take_down(row)) << "row " << row;
    const T_ModFs d = RowDensities(job, r);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d[k].Name, density(row, k)) << "row " << row << ", density " << k;
  }
  // "W10", the four density names and the two texts given once.
  EXPECT_EQ(job.Sim.RowTexts.size(), 7u);
}

TEST(CarrierRecordsTest, EntryAndStateLayouts) {
  std::vector<uint8_t> entry(CarrierEntryView::kSize, 0);
  CarrierEntryView e(entry.data());
  e.SetRail(2);
  e.SetAttribute(3);
  e.SetSlot(4);
  e.SetLeftEnd(12);
  e.SetRightEnd(-30);
  e.SetAuxLeft(0x0102);
  e.SetAuxRight(0x0304);
  e.SetStartKind(1);
  e.SetEndKind(3);
  e.SetEntryFlags(5);
  // LeftEnd 12 encodes as 12, 0; RightEnd -30 as 0xE2, 0xFF; AuxLeft 0x0102 as 2, 1.
  EXPECT_EQ(entry, (std::vector<uint8_t>{2, 3, 4, 12, 0, 0xE2, 0xFF, 2, 1, 4, 3, 1, 3, 5}));

  std::vector<uint8_t> element(CarrierStateView::kElementSize, 0);
  CarrierStateView s(element.data(), 3);
  s.SetPosition(-1);
  s.SetStartPosition(32767);
  s.SetState(2);
  s.SetKind(1);
  // Slot 3 sits at byte 6 × (3 - 1) = 12, and 32767 encodes as 0xFF, 0x7F.
  EXPECT_EQ(std::vector<uint8_t>(element.begin() + 12, element.begin() + 18),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 2, 1}));
  // Slot 255 takes the last six of the 1530 bytes, so its Kind is the element's final byte.
  CarrierStateView(element.data(), 255).SetKind(9);
  EXPECT_EQ(element.back(), 9);

  uint8_t slot_bytes[kCarrierSlotSize];
  CarrierSlot slot;
  slot.Position = 32766;
  slot.Rail = 4;
  slot.Side = 'L';
  slot.Order = 2;
  EncodeCarrierSlot(slot, slot_bytes);
  // 32766 encodes as 0xFE, 0x7F, and the unused sixth byte comes out 0.
  EXPECT_EQ(std::vector<uint8_t>(slot_bytes, slot_bytes + 6),
            (std::vector<uint8_t>{0xFE, 0x7F, 4, 'L', 2, 0}));
  const CarrierSlot back = DecodeCarrierSlot(slot_bytes);
  EXPECT_EQ(back.Position, 32766);
  EXPECT_EQ(back.Side, 'L');
}

TEST(PlaneRowTest, NeverReachesOutsideItsRow) {
  std::vector<uint8_t> bytes(6, 1);
  // The row covers bytes 1 to 4 of six: Set(-1) and Set(4) are dropped, and column 3 lands in
  // bytes[4].
  PlaneRow row(bytes.data() + 1, 4);
  row.Set(-1, 9);
  row.Set(4, 9);
  row.Set(3, 7);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 1, 1, 7, 1}));
  // A column outside the row returns the caller's default, here 255.
  EXPECT_EQ(row.Get(4, 255), 255);
  // Width 2 over bytes 0 to 3: column 1 writes -2 as 0xFE, 0xFF at bytes 2 and 3, and column 2
  // lies outside and is dropped.
  DensityRow d(bytes.data(), 2);
  d.Set(1, -2);
  d.Set(2, 5);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 0xFE, 0xFF, 7, 1}));
}

}  // namespace
}  // namespace corvalin
