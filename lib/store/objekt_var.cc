/*
 * Element stores keep a table of element addresses, holding slot 0 plus elements 1 to Count, with
 * each element cut from the store's BlockGroups group. Growing asks for one element at a time and
 * stops at the first refusal, while shrinking drops addresses without returning memory. Get and
 * Clear clamp the index and grow the store on demand, and Get falls back to a zeroed scratch
 * element when growth stops short. Width setters empty the store before changing ElementSize, and
 * SetDefaults fills each new element.
 */
#include "store/objekt_var.h"

#include <algorithm>
#include <cstring>

#include "store/coding.h"

namespace corvalin {

// Zeroed on every call, so anything written through a scratch address handed out earlier is lost.
uint8_t* T_ObjektVar::Scratch() {
  // Sized once for any element, so an address handed out earlier never dangles.
  if (scratch_.empty()) scratch_.resize(platform::kBlockSize);
  std::memset(scratch_.data(), 0, std::min<size_t>(ElementSize, scratch_.size()));
  return scratch_.data();
}

void T_ObjektVar::Clear(uint16_t index) {
  // Unlike Get, index 0 is not raised to 1.
  uint32_t i = std::min<uint32_t>(index, MaxIndex);
  if (i > Count) SetCount(static_cast<uint16_t>(i));
  uint8_t* element = Existing(static_cast<uint16_t>(i));
  if (element == nullptr) return;
  std::memset(element, 0, ElementSize);
  SetDefaults(static_cast<uint16_t>(i), element);
}

uint8_t* T_ObjektVar::Get(uint16_t index) {
  // Get(0) reads element 1. When growth to i is refused partway, Count stays below i and the
  // scratch element is returned: with Count 3, calling Get(5) when the fifth element is refused
  // leaves Count 4 and returns scratch.
  uint32_t i = std::max<uint32_t>(1, std::min<uint32_t>(index, MaxIndex));
  if (i > Count) SetCount(static_cast<uint16_t>(i));
  uint8_t* element = Existing(static_cast<uint16_t>(i));
  return element != nullptr && i <= Count ? element : Scratch();
}

void T_ObjektVar::SetCount(uint16_t new_count) {
  const uint16_t c = static_cast<uint16_t>(std::min<uint32_t>(new_count, MaxIndex));
  if (c < Count) {
    Count = c;
    // Emptying drops slot 0 as well, so the next growth allocates a new element 0.
    if (c == 0) {
      elements_.clear();
    } else {
      elements_.resize(static_cast<size_t>(c) + 1);
    }
    return;
  }
  if (c == Count) return;

  const uint16_t old = Count;
  // Element 0 comes after the new elements, but its slot must exist for the array's shape.
  if (elements_.empty()) elements_.push_back(nullptr);
  // Grown geometrically: stores grow one element at a time, and an exact reserve would copy
  // the whole table for every element.
  if (elements_.capacity() < static_cast<size_t>(c) + 1) {
    elements_.reserve(std::max<size_t>(static_cast<size_t>(c) + 1, 2 * elements_.capacity()));
  }
  for (uint32_t j = static_cast<uint32_t>(old) + 1; j <= c; ++j) {
    uint8_t* element = groups_->AllocElement(static_cast<int32_t>(ElementSize), Group);
    if (element == nullptr) break;  // refused: the store ends at the last element it got
    elements_.push_back(element);
    Count = static_cast<uint16_t>(j);
    SetDefaults(static_cast<uint16_t>(j), element);
  }
  // Element 0 is allocated after the new elements, so those come first in the block.
  if (elements_[0] == nullptr) {
    elements_[0] = groups_->AllocElement(static_cast<int32_t>(ElementSize), Group);
    if (elements_[0] != nullptr) SetDefaults(0, elements_[0]);
  }
  // When no element was obtained, the table is cleared, so an empty store has no slot 0.
  if (Count == 0) elements_.clear();
}

void T_ObjektVar::Delete(uint16_t index) {
  if (index < Count) {
    // Moves bytes, not addresses: each element from index + 1 up is copied into the one before it,
    // and then the last element is dropped. An index above Count changes nothing.
    for (uint32_t k = static_cast<uint32_t>(index) + 1; k <= Count; ++k) {
      if (elements_[k - 1] != nullptr) std::memmove(elements_[k - 1], elements_[k], ElementSize);
    }
  }
  if (index <= Count && Count > 0) SetCount(static_cast<uint16_t>(Count - 1));
}

bool T_ObjektVar::Rearrange(const std::vector<uint32_t>& order) {
  const size_t n = order.size();
  // order[i] names the old element that becomes element i + 1, and order must be a permutation of
  // 1 to n. All checks run before the copy, so a rejected order leaves the store unchanged.
  // Elements above n keep their places, and {2, 1} swaps the first two addresses.
  if (n > Count) return false;
  std::vector<uint8_t*> moved(n);
  std::vector<bool> taken(n + 1, false);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t from = order[i];
    if (from < 1 || from > n || taken[from]) return false;
    taken[from] = true;
    moved[i] = elements_[from];
  }
  std::copy(moved.begin(), moved.end(), elements_.begin() + 1);
  return true;
}

void T_ModBild::Put(uint16_t index, const uint8_t* source) {
  std::memcpy(Get(index), source, ElementSize);
}

void T_ModBild::SetWidth(uint32_t size) {
  SetCount(0);
  ElementSize = size;
}

void T_SimInfo::SetWidth(uint32_t size) {
  SetCount(0);
  ElementSize = size;
}

void T_SimFf::SetDefaults(uint16_t index, uint8_t* element) {
  if (index > 0) {
    // Get clamps index - 1 = 0 to 1, so element 1 copies itself and stays zero.
    const uint8_t* previous = Get(static_cast<uint16_t>(index - 1));
    if (previous != element) std::memcpy(element, previous, ElementSize);
  }
  // After any copy, sets the 16-bit field at offset 2 of every entry to 32767.
  for (uint32_t e = 0; e < kEntries; ++e) EncodeFixed16(element + e * kEntrySize + 2, 32767);
}

void T_ModZusatzInfo::SetDefaults(uint16_t index, uint8_t* element) {
  element[3] = 40;
  element[4] = 40;
}

void T_ModZusatzInfo::Put(uint16_t index, const uint8_t* source) {
  std::memcpy(Get(index), source, ElementSize);
}

void T_NadelInfo::SetWidth(uint16_t needles) {
  SetCount(0);
  Width = needles;
  // Five bytes per needle plus one extra slot, so 100 needles give 505 bytes.
  ElementSize = 5u * (static_cast<uint32_t>(needles) + 1);
}

void T_NadelAktion::SetDefaults(uint16_t index, uint8_t* element) {
  for (uint32_t k = 1; k <= Width; ++k) {
    // Entry k sits at 4 + 6k and k starts at 1, so the slot right after the 4-byte head is not set
    // here. Each of the three words is stored as the bytes 03 FF.
    uint8_t* entry = element + 4 + 6 * k;
    for (int w = 0; w < 3; ++w) EncodeFixed16(entry + 2 * w, 0xFF03);
  }
}

void T_NadelAktion::SetWidth(uint16_t needles) {
  SetCount(0);
  Width = needles;
  // 10 needles give 4 + 66 = 70 bytes, and the last entry, k = 10, fills bytes 64 to 69.
  ElementSize = 4u + 6u * (static_cast<uint32_t>(needles) + 1);
}

}  // namespace corvalin
