/*
 * Reads and rewrites key-line parameter files and copies files. Writes go to a temporary file
 * beside the target, which then replaces the target in one step. WriteKeyLine reads the whole
 * file, edits it in memory with WriteKeyLineIn, which splits lines through SplitLines and matches
 * keys by prefix, and writes it back with WriteWholeFile. The rest are small number and text
 * formatters and a machine-name classifier.
 */
#include "util/key_files.h"

#include <algorithm>
#include <cstdlib>
#include <utility>


namespace corvalin {
namespace {

// Cap on a value's length, applied by ReadKeyIn and by WriteKeyLineIn to the new value.
constexpr size_t kMaxValue = 256;

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A line shorter than the prefix never matches; a longer line matches on its start, so key
  // "Lang" also matches "Language=...".
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The temporary file beside `path`; a path that already ends in ".TMP" gets a second
// extension so that the temporary file never is the original.
std::string TemporaryFor(const std::string& path) {
  const std::string temporary = ChangeExtension(path, "TMP");
  // Example: "A.TMP" would map to itself, so it becomes "A.TMP.TMP"; on Windows "a.tmp" does the
  // same, since SamePath ignores case.
  return SamePath(temporary, path) ? path + ".TMP" : temporary;
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Only ASCII letters and the two slash kinds are folded; no other normalisation happens, so
  // "a\.\b" and "a\b" differ.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '/' ? '\\' : a[i];
    char y = b[i] == '/' ? '\\' : b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
#else
  return a == b;
#endif
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break and a lone CR or LF as one each, so "a\r\rb" gives "a", "", "b",
    // and "a\r\n" gives just "a".
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

platform::Status ReadWholeFile(const std::string& path, std::string* content) {
  content->clear();
  platform::File* file = nullptr;
  platform::Status status = platform::FileOpen(path, platform::OpenMode::kRead, &file);
  if (!status.ok()) return status;
  char buffer[65536];
  for (;;) {
    size_t n = 0;
    status = platform::FileRead(file, buffer, sizeof(buffer), &n);
    // A zero-byte read ends the loop as end of file; a failed read also ends it, and the content
    // is emptied below.
    if (!status.ok() || n == 0) break;
    content->append(buffer, n);
  }
  platform::FileClose(file);  // everything is read; a failing close loses nothing
  if (!status.ok()) content->clear();
  return status;
}

std::string ReadWholeFile(const std::string& path) {
  std::string content;
  // The status is dropped, so a failure looks like an empty file.
  ReadWholeFile(path, &content);
  return content;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  const std::string temporary = TemporaryFor(path);
  platform::File* file = nullptr;
  if (!platform::FileOpen(temporary, platform::OpenMode::kCreate, &file).ok()) return false;
  bool ok = platform::FileWrite(file, content.data(), content.size()).ok();
  // The close runs first, so the file is closed even after a failed write; a failing close also
  // fails the whole write.
  ok = platform::FileClose(file).ok() && ok;
  // The original is touched only once its replacement is complete.
  if (ok) ok = platform::FileReplace(temporary, path).ok();
  if (!ok) platform::FileRemove(temporary);
  return ok;
}

std::string ReadKeyIn(const std::string& text, const std::string& key, char separator) {
  std::string candidate;
  bool found = false;
  // Every matching line is visited and the last one wins: "A=1\r\nA=2;" with key "A" and '=' gives
  // "2".
  for (const std::string& line : SplitLines(text)) {
    if (!StartsWith(line, key)) continue;
    size_t sep = line.find(separator);
    // The line's first separator splits it; a line without one yields the whole line, key
    // included, up to 256 characters.
    candidate = sep == std::string::npos ? line.substr(0, kMaxValue) : line.substr(sep + 1, kMaxValue);
    found = true;
  }
  // Only one ';' is removed, and only after the cut to 256 characters.
  if (found && !candidate.empty() && candidate.back() == ';') candidate.pop_back();
  return candidate;
}

std::string ReadKey(const std::string& path, const std::string& key, char separator) {
  // A missing file gives an empty value, just like an unreadable one.
  if (!platform::FileExists(path)) return std::string();
  return ReadKeyIn(ReadWholeFile(path), key, separator);
}

void WriteKeyLineIn(std::string* text, const std::string& key_line, char separator) {
  const size_t sep = key_line.find(separator);
  std::string key = key_line.substr(0, sep);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  const std::string value = sep == std::string::npos ? std::string() : key_line.substr(sep + 1, kMaxValue);

  std::string out;
  bool matched = false;
  for (const std::string& line : SplitLines(*text)) {
    if (StartsWith(line, key)) {
      size_t own = line.find(separator);
      // A matching line keeps its text up to and including its own first separator, then takes the
      // new value; a line without a separator keeps all of it and gets the value appended.
      out += own == std::string::npos ? line : line.substr(0, own + 1);
      out += value;
      matched = true;
    } else {
      out += line;
    }
    out += "\r\n";
  }
  // The appended line is key_line in full, not cut to 256 characters.
  if (!matched) out += key_line + "\r\n";
  *text = std::move(out);
}

bool WriteKeyLine(const std::string& path, const std::string& key_line, char separator) {
  // A file that exists but cannot be read must not be replaced by the key line alone.
  std::string content;
  // A missing file starts from empty text, so the file written holds only the key line.
  if (platform::FileExists(path) && !ReadWholeFile(path, &content).ok()) return false;
  WriteKeyLineIn(&content, key_line, separator);
  return WriteWholeFile(path, content);
}

bool CopyFileOver(const std::string& source, const std::string& target) {
  // Deleting the target first would destroy a source that is the target itself.
  if (SamePath(source, target)) return true;
  if (!platform::FileExists(source)) {
    // With no source, the target is removed; an absent target already counts as success.
    return !platform::FileExists(target) || platform::FileRemove(target).ok();
  }
  // Copied beside the target first, so that a failed copy leaves the target as it was.
  const std::string temporary = TemporaryFor(target);
  bool ok = platform::FileCopyOver(source, temporary).ok();
  if (ok) ok = platform::FileReplace(temporary, target).ok();
  if (!ok && platform::FileExists(temporary)) platform::FileRemove(temporary);
  return ok;
}

std::string ChangeExtension(const std::string& path, const std::string& extension) {
  const size_t name = path.find_last_of("\\/");
  const size_t dot = path.rfind('.');
  // A dot counts only after the last slash or backslash: "v1.2\name" becomes "v1.2\name.TMP".
  const bool has_extension = dot != std::string::npos && (name == std::string::npos || dot > name);
  return (has_extension ? path.substr(0, dot) : path) + "." + extension;
}

bool IsWholeNumber(const std::string& text) {
  // Leading blanks and one sign are allowed, then only digits: " -12" is true, while "12 ", "+"
  // and "" are false.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string ZeroPadded(int32_t value, uint8_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string SignedZeroPadded(int32_t value, uint8_t width) {
  // The value is negated in 64 bits, so even the lowest int32 value has a magnitude; zero gets
  // '+'.
  const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  std::string digits = std::to_string(magnitude);
  const size_t field = width > 0 ? width - 1u : 0u;
  if (digits.size() < field) digits.insert(0, field - digits.size(), '0');
  return (value < 0 ? "-" : "+") + digits;
}

int SignOf(int16_t value) { return value < 0 ? -1 : 1; }

void SwapWords(uint16_t* a, uint16_t* b) { std::swap(*a, *b); }

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

uint8_t MachineFamilyOf(const std::string& name) {
  const std::string upper = UpperCase(name);
  // Names shorter than 13 or 5 characters compare as empty and match no family. Matching is by
  // prefix, so "Bremwalde VK10" gives 1.
  const std::string first13 = upper.size() >= 13 ? upper.substr(0, 13) : std::string();
  const std::string first5 = upper.size() >= 5 ? upper.substr(0, 5) : std::string();
  if (first13 == "BREMWALDE VK1" || first13 == "BREMWALDE VK2") return 1;
  if (first13 == "BREMWALDE VK3") return 2;
  if (first13 == "BREMWALDE VK4" || first13 == "BREMWALDE VK5") return 3;
  if (first5 == "SHIMA") return 4;
  if (first5 == "STOLL") return 5;
  return 0;
}

}  // namespace corvalin
