// An address space for native tests: texts and arrays registered under made-up addresses.
#ifndef CORVALIN_TESTS_SUPPORT_FAKE_MEMORY_H_
#define CORVALIN_TESTS_SUPPORT_FAKE_MEMORY_H_

#include <map>
#include <string>
#include <vector>

#include "frame/blocks.h"

namespace corvalin {

class FakeMemory : public AddressSpace {
 public:
  uint32_t AddText(const std::string& text) {
    const uint32_t address = next_;
    next_ += 0x100;
    data_[address] = std::vector<uint8_t>(text.begin(), text.end());
    data_[address].push_back(0);
    return address;
  }
  uint32_t AddBytes(std::vector<uint8_t> bytes) {
    const uint32_t address = next_;
    next_ += 0x100;
    data_[address] = std::move(bytes);
    return address;
  }
  std::string Text(uint32_t address) const override {
    if (address == 0) return std::string();
    const std::vector<uint8_t>& d = data_.at(address);
    return std::string(reinterpret_cast<const char*>(d.data()));
  }
  std::vector<uint8_t> Bytes(uint32_t address, size_t size) const override {
    if (address == 0) return {};
    std::vector<uint8_t> d = data_.at(address);
    d.resize(size, 0);
    return d;
  }
  uint32_t Word(uint32_t address) const override {
    if (address == 0) return 0;
    const std::vector<uint8_t>& d = data_.at(address);
    return DecodeFixed32(d.data());
  }
  uint32_t AddressOf(const void* pointer) const override {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
  }

 private:
  std::map<uint32_t, std::vector<uint8_t>> data_;
  uint32_t next_ = 0x1000;
};

}  // namespace corvalin

#endif  // CORVALIN_TESTS_SUPPORT_FAKE_MEMORY_H_
