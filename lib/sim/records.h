// Byte layouts of the row, carrier and simulation-plane records that live in the stores. Each
// record is a view over the bytes of one store element; fields sit at fixed byte positions
// without alignment and go through the little-endian helpers.
#ifndef CORVALIN_SIM_RECORDS_H_
#define CORVALIN_SIM_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "job/job_state.h"
#include "store/coding.h"
#include "store/objekt_var.h"

namespace corvalin {

// Colour codes of planes 2, 5, 8 and 9 besides the carrier slots 1 to 254.
constexpr uint8_t kColourNoYarn = 207;
constexpr uint8_t kColourNothing = 208;
constexpr uint8_t kColourEmptyRail = 209;
constexpr uint8_t kColourCollision = 217;

constexpr uint8_t kNoLoop = 255;
constexpr uint8_t kEmptyFrontSymbol = 45;
constexpr uint8_t kEmptyBackSymbol = 46;

// Row attribute codes, one byte per simulated row in RowAttributes.
constexpr uint8_t kAttributePlain = 208;
constexpr uint8_t kAttributeRepeat = 210;
constexpr uint8_t kAttributeDisplaced = 211;
constexpr uint8_t kAttributeRepeatDisplaced = 212;
constexpr uint8_t kAttributeHighlight = 213;

constexpr uint16_t kNoRackingChange = 65535;

// Text fields of the records hold a 32-bit reference: 0 is the empty text, k is entry k - 1
// of JobState::RowTexts. References that point past the list read as the empty text, so a
// stale element from an earlier job never reaches outside the list.
uint32_t KeepRowText(JobState* job, const std::string& text);
const std::string& RowTextOf(const JobState& job, uint32_t reference);

// T_ModFsRec, 8 bytes: Value (signed 16 in a 4-byte slot, upper two bytes unused), Name.
// T_ModFs, 32 bytes: four of them, front 1, front 2, back 1, back 2.
constexpr size_t kModFsRecSize = 8;
constexpr size_t kModFsSize = 4 * kModFsRecSize;

// Row record, element n of the row store for knitting row n (56 bytes):
//   0 Direction   1 Racking   2 FrontOffset   3 MoveDistance   4 Reserved   5 RackingAfter
//   6 RackingChangeNeedle (u16)   8 Speed (u16)   10 TakeDown (text)   14 CombRow
//   15 FirstCarrierEntry (u16)   17 LastCarrierEntry (u16)   19 ImageMarks (2 bytes)
//   21 RepeatStart   22 RepeatNumber (u16)   24 Densities (T_ModFs, 32 bytes)
class RowRecordView {
 public:
  static constexpr size_t kSize = 56;
  static constexpr size_t kDirection = 0, kRacking = 1, kFrontOffset = 2, kMoveDistance = 3,
                          kReserved = 4, kRackingAfter = 5, kRackingChangeNeedle = 6,
                          kSpeed = 8, kTakeDown = 10, kCombRow = 14, kFirstCarrierEntry = 15,
                          kLastCarrierEntry = 17, kImageMarks = 19, kRepeatStart = 21,
                          kRepeatNumber = 22, kDensities = 24;
  static_assert(kDensities + kModFsSize == kSize);
  static_assert(kSize == T_StrickZeile::kElementSize, "one row record per row-store element");

  explicit RowRecordView(uint8_t* bytes) : p_(bytes) {}

  uint8_t Direction() const { return p_[kDirection]; }
  void SetDirection(uint8_t v) { p_[kDirection] = v; }
  int8_t Racking() const { return DecodeSigned8(p_ + kRacking); }
  void SetRacking(int8_t v) { p_[kRacking] = static_cast<uint8_t>(v); }
  int8_t FrontOffset() const { return DecodeSigned8(p_ + kFrontOffset); }
  void SetFrontOffset(int8_t v) { p_[kFrontOffset] = static_cast<uint8_t>(v); }
  int8_t MoveDistance() const { return DecodeSigned8(p_ + kMoveDistance); }
  void SetMoveDistance(int8_t v) { p_[kMoveDistance] = static_cast<uint8_t>(v); }
  uint8_t Reserved() const { return p_[kReserved]; }
  void SetReserved(uint8_t v) { p_[kReserved] = v; }
  int8_t RackingAfter() const { return DecodeSigned8(p_ + kRackingAfter); }
  void SetRackingAfter(int8_t v) { p_[kRackingAfter] = static_cast<uint8_t>(v); }
  // Bit 15 is the flag of the selection call; the column is the low 15 bits.
  uint16_t RackingChangeNeedle() const { return DecodeFixed16(p_ + kRackingChangeNeedle); }
  void SetRackingChangeNeedle(uint16_t v) { EncodeFixed16(p_ + kRackingChangeNeedle, v); }
  uint16_t Speed() const { return DecodeFixed16(p_ + kSpeed); }
  void SetSpeed(uint16_t v) { EncodeFixed16(p_ + kSpeed, v); }
  uint32_t TakeDownRef() const { return DecodeFixed32(p_ + kTakeDown); }
  void SetTakeDownRef(uint32_t ref) { EncodeFixed32(p_ + kTakeDown, ref); }
  uint8_t CombRow() const { return p_[kCombRow]; }
  void SetCombRow(uint8_t v) { p_[kCombRow] = v; }
  uint16_t FirstCarrierEntry() const { return DecodeFixed16(p_ + kFirstCarrierEntry); }
  void SetFirstCarrierEntry(uint16_t v) { EncodeFixed16(p_ + kFirstCarrierEntry, v); }
  uint16_t LastCarrierEntry() const { return DecodeFixed16(p_ + kLastCarrierEntry); }
  void SetLastCarrierEntry(uint16_t v) { EncodeFixed16(p_ + kLastCarrierEntry, v); }
  // k = 0 or 1.
  uint8_t ImageMark(int k) const { return p_[kImageMarks + (k & 1)]; }
  void SetImageMark(int k, uint8_t v) { p_[kImageMarks + (k & 1)] = v; }
  uint8_t RepeatStart() const { return p_[kRepeatStart]; }
  void SetRepeatStart(uint8_t v) { p_[kRepeatStart] = v; }
  uint16_t RepeatNumber() const { return DecodeFixed16(p_ + kRepeatNumber); }
  void SetRepeatNumber(uint16_t v) { EncodeFixed16(p_ + kRepeatNumber, v); }

