#include "driver/block_address.h"

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace host {

#if UINTPTR_MAX == UINT32_MAX

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

const void* PointerAt(uint32_t address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

AddressScope::AddressScope() : mark_(0) {}
AddressScope::~AddressScope() = default;

uint32_t AddressCount() { return 0; }

#else

namespace {

// Entry 0 stands for null. Numbers are handed out in order, so a scope takes back its own by
// cutting the list at the length it found; a number taken back may later name another pointer,
// as a freed address may in a 32-bit process.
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

AddressScope::AddressScope() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  mark_ = static_cast<uint32_t>(t.pointers.size());
}

AddressScope::~AddressScope() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (mark_ < 1 || mark_ >= t.pointers.size()) return;
  for (size_t k = mark_; k < t.pointers.size(); ++k) t.numbers.erase(t.pointers[k]);
  t.pointers.resize(mark_);
}

uint32_t AddressCount() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  return static_cast<uint32_t>(t.pointers.size() - 1);
}

#endif

}  // namespace host
