// Growable stores of fixed-size elements, 1-based, whose elements never move once created.
// Element memory is cut from the block groups; a store that drops elements abandons their
// memory until the groups are released.
#ifndef CORVALIN_STORE_OBJEKT_VAR_H_
#define CORVALIN_STORE_OBJEKT_VAR_H_

#include <cstdint>
#include <vector>

#include "store/block_groups.h"

namespace corvalin {

class T_ObjektVar {
 public:
  explicit T_ObjektVar(BlockGroups* groups) : groups_(groups) {}
  virtual ~T_ObjektVar() = default;
  T_ObjektVar(const T_ObjektVar&) = delete;
  T_ObjektVar& operator=(const T_ObjektVar&) = delete;

  // Zero-fills element min(index, MaxIndex) (no lower clamp), creating it first if needed,
  // then writes the store's defaults into it.
  void Clear(uint16_t index);

  // Element max(1, min(index, MaxIndex)), created on demand; an existing element keeps its
  // contents. Never null: when the system refuses memory the store stops growing and Get
  // hands out a zeroed scratch element, so a refused block loses data but never reaches
  // outside the store's memory.
  uint8_t* Get(uint16_t index);

  void SetCount(uint16_t new_count);
  // Removes one element; the later contents move down, addresses stay.
  void Delete(uint16_t index);

  // Element i (1 to order.size()) becomes the element that stood at order[i - 1]: contents
  // move by their addresses, so a store whose element addresses nobody keeps can reorder many
  // elements without copying them. `order` must name each of 1 to order.size() once, within
  // Count; otherwise nothing changes and the result is false.
  bool Rearrange(const std::vector<uint32_t>& order);

  // Element `index` if it exists (index 0 included), else nullptr. Never creates.
  uint8_t* Existing(uint16_t index) const {
    return index < elements_.size() ? elements_[index] : nullptr;
  }

  uint32_t ElementSize = 1;  // wider than a word so that any width gives a true size
  uint16_t Count = 0;
  uint32_t MaxIndex = 255;
  uint8_t Group = 1;

 protected:
  // Writes the defaults of element `index`, which is all zero. A new element needs nothing
  // else: the block groups hand out zero-filled memory and never reuse it within a job.
  virtual void SetDefaults(uint16_t index, uint8_t* element) {}

  BlockGroups* groups_;

 private:
  uint8_t* Scratch();

  // Entry i is element i; Count + 1 entries when Count > 0, else none. Entry 0 is null only
  // when the system refused its memory.
  std::vector<uint8_t*> elements_;
  std::vector<uint8_t> scratch_;
};

// One picture row of a model-image plane.
class T_ModBild : public T_ObjektVar {
 public:
  explicit T_ModBild(BlockGroups* groups) : T_ObjektVar(groups) { MaxIndex = 16777215; }
  void Put(uint16_t index, const uint8_t* source);
  void SetWidth(uint32_t size);
};

// One simulated row of a simulation plane.
class T_SimInfo : public T_ObjektVar {
 public:
  T_SimInfo(BlockGroups* groups, uint8_t group) : T_ObjektVar(groups) {
    MaxIndex = 65535;
    Group = group;
  }
  void SetWidth(uint32_t size);
};

// Carrier states of one simulated row: 255 entries of 6 bytes. A new row starts as a copy of
// the row before it with every position reset to 32767.
class T_SimFf : public T_ObjektVar {
 public:
  static constexpr uint32_t kEntries = 255;
  static constexpr uint32_t kEntrySize = 6;
  explicit T_SimFf(BlockGroups* groups) : T_ObjektVar(groups) {
    ElementSize = kEntries * kEntrySize;
    MaxIndex = 65535;
  }

 protected:
  void SetDefaults(uint16_t index, uint8_t* element) override;
};

class T_FfAngabe : public T_ObjektVar {
 public:
  static constexpr uint32_t kElementSize = 14;
  explicit T_FfAngabe(BlockGroups* groups) : T_ObjektVar(groups) {
    ElementSize = kElementSize;
    MaxIndex = 65535;
  }
};

class T_StrickZeile : public T_ObjektVar {
 public:
  static constexpr uint32_t kElementSize = 56;
  explicit T_StrickZeile(BlockGroups* groups) : T_ObjektVar(groups) {
    ElementSize = kElementSize;
    MaxIndex = 16777215;
  }
};

// Extra information of a picture row; bytes 3 and 4 start at 40.
class T_ModZusatzInfo : public T_ObjektVar {
 public:
  static constexpr uint32_t kElementSize = 22;
  explicit T_ModZusatzInfo(BlockGroups* groups) : T_ObjektVar(groups) {
    ElementSize = kElementSize;
    MaxIndex = 65535;
  }
  void Put(uint16_t index, const uint8_t* source);

 protected:
  void SetDefaults(uint16_t index, uint8_t* element) override;
};

class T_NadelInfo : public T_ObjektVar {
 public:
  explicit T_NadelInfo(BlockGroups* groups) : T_ObjektVar(groups) {
    ElementSize = 5;
    MaxIndex = 65535;
  }
  void SetWidth(uint16_t needles);
  uint16_t Width = 0;
};

// Header of two words, then entries 0..Width of three words; entries 1..Width start at
// 0xFF03 in every word.
class T_NadelAktion : public T_ObjektVar {
 public:
  explicit T_NadelAktion(BlockGroups* groups) : T_ObjektVar(groups) {
    ElementSize = 4 + 6;
    MaxIndex = 65535;
  }
  void SetWidth(uint16_t needles);
  uint16_t Width = 0;

 protected:
  void SetDefaults(uint16_t index, uint8_t* element) override;
};

}  // namespace corvalin

#endif  // CORVALIN_STORE_OBJEKT_VAR_H_