  // Density setting k: 0 front 1, 1 front 2, 2 back 1, 3 back 2.
  int16_t DensityValue(int k) const { return DecodeSigned16(Density(k)); }
  void SetDensityValue(int k, int16_t v) {
    EncodeSigned16(Density(k), v);
    EncodeFixed16(Density(k) + 2, 0);
  }
  uint32_t DensityNameRef(int k) const { return DecodeFixed32(Density(k) + 4); }
  void SetDensityNameRef(int k, uint32_t ref) { EncodeFixed32(Density(k) + 4, ref); }

  const uint8_t* bytes() const { return p_; }

 private:
  uint8_t* Density(int k) const { return p_ + kDensities + kModFsRecSize * (k & 3); }
  uint8_t* p_;
};

// The texts of a row record and its density settings as owned values.
std::string RowTakeDown(const JobState& job, const RowRecordView& row);
T_ModFs RowDensities(const JobState& job, const RowRecordView& row);
void SetRowTakeDown(JobState* job, RowRecordView* row, const std::string& text);
void SetRowDensity(JobState* job, RowRecordView* row, int k, const T_ModFsRec& setting);

// Carrier entry, element of the carrier-info store (14 bytes):
//   0 Rail   1 Attribute   2 Slot   3 LeftEnd (s16)   5 RightEnd (s16)   7 AuxLeft (s16)
//   9 AuxRight (s16)   11 StartKind   12 EndKind   13 EntryFlags (bits 0 to 2)
class CarrierEntryView {
 public:
  static constexpr size_t kSize = 14;
  static constexpr size_t kRail = 0, kAttribute = 1, kSlot = 2, kLeftEnd = 3, kRightEnd = 5,
                          kAuxLeft = 7, kAuxRight = 9, kStartKind = 11, kEndKind = 12,
                          kEntryFlags = 13;
  static_assert(kSize == T_FfAngabe::kElementSize, "one carrier entry per carrier-info element");

  explicit CarrierEntryView(uint8_t* bytes) : p_(bytes) {}

  uint8_t Rail() const { return p_[kRail]; }
  void SetRail(uint8_t v) { p_[kRail] = v; }
  uint8_t Attribute() const { return p_[kAttribute]; }
  void SetAttribute(uint8_t v) { p_[kAttribute] = v; }
  uint8_t Slot() const { return p_[kSlot]; }
  void SetSlot(uint8_t v) { p_[kSlot] = v; }
  int16_t LeftEnd() const { return DecodeSigned16(p_ + kLeftEnd); }
  void SetLeftEnd(int16_t v) { EncodeSigned16(p_ + kLeftEnd, v); }
  int16_t RightEnd() const { return DecodeSigned16(p_ + kRightEnd); }
  void SetRightEnd(int16_t v) { EncodeSigned16(p_ + kRightEnd, v); }
  int16_t AuxLeft() const { return DecodeSigned16(p_ + kAuxLeft); }
  void SetAuxLeft(int16_t v) { EncodeSigned16(p_ + kAuxLeft, v); }
  int16_t AuxRight() const { return DecodeSigned16(p_ + kAuxRight); }
  void SetAuxRight(int16_t v) { EncodeSigned16(p_ + kAuxRight, v); }
  uint8_t StartKind() const { return p_[kStartKind]; }
  void SetStartKind(uint8_t v) { p_[kStartKind] = v; }
  uint8_t EndKind() const { return p_[kEndKind]; }
  void SetEndKind(uint8_t v) { p_[kEndKind] = v; }
  uint8_t EntryFlags() const { return p_[kEntryFlags]; }
  void SetEntryFlags(uint8_t v) { p_[kEntryFlags] = v; }

