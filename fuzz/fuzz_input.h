// Turns a fuzzer's bytes into values; past the end every value is 0.
#ifndef CORVALIN_FUZZ_FUZZ_INPUT_H_
#define CORVALIN_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvalin {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  int16_t Signed() { return static_cast<int16_t>(Word()); }
  // A short text: a length byte (limited to `limit`), then that many bytes.
  std::string Text(size_t limit = 40) {
    size_t n = Byte() % (limit + 1);
    std::string s;
    for (size_t i = 0; i < n && !empty(); ++i) s.push_back(static_cast<char>(Byte()));
    return s;
  }
  // `count` bytes, each picked from `alphabet` (or raw when the alphabet is empty).
  std::vector<uint8_t> Codes(size_t count, const std::string& alphabet) {
    std::vector<uint8_t> codes(count);
    for (uint8_t& c : codes) {
      const uint8_t b = Byte();
      c = alphabet.empty() ? b : static_cast<uint8_t>(alphabet[b % alphabet.size()]);
    }
    return codes;
  }
  // Up to `count` raw bytes, fewer at the end of the input.
  std::string Bytes(size_t count) {
    const size_t n = count < size_ - pos_ ? count : size_ - pos_;
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace corvalin

#endif  // CORVALIN_FUZZ_FUZZ_INPUT_H_
