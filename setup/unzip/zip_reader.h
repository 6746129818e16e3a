// Reads one file out of a zip archive held in memory: stored and deflated entries, checked
// against their CRC-32. Used by the stand-in unzip tool of the installer tests.
#ifndef SETUP_UNZIP_ZIP_READER_H_
#define SETUP_UNZIP_ZIP_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace setup {

enum class ZipError {
  kNone,
  kNotAZip,            // no end-of-central-directory record
  kNoSuchFile,         // no entry of that name
  kUnsupportedMethod,  // neither stored (0) nor deflated (8), or encrypted
  kCorrupt,            // a record or the compressed data runs past its bounds or is invalid
  kCrcMismatch,
  kTooLarge,           // the memory for the unpacked file could not be had
};
const char* ZipErrorText(ZipError error);

uint32_t Crc32(std::span<const uint8_t> data);

// Decodes a raw deflate stream (no zlib header) into `out`, which is emptied first. A stream
// that would produce more than `limit` bytes is damaged: decoding stops before the output
// passes it. Never throws.
ZipError Inflate(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>* out);

// Extracts the entry whose name, without the folders inside the archive, equals `name`
// regardless of letter case. The entry's declared size bounds the output: data that inflates
// to more, or to less, is reported as damaged. Never throws.
ZipError ExtractFromZip(std::span<const uint8_t> archive, std::string_view name,
                        std::vector<uint8_t>* out);

}  // namespace setup

#endif  // SETUP_UNZIP_ZIP_READER_H_