 private:
  uint8_t* p_;
};

// Carrier state of one slot in one simulated row; an element of the carrier-state store holds
// 255 of them, slot s at byte 6 (s - 1):
//   0 Position (s16)   2 StartPosition (s16, 32767 = did not move)   4 State   5 Kind
class CarrierStateView {
 public:
  static constexpr size_t kSize = 6;
  static constexpr uint32_t kSlots = 255;
  static constexpr size_t kElementSize = kSize * kSlots;
  static constexpr size_t kPosition = 0, kStartPosition = 2, kState = 4, kKind = 5;
  static_assert(kSize == T_SimFf::kEntrySize && kSlots == T_SimFf::kEntries,
                "one carrier-state element holds the states of every slot");

  // REQUIRES: slot 1 to 255. Slot 0 reads as slot 1 so that no write leaves the element.
  CarrierStateView(uint8_t* element, uint8_t slot)
      : p_(element + kSize * (slot == 0 ? 0 : slot - 1)) {}

  int16_t Position() const { return DecodeSigned16(p_ + kPosition); }
  void SetPosition(int16_t v) { EncodeSigned16(p_ + kPosition, v); }
  int16_t StartPosition() const { return DecodeSigned16(p_ + kStartPosition); }
  void SetStartPosition(int16_t v) { EncodeSigned16(p_ + kStartPosition, v); }
  uint8_t State() const { return p_[kState]; }
  void SetState(uint8_t v) { p_[kState] = v; }
  uint8_t Kind() const { return p_[kKind]; }
  void SetKind(uint8_t v) { p_[kKind] = v; }

 private:
  uint8_t* p_;
};

// CarrierSlots entry as its 6-byte layout: 0 Position (s16), 2 Rail, 3 Side, 4 Order, 5 unused.
constexpr size_t kCarrierSlotSize = 6;
void EncodeCarrierSlot(const CarrierSlot& slot, uint8_t* dst);
CarrierSlot DecodeCarrierSlot(const uint8_t* src);

// NeedleSections entry as its 3-byte layout: needle count (u16), section code.
constexpr size_t kNeedleSectionSize = 3;
inline void EncodeNeedleSection(const NeedleSection& section, uint8_t* dst) {
  EncodeFixed16(dst, section.Needles);
  dst[2] = section.Code;
}

// One row of a byte plane (planes 1 to 3 and 5 to 9): NeedleCount columns. Columns outside
// the row read as `outside` and are never written.
class PlaneRow {
 public:
  PlaneRow(uint8_t* bytes, uint16_t width) : p_(bytes), width_(width) {}
  uint8_t Get(int32_t column, uint8_t outside = 0) const {
    return Inside(column) ? p_[column] : outside;
  }
  void Set(int32_t column, uint8_t v) {
    if (Inside(column)) p_[column] = v;
  }
  void Fill(uint8_t v);
  void CopyFrom(const PlaneRow& other);
  bool Inside(int32_t column) const { return column >= 0 && column < width_; }
  uint16_t width() const { return width_; }
  uint8_t* bytes() { return p_; }

 private:
  uint8_t* p_;
  uint16_t width_;
};

// One row of DensityPlane: NeedleCount signed 16-bit values, column c at byte 2c.
class DensityRow {
 public:
  DensityRow(uint8_t* bytes, uint16_t width) : p_(bytes), width_(width) {}
  int16_t Get(int32_t column) const { return Inside(column) ? DecodeSigned16(p_ + 2 * column) : 0; }
  void Set(int32_t column, int16_t v) {
    if (Inside(column)) EncodeSigned16(p_ + 2 * column, v);
  }
  bool Inside(int32_t column) const { return column >= 0 && column < width_; }
  uint16_t width() const { return width_; }
  uint8_t* bytes() { return p_; }

 private:
  uint8_t* p_;
  uint16_t width_;
};

// The same rows for a loop that has checked once that every column it touches lies inside:
// the reads and writes of PlaneRow and DensityRow without a check per cell.
// REQUIRES: 0 <= column < width of the row, for every column passed.
class UncheckedRow {
 public:
  explicit UncheckedRow(PlaneRow row) : p_(row.bytes()) {}
  uint8_t Get(int32_t column, uint8_t = 0) const { return p_[column]; }
  void Set(int32_t column, uint8_t v) { p_[column] = v; }

 private:
  uint8_t* p_;
};

class UncheckedDensityRow {
 public:
  explicit UncheckedDensityRow(DensityRow row) : p_(row.bytes()) {}
  void Set(int32_t column, int16_t v) { EncodeSigned16(p_ + 2 * column, v); }

 private:
  uint8_t* p_;
};

class T_SimInfo;
// Simulated row `row` of a byte plane, created on demand by the store. The width is the
// plane's element size, so a plane sized for another needle count is never overrun.
PlaneRow PlaneRowOf(T_SimInfo& plane, uint16_t row);
DensityRow DensityRowOf(T_SimInfo& plane, uint16_t row);

}  // namespace corvalin

#endif  // CORVALIN_SIM_RECORDS_H_
