/*
 * Keeps row texts in JobState::RowTexts behind 1-based references and reads them back. It moves a
 * row record's take-down and its four density settings between the record bytes and owned values,
 * and packs carrier slots into their 6-byte layout. The plane helpers size each row view from the
 * store element.
 */
#include "sim/records.h"

#include <algorithm>
#include <cstring>

#include "store/objekt_var.h"

namespace corvalin {

uint32_t KeepRowText(JobState* job, const std::string& text) {
  if (text.empty()) return 0;
  // Rows repeat the texts of the rows before them: a recent equal text is shared, so the list
  // grows with the texts that differ, not with the rows.
  std::vector<std::string>& texts = job->Sim.RowTexts;
  const size_t kept = texts.size();
  // Only the last eight entries are compared: with 20 kept, k runs 20 down to 13, which checks
  // entries 19 to 12; an equal text further back is stored again.
  for (size_t k = kept; k > 0 && k + 8 > kept; --k) {
    if (texts[k - 1] == text) return static_cast<uint32_t>(k);
  }
  texts.push_back(text);
  // The new size is the reference, one past the index just written.
  return static_cast<uint32_t>(texts.size());
}

const std::string& RowTextOf(const JobState& job, uint32_t reference) {
  // A static, so the returned reference stays valid after the call.
  static const std::string kEmpty;
  if (reference == 0 || reference > job.Sim.RowTexts.size()) return kEmpty;
  return job.Sim.RowTexts[reference - 1];
}

std::string RowTakeDown(const JobState& job, const RowRecordView& row) {
  return RowTextOf(job, row.TakeDownRef());
}

T_ModFs RowDensities(const JobState& job, const RowRecordView& row) {
  T_ModFs densities;
  for (int k = 0; k < 4; ++k) {
    densities[k].Value = row.DensityValue(k);
    densities[k].Name = RowTextOf(job, row.DensityNameRef(k));
  }
  return densities;
}

void SetRowTakeDown(JobState* job, RowRecordView* row, const std::string& text) {
  row->SetTakeDownRef(KeepRowText(job, text));
}

void SetRowDensity(JobState* job, RowRecordView* row, int k, const T_ModFsRec& setting) {
  row->SetDensityValue(k, setting.Value);
  row->SetDensityNameRef(k, KeepRowText(job, setting.Name));
}

void EncodeCarrierSlot(const CarrierSlot& slot, uint8_t* dst) {
  EncodeSigned16(dst, slot.Position);
  dst[2] = slot.Rail;
  dst[3] = slot.Side;
  dst[4] = slot.Order;
  // The unused byte is written as 0, so all six bytes are set; decoding ignores it.
  dst[5] = 0;
}

CarrierSlot DecodeCarrierSlot(const uint8_t* src) {
  CarrierSlot slot;
  slot.Position = DecodeSigned16(src);
  slot.Rail = src[2];
  slot.Side = src[3];
  slot.Order = src[4];
  return slot;
}

void PlaneRow::Fill(uint8_t v) {
  if (width_ > 0) std::memset(p_, v, width_);
}

void PlaneRow::CopyFrom(const PlaneRow& other) {
  const uint16_t n = std::min(width_, other.width_);
  // Copies only the shorter of the two widths, and skips the copy when both views share their
  // bytes.
  if (n > 0 && p_ != other.p_) std::memmove(p_, other.p_, n);
}

PlaneRow PlaneRowOf(T_SimInfo& plane, uint16_t row) {
  uint8_t* bytes = plane.Get(row);
  return PlaneRow(bytes, static_cast<uint16_t>(std::min<uint32_t>(plane.ElementSize, 65535)));
}

DensityRow DensityRowOf(T_SimInfo& plane, uint16_t row) {
  uint8_t* bytes = plane.Get(row);
  // Two bytes per column: a 400-byte element gives 200 columns.
  return DensityRow(bytes, static_cast<uint16_t>(std::min<uint32_t>(plane.ElementSize / 2, 65535)));
}

}  // namespace corvalin
