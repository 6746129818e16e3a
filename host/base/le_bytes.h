// The host's little-endian byte writer, for the bytes it packs itself (the viewer page's row
// bands): appended to a string, lowest byte first.
#ifndef CORVALIN_HOST_BASE_LE_BYTES_H_
#define CORVALIN_HOST_BASE_LE_BYTES_H_

#include <cstdint>
#include <string>

namespace host {

inline void AppendLe8(std::string* out, uint8_t value) { out->push_back(static_cast<char>(value)); }

inline void AppendLe16(std::string* out, uint16_t value) {
  AppendLe8(out, static_cast<uint8_t>(value));
  AppendLe8(out, static_cast<uint8_t>(value >> 8));
}

inline void AppendLe32(std::string* out, uint32_t value) {
  AppendLe16(out, static_cast<uint16_t>(value));
  AppendLe16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace host

#endif  // CORVALIN_HOST_BASE_LE_BYTES_H_
