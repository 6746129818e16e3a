/*
 * Turns the list of file moves of a set's commit into a text record and back. Encoding writes the
 * head line, one tab-separated line per entry with its names percent-escaped, and an end line with
 * the entry count. Decoding accepts only a record whose every line has this form and whose names
 * fit the entry's kind. A valid name is plain, a valid new name is the name plus '.', a suffix and
 * ".TMP", a valid old name is the name plus ".OLD", and an unused name must be empty.
 */
#include "datafiles/intent_record.h"

#include <cstdint>

#include "util/key_files.h"

namespace corvalin {
namespace {

constexpr char kHead[] = "Corvalin commit 1";
constexpr char kHex[] = "0123456789ABCDEF";

const char* KindWord(IntentEntry::Kind kind) {
  switch (kind) {
    case IntentEntry::Kind::kReplace: return "replace";
    case IntentEntry::Kind::kNew: return "new";
    case IntentEntry::Kind::kDrop: return "drop";
  }
  return "";
}

std::string EncodeName(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const auto b = static_cast<uint8_t>(c);
    // Control bytes and '%' become '%' and two hex digits: TAB gives "%09" and '%' gives "%25";
    // bytes from 128 up pass unchanged.
    if (b < 32 || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Upper-case only, as EncodeName writes them, so "%0a" fails to decode.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool DecodeName(const std::string& field, std::string* name) {
  name->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      name->push_back(field[i]);
      continue;
    }
    // Both hex digits must follow, so a '%' among the last two characters fails.
    if (i + 2 >= field.size()) return false;
    const int high = HexValue(field[i + 1]);
    const int low = HexValue(field[i + 2]);
    if (high < 0 || low < 0) return false;
    name->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  // Starts with one field, so a line without a TAB yields one field and "a\tb" yields two.
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == '\t') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The new name is the file's name, a '.', something of its own, and ".TMP".
bool FreshNameOf(const std::string& name, const std::string& fresh) {
  // The length floor keeps the '.' after the name apart from the dot of ".TMP": for "A", "A..TMP"
  // passes but "A.TMP" does not.
  return PlainName(fresh) && fresh.size() >= name.size() + 5 && fresh.compare(0, name.size(), name) == 0 &&
         fresh[name.size()] == '.' && EndsWith(fresh, ".TMP");
}

bool KeptNameOf(const std::string& name, const std::string& kept) { return kept == name + ".OLD"; }

}  // namespace

std::string EncodeIntentRecord(const std::vector<IntentEntry>& entries) {
  std::string out = std::string(kHead) + "\r\n";
  for (const IntentEntry& e : entries) {
    out += std::string(KindWord(e.kind)) + "\t" + EncodeName(e.name) + "\t" + EncodeName(e.fresh) + "\t" +
           EncodeName(e.kept) + "\r\n";
  }
  out += "end " + std::to_string(entries.size()) + "\r\n";
  return out;
}

bool DecodeIntentRecord(const std::string& bytes, std::vector<IntentEntry>* entries) {
  entries->clear();
  // Every line, the last included, ends with its line end: a record cut short is not whole.
  if (bytes.empty() || bytes.back() != '\n') return false;
  const std::vector<std::string> lines = SplitLines(bytes);
  if (lines.size() < 2 || lines.front() != kHead) return false;
  // Lines between the head and the last are entries; the last line is checked as the end line
  // after the loop.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    if (f.size() != 4) return false;
    IntentEntry e;
    if (f[0] == "replace") {
      e.kind = IntentEntry::Kind::kReplace;
    } else if (f[0] == "new") {
      e.kind = IntentEntry::Kind::kNew;
    } else if (f[0] == "drop") {
      e.kind = IntentEntry::Kind::kDrop;
    } else {
      return false;
    }
    if (!DecodeName(f[1], &e.name) || !DecodeName(f[2], &e.fresh) || !DecodeName(f[3], &e.kept)) return false;
    if (!PlainName(e.name)) return false;
    // replace needs both names, new only the new name and drop only the old name; an unused name
    // must be empty.
    const bool has_fresh = e.kind != IntentEntry::Kind::kDrop;
    const bool has_kept = e.kind != IntentEntry::Kind::kNew;
    if (has_fresh ? !FreshNameOf(e.name, e.fresh) : !e.fresh.empty()) return false;
    if (has_kept ? !KeptNameOf(e.name, e.kept) : !e.kept.empty()) return false;
    entries->push_back(std::move(e));
  }
  // The count must match the entries decoded, so a lost or extra entry line fails.
  if (lines.back() != "end " + std::to_string(entries->size())) {
    entries->clear();
    return false;
  }
  return true;
}

}  // namespace corvalin
