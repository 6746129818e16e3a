/*
 * Converts Windows-1252 text to UTF-8, reads a file up to a byte cap, and replaces a file by
 * writing a temporary beside it and renaming it into place. The three functions share no state.
 */
#include "text_util.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace host {

std::string Cp1252ToUtf8(const std::string& text) {
  // Code points of 0x80 to 0x9F; 0 where the code page leaves the byte undefined.
  static const char16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                     0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  std::string out;
  for (unsigned char c : text) {
    unsigned cp = c;
    // For example, 0x80 maps to U+20AC and comes out as E2 82 AC. Bytes the table leaves at 0
    // become '?'. Bytes 0xA0–0xFF keep their own value as the code point, so 0xE9 becomes C3 A9.
    // No code point reaches 0x10000, so three bytes are always enough.
    if (c >= 0x80 && c < 0xA0) cp = kHigh[c - 0x80] != 0 ? kHigh[c - 0x80] : '?';
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::optional<std::string> ReadFileBytes(const std::string& path, uint64_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Sizes stay 64-bit until they are known to fit the address space of a 32-bit build.
  std::string bytes;
  // Reading stops at the limit, so a longer file yields its first limit bytes. The test's
  // 200000-byte file read with a limit of 70000 gives the first 70000.
  const uint64_t limit = std::min<uint64_t>(max_bytes, bytes.max_size());
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  try {
    // If the size cannot be read, only the reserve is skipped; the file is still read.
    if (!ec) {
      // Nothing is returned only when both the file and the requested limit exceed what a string
      // can hold.
      if (size > bytes.max_size() && max_bytes > bytes.max_size()) return std::nullopt;
      bytes.reserve(static_cast<size_t>(std::min<uint64_t>(size, limit)));
    }
    char chunk[1 << 16];
    while (bytes.size() < limit) {
      const uint64_t want = std::min<uint64_t>(sizeof chunk, limit - bytes.size());
      in.read(chunk, static_cast<std::streamsize>(want));
      bytes.append(chunk, static_cast<size_t>(in.gcount()));
      if (!in) break;
    }
  } catch (const std::exception&) {  // std::bad_alloc, std::length_error
    return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  // An error here is not checked separately; it surfaces when the temporary cannot be opened.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // The temporary sits beside the target so the rename stays in one folder. An existing file with
  // that name is truncated.
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings buffered write errors out before the stream state is checked.
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  // std::filesystem::rename replaces an existing target. If it fails, the temporary is removed and
  // the target is left as it was.
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace host
