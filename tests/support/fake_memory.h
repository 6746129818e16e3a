// An address space for native tests: texts, arrays and blocks registered under made-up
// addresses, and the library's own memory under addresses handed out on request.
#ifndef CORVALIN_TESTS_SUPPORT_FAKE_MEMORY_H_
#define CORVALIN_TESTS_SUPPORT_FAKE_MEMORY_H_

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/blocks.h"

namespace corvalin {

class FakeMemory : public AddressSpace {
 public:
  uint32_t AddText(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return AddBytes(std::move(bytes));
  }
  uint32_t AddBytes(std::vector<uint8_t> bytes) {
    const uint32_t address = next_;
    next_ += 0x100 + static_cast<uint32_t>(bytes.size() & ~0xFFu);
    data_[address] = std::move(bytes);
    return address;
  }
  // The bytes registered at `address`, as the library left them.
  const std::vector<uint8_t>& At(uint32_t address) const { return data_.at(address); }

  std::string Text(uint32_t address) const override {
    if (address == 0) return std::string();
    if (const void* p = Library(address)) return std::string(static_cast<const char*>(p));
    const std::vector<uint8_t>& d = data_.at(address);
    return std::string(reinterpret_cast<const char*>(d.data()));
  }
  std::vector<uint8_t> Bytes(uint32_t address, size_t size) const override {
    if (address == 0) return {};
    if (const void* p = Library(address)) {
      const uint8_t* b = static_cast<const uint8_t*>(p);
      return std::vector<uint8_t>(b, b + size);
    }
    std::vector<uint8_t> d = data_.at(address);
    d.resize(size, 0);
    return d;
  }
  uint32_t Word(uint32_t address) const override {
    if (address == 0) return 0;
    return DecodeFixed32(Bytes(address, 4).data());
  }
  // Library memory gets an address of its own, at or above 0x80000000.
  uint32_t AddressOf(const void* pointer) const override {
    for (const auto& [address, p] : library_) {
      if (p == pointer) return address;
    }
    const uint32_t address = 0x80000000u + 0x100u * static_cast<uint32_t>(library_.size());
    library_[address] = pointer;
    return address;
  }
  void Write(uint32_t address, const uint8_t* data, size_t size) override {
    std::vector<uint8_t>& d = data_.at(address);
    if (size > d.size()) throw std::out_of_range("write past a registered block");
    std::memcpy(d.data(), data, size);
  }

 private:
  const void* Library(uint32_t address) const {
    const auto it = library_.find(address);
    return it == library_.end() ? nullptr : it->second;
  }

  std::map<uint32_t, std::vector<uint8_t>> data_;
  mutable std::map<uint32_t, const void*> library_;
  uint32_t next_ = 0x1000;
};

}  // namespace corvalin

#endif  // CORVALIN_TESTS_SUPPORT_FAKE_MEMORY_H_
