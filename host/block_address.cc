#include "block_address.h"

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace host {

#if UINTPTR_MAX == UINT32_MAX

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

const void* PointerAt(uint32_t address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

#else

namespace {

// Entry 0 stands for null. The table only grows: a job hands out a few numbers per row (texts,
// the selection arrays) and the library's row buffers, which it reuses, so the same few
// pointers come back again and again.
struct Table {
  std::mutex mutex;
  std::vector<const void*> pointers{nullptr};
  std::unordered_map<const void*, uint32_t> numbers;
};

Table& TheTable() {
  static Table* table = new Table();  // outlives every static that may still call in
  return *table;
}

}  // namespace

uint32_t Address(const void* pointer) {
  if (pointer == nullptr) return 0;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.pointers.size() > UINT32_MAX - 1) return 0;  // never: a job hands out far fewer
  const auto [it, added] = t.numbers.try_emplace(pointer, static_cast<uint32_t>(t.pointers.size()));
  if (added) t.pointers.push_back(pointer);
  return it->second;
}

const void* PointerAt(uint32_t address) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return address < t.pointers.size() ? t.pointers[address] : nullptr;
}

#endif

}  // namespace host
