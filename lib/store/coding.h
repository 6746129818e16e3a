// Little-endian encoding of fixed-width integers. Every parameter block and every file writer
// goes through these helpers; nothing else in the library casts bytes.
#ifndef CORVALIN_STORE_CODING_H_
#define CORVALIN_STORE_CODING_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvalin {

inline void EncodeFixed8(uint8_t* dst, uint8_t value) { dst[0] = value; }

// Low byte first: 0x1234 is written as 34 12.
inline void EncodeFixed16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
  dst[2] = static_cast<uint8_t>(value >> 16);
  dst[3] = static_cast<uint8_t>(value >> 24);
}

inline uint8_t DecodeFixed8(const uint8_t* src) { return src[0]; }

inline uint16_t DecodeFixed16(const uint8_t* src) {
  // The bytes promote to int before the shift, and the cast keeps the low 16 bits.
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* src) {
  // Each byte is widened to uint32_t before its shift, so byte 3 shifted by 24 stays in unsigned
  // arithmetic.
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

inline int8_t DecodeSigned8(const uint8_t* src) { return static_cast<int8_t>(src[0]); }
// The unsigned value is read back as two's complement, so FE FF decodes to -2.
inline int16_t DecodeSigned16(const uint8_t* src) { return static_cast<int16_t>(DecodeFixed16(src)); }
inline int32_t DecodeSigned32(const uint8_t* src) { return static_cast<int32_t>(DecodeFixed32(src)); }

// The cast to unsigned keeps the bit pattern, so -2 is written as FE FF.
inline void EncodeSigned16(uint8_t* dst, int16_t value) { EncodeFixed16(dst, static_cast<uint16_t>(value)); }
inline void EncodeSigned32(uint8_t* dst, int32_t value) { EncodeFixed32(dst, static_cast<uint32_t>(value)); }

// Appending forms for writers that build a byte string.
inline void PutFixed8(std::string* dst, uint8_t value) { dst->push_back(static_cast<char>(value)); }

inline void PutFixed16(std::string* dst, uint16_t value) {
  uint8_t buf[2];
  EncodeFixed16(buf, value);
  dst->append(reinterpret_cast<const char*>(buf), sizeof(buf));
}

inline void PutFixed32(std::string* dst, uint32_t value) {
  uint8_t buf[4];
  EncodeFixed32(buf, value);
  dst->append(reinterpret_cast<const char*>(buf), sizeof(buf));
}

// Bounds-checked reading over a byte range: every Get returns false at the end of the data
// and leaves the value untouched.
class ByteReader {
 public:
  // Keeps only the pointer and the size, so the bytes must outlive the reader.
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}

  bool GetFixed8(uint8_t* value) { return Take(1, [&](const uint8_t* p) { *value = p[0]; }); }
  bool GetFixed16(uint16_t* value) { return Take(2, [&](const uint8_t* p) { *value = DecodeFixed16(p); }); }
  bool GetFixed32(uint32_t* value) { return Take(4, [&](const uint8_t* p) { *value = DecodeFixed32(p); }); }
  // A skip past the end fails and leaves the position where it was.
  bool Skip(size_t n) { return Take(n, [](const uint8_t*) {}); }

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

 private:
  template <typename F>
  bool Take(size_t n, F&& f) {
    // Compares n with what remains instead of adding n to pos_, so a huge n cannot wrap. Only this
    // function moves pos_, so pos_ never exceeds size_ and the subtraction cannot underflow.
    if (n > size_ - pos_) return false;
    f(data_ + pos_);
    pos_ += n;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace corvalin

#endif  // CORVALIN_STORE_CODING_H_
