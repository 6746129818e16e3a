#include "base/text_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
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

namespace {

// Length of the UTF-8 sequence at s[i] and its code point; 0 when it is malformed (overlong
// forms, surrogates and values past U+10FFFF included).
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t* cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  size_t n = 0;
  uint32_t v = 0, min = 0;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, v = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, v = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, v = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    v = v << 6 | (byte(i + k) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// The Windows-1252 byte of a code point, or -1 when the code page has none.
int Cp1252Of(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int b = 0x80; b < 0xA0; ++b) {
    const std::string one(1, static_cast<char>(b));
    uint32_t back = 0;
    const std::string utf8 = Cp1252ToUtf8(one);
    if (utf8 != "?" && DecodeUtf8(utf8, 0, &back) == utf8.size() && back == cp) return b;
  }
  return -1;
}

}  // namespace

// The index of the first byte of `text` from `from` on that is not ASCII; text.size() if none.
// Eight bytes at a time: program texts are ASCII almost always.
size_t FirstNonAscii(const std::string& text, size_t from) {
  const size_t n = text.size();
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
  }
  return n;
}

bool ProgramTextToCp1252(std::string* text, int* line, int* column, std::string* problem) {
  static const std::string kMark = "\xEF\xBB\xBF";
  const bool marked = text->compare(0, kMark.size(), kMark) == 0;
  const size_t start = marked ? kMark.size() : 0;
  size_t i = FirstNonAscii(*text, start);
  if (!marked) {
    // Unmarked text that is not UTF-8 throughout is taken as Windows-1252 bytes as they stand.
    for (size_t k = i; k < text->size();) {
      uint32_t cp = 0;
      const size_t n = DecodeUtf8(*text, k, &cp);
      if (n == 0) return true;
      k = FirstNonAscii(*text, k + n);
    }
  }
  // Windows-1252 takes one byte for every character, UTF-8 at least one: the bytes are written
  // over the text itself, never ahead of what is still to be read.
  size_t w = i - start;
  if (start > 0) std::memmove(text->data(), text->data() + start, w);
  while (i < text->size()) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(*text, i, &cp);
    const int b = n == 0 ? -1 : Cp1252Of(cp);
    if (b < 0) {
      // Where it stands, counted in characters: each character so far is one written byte.
      const std::string_view done(text->data(), w);
      *line = 1 + static_cast<int>(std::count(done.begin(), done.end(), '\n'));
      const size_t nl = done.rfind('\n');
      *column = static_cast<int>(w - (nl == std::string_view::npos ? 0 : nl + 1)) + 1;
      if (n == 0) {
        *problem = "the file begins with a UTF-8 byte-order mark, but this is not a UTF-8 character";
      } else {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "U+%04X", static_cast<unsigned>(cp));
        *problem = std::string("the character ") + hex + " (\"" + text->substr(i, n) +
                   "\") has no Windows-1252 form, the code page of the library's texts";
      }
      return false;
    }
    (*text)[w++] = static_cast<char>(b);
    i += n;
    // The ASCII that follows, as it stands.
    const size_t ascii_end = FirstNonAscii(*text, i);
    std::memmove(text->data() + w, text->data() + i, ascii_end - i);
    w += ascii_end - i;
    i = ascii_end;
  }
  text->resize(w);
  return true;
}

bool ProgramTextToCp1252(const std::string& text, std::string* out, int* line, int* column, std::string* problem) {
  *out = text;
  return ProgramTextToCp1252(out, line, column, problem);
}

std::optional<std::string> ReadFileBytes(const std::string& path, uint64_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Sizes stay 64-bit until they are known to fit the address space of a 32-bit build.
  std::string bytes;
  const uint64_t limit = std::min<uint64_t>(max_bytes, bytes.max_size());
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  try {
    if (!ec) {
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
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

}  // namespace host
