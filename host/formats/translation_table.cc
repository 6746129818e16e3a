/*
 * Parses a translation table into a TranslationTable keyed by the German text, one `"German" =
 * "shown"` pair per line. ParseTranslationTable splits the text into lines and skips blank lines
 * and '#' lines. ReadQuoted and SkipBlanks walk each line by one shared index. The first fault
 * ends parsing with its file, line and 1-based column.
 */
#include "formats/translation_table.h"

#include <cctype>
#include <cstdlib>

namespace host {
namespace {

// Reads a quoted text at s[*i]; on failure returns the message and leaves *i at the fault.
std::string ReadQuoted(const std::string& s, size_t* i, std::string* out) {
  // Accepts the escapes \\, \" and \xHH, so "\x41" reads as 'A'.
  if (*i >= s.size() || s[*i] != '"') return "expected a text in double quotes";
  ++*i;
  out->clear();
  while (*i < s.size() && s[*i] != '"') {
    char c = s[*i];
    if (c == '\\') {
      if (*i + 1 >= s.size()) return "expected a character after '\\'";
      const char e = s[*i + 1];
      if (e == '\\' || e == '"') {
        c = e;
        *i += 1;
      } else if (e == 'x' && *i + 3 < s.size() && std::isxdigit(static_cast<unsigned char>(s[*i + 2])) &&
                 std::isxdigit(static_cast<unsigned char>(s[*i + 3]))) {
        // Both hex digits are checked first, so strtol always reads exactly two.
        c = static_cast<char>(std::strtol(s.substr(*i + 2, 2).c_str(), nullptr, 16));
        *i += 3;
      } else {
        return "expected \\\\, \\\" or \\x and two hex digits";
      }
    }
    out->push_back(c);
    ++*i;
  }
  if (*i >= s.size()) return "expected '\"' to close the text";
  ++*i;
  // Checked after unescaping, since only \x00 can put the byte 0 into the text.
  if (out->find('\0') != std::string::npos) return "a text cannot hold the byte 0";
  return "";
}

void SkipBlanks(const std::string& s, size_t* i) {
  while (*i < s.size() && (s[*i] == ' ' || s[*i] == '\t')) ++*i;
}

}  // namespace

std::variant<TranslationTable, ParseError> ParseTranslationTable(const std::string& text, const std::string& file) {
  TranslationTable table;
  int line = 0;
  size_t start = 0;
  // `<=` reads a last line without a newline; a text ending in '\n' gives one more empty line,
  // which is skipped.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string s = text.substr(start, end - start);
    start = end + 1;
    ++line;
    if (!s.empty() && s.back() == '\r') s.pop_back();
    size_t i = 0;
    SkipBlanks(s, &i);
    if (i == s.size() || s[i] == '#') continue;
    // Captures i by reference, so the column is where reading stopped, counted from 1.
    auto fail = [&](const std::string& message) {
      return ParseError{file, line, static_cast<int>(i) + 1, message};
    };
    std::string german, shown;
    std::string message = ReadQuoted(s, &i, &german);
    if (!message.empty()) return fail(message);
    SkipBlanks(s, &i);
    if (i >= s.size() || s[i] != '=') return fail("expected '=' between the German text and its translation");
    ++i;
    SkipBlanks(s, &i);
    message = ReadQuoted(s, &i, &shown);
    if (!message.empty()) return fail(message);
    SkipBlanks(s, &i);
    // A '#' comment may follow the translation.
    if (i < s.size() && s[i] != '#') return fail("expected the end of the line after the translation");
    // A repeated German text fails even with the same translation, and no table is returned.
    if (!table.emplace(german, shown).second) return fail("this German text is translated twice");
  }
  return table;
}

}  // namespace host
