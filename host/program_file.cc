/*
 * Parses a line-based program text into a Program: a job header followed by events, which are rows
 * (with their carrier strokes, collision tests and end-position changes), repeats, sections and
 * bar commands. It reports the first error it finds with its file, line and column. Run splits the
 * text into lines, and Line strips comments. A "name = value" line goes to Field, and a keyword
 * line goes to Statement, which splits the rest of the line into words and name=value pairs.
 * Parser state tracks the open block (job, row or defaults), so field lines attach to whatever the
 * last keyword opened, and after the job header every statement other than carrier, crash and
 * endpos closes the row in progress. Dump then walks a Program in order and writes it back as flat
 * text, one line per item, with escaped strings.
 */
#include "program_file.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace host {

std::string ParseError::ToString() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

// A piece of a line with the 1-based column of its first character.
struct Text {
  std::string s;
  // Counted from 1 at the start of the raw line; substrings add their byte offset to it, so errors
  // point into the line as written.
  int column = 1;
};

// Letters, digits and '_' make up keywords and field names; the unsigned cast keeps bytes above
// 0x7F from reaching isalnum as negative values.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Members keep state from line to line and are never reset, so one Parser serves a single Run over
// a single file.
class Parser {
 public:
  Parser(const std::string& file) : file_(file) {}

  std::variant<Program, ParseError> Run(const std::string& text);

 private:
  // Says which block later field lines belong to; with kNone, Field refuses them.
  enum class Block { kNone, kJob, kRow, kDefaults };
  using Pairs = std::vector<std::pair<Text, Text>>;  // name, value

  // Keeps only the first error even when called again, and always returns false so callers can
  // write return Fail(...).
  bool Fail(int column, const std::string& message) {
    if (!failed_) error_ = ParseError{file_, line_, column, message};
    failed_ = true;
    return false;
  }
  // Points the error at an earlier line (the job header or an open repeat) by overwriting line_;
  // it is used only where parsing stops right after.
  bool FailAtLine(int line, int column, const std::string& message) {
    line_ = line;
    return Fail(column, message);
  }

  bool Line(const std::string& raw);
  bool StripComment(const std::string& raw, Text* out);
  bool SplitPairs(const Text& rest, std::vector<Text>* words, Pairs* pairs);
  bool Statement(const Text& keyword, const Text& rest);
  bool Field(Block block, const Text& name, const Text& value);
  bool JobField(const Text& name, const Text& value);
  bool RowField(const Text& name, const Text& value);
  bool CloseRow();
  bool Finish();

  // Value readers; `what` names the field in messages.
  bool Int(const Text& v, const std::string& what, int64_t min, int64_t max, int64_t* out);
  // The range comes from T itself, so T = int8_t accepts -128 to 127 and T = uint16_t accepts 0 to
  // 65535 before the narrowing cast.
  template <typename T>
  bool Number(const Text& v, const std::string& what, T* out) {
    int64_t x = 0;
    if (!Int(v, what, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &x)) return false;
    *out = static_cast<T>(x);
    return true;
  }
  bool Bool(const Text& v, const std::string& what, bool* out);
  bool String(const Text& v, const std::string& what, std::string* out);
  bool Codes(const Text& v, const std::string& what, std::vector<uint8_t>* out);
  bool Densities(const Text& v, const std::string& what, std::vector<int16_t>* out);
  bool DensityField(const Text& v, const std::string& what, DensitySetting* out);

  // A run of items, each a unit repeated `count` times or, with `fill`, as often as the row
  // has room for (the last repetition cut off).
  template <typename T>
  struct Item {
    std::vector<T> unit;
    int64_t count = 1;
    bool fill = false;
    // Column of the item's first character, so errors found later in Expand still point at the
    // right place.
    int column = 0;
  };
  template <typename T>
  bool Expand(const std::vector<Item<T>>& items, const Text& v, const std::string& what,
              std::vector<T>* out);
  bool CodeSequence(const std::string& s, size_t* i, int base, int depth, std::vector<Item<uint8_t>>* items);

  std::string file_;
  int line_ = 0;
  // Once set, Run feeds no more lines and returns error_ instead of the program.
  bool failed_ = false;
  ParseError error_;

  Program program_;
  bool job_seen_ = false;
  // Line of the job header, where a missing 'needles' is reported even when it is found later.
  int job_line_ = 0;
  // Set by the first row; 'bar row=' is refused before it.
  bool row_seen_ = false;
  Block block_ = Block::kNone;
  // Names already given in the current block, so a repeated field fails; cleared whenever a block
  // opens or CloseRow runs.
  std::set<std::string> fields_given_;
  Row row_;
  Row defaults_;  // the starting values of every row
  // Set by a crash line, so later carrier lines in the same row are refused.
  bool row_has_crash_ = false;
  // The open repeat, kept for its line number in the nesting and unclosed-repeat messages.
  RepeatBegin open_repeat_copy_;
  bool repeat_open_ = false;
  // Ids from the whole file, never cleared, so stroke ids are unique file-wide and endpos may name
  // a stroke from any earlier row.
  std::set<std::string> stroke_ids_;
  // Where the output value stood, so Finish can point its extension check at it.
  int output_line_ = 0;
  int output_column_ = 0;
};

bool Parser::StripComment(const std::string& raw, Text* out) {
  bool quoted = false;
  size_t end = raw.size();
  // One pass tracks whether it is inside a quoted text, so a '#' or a tab within quotes is kept;
  // outside quotes, '#' ends the line and a tab fails.
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quoted) {
      if (c == '\\') {
        // A backslash skips the next character, so \" does not close the text.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '#') {
      end = i;
      break;
    } else if (c == '\t') {
      // Tabs would make the reported columns ambiguous.
      return Fail(static_cast<int>(i) + 1, "a tab character; use blanks");
    }
  }
  if (quoted) return Fail(static_cast<int>(raw.size()) + 1, "expected '\"' to close the text");
  // Only blanks are trimmed, and column becomes the 1-based position of the first kept character:
  // "  row >" yields "row >" at column 3.
  size_t begin = 0;
  while (begin < end && raw[begin] == ' ') ++begin;
  while (end > begin && raw[end - 1] == ' ') --end;
  out->s = raw.substr(begin, end - begin);
  out->column = static_cast<int>(begin) + 1;
  return true;
}

// Splits the rest of a statement line into plain words and name=value pairs; a value is a
// quoted text or a run of non-blank characters.
bool Parser::SplitPairs(const Text& rest, std::vector<Text>* words, Pairs* pairs) {
  const std::string& s = rest.s;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < s.size() && IsNameChar(s[i])) ++i;
    // A pair needs name characters directly followed by '='; "front = M" on a statement line gives
    // the three words front, = and M.
    if (i > start && i < s.size() && s[i] == '=') {
      Text name{s.substr(start, i - start), rest.column + static_cast<int>(start)};
      ++i;
      const size_t vstart = i;
      if (i < s.size() && s[i] == '"') {
        // Inside quotes a backslash steps over two characters, so an escaped quote does not end
        // the value; the quotes stay in the value for String to decode.
        ++i;
        while (i < s.size() && s[i] != '"') i += (s[i] == '\\') ? 2 : 1;
        if (i >= s.size()) return Fail(rest.column + static_cast<int>(s.size()), "expected '\"' to close the text");
        ++i;
      } else {
        while (i < s.size() && s[i] != ' ') ++i;
      }
      // A '=' at the end of the line or before a blank leaves an empty value.
      if (i == vstart) return Fail(rest.column + static_cast<int>(vstart), "expected a value after '='");
      // An unquoted value runs to a blank, so this fires only after a closing quote, as in "a"b.
      if (i < s.size() && s[i] != ' ') {
        return Fail(rest.column + static_cast<int>(i), "expected a blank after the value of " + Quoted(name.s));
      }
      pairs->push_back({name, Text{s.substr(vstart, i - vstart), rest.column + static_cast<int>(vstart)}});
    } else {
      // Not a pair: the scan restarts so the whole non-blank run, with any non-name characters,
      // becomes one word, such as ">" after 'row'.
      i = start;
      while (i < s.size() && s[i] != ' ') ++i;
      words->push_back(Text{s.substr(start, i - start), rest.column + static_cast<int>(start)});
    }
  }
  return true;
}

bool Parser::Int(const Text& v, const std::string& what, int64_t min, int64_t max, int64_t* out) {
  const std::string& s = v.s;
  size_t i = 0;
  bool negative = false;
  // A leading '+' or '-' is accepted; only '-' negates, after the digits are read.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  const size_t digits = i;
  int64_t x = 0;
  // Reading stops once x passes 1000000000, which keeps x*10+9 within int64_t. A longer number
  // then fails below at the digit where reading stopped: "12345678901" stops with x = 1234567890
  // and i = 10, short of the size 11.
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && x <= 1000000000) {
    x = x * 10 + (s[i++] - '0');
  }
  const std::string range = " from " + std::to_string(min) + " to " + std::to_string(max);
  // No digits at all (an empty value or a lone sign) reports at the value's start; a stray
  // character, such as the 'x' in "12x", reports at that character.
  if (i == digits || i != s.size()) {
    return Fail(v.column + static_cast<int>(i == digits ? 0 : i),
                "expected a whole number" + range + " for " + Quoted(what) + ", found " + Quoted(s));
  }
  // The range applies to the signed value, so "-5" for a field from 0 to 65535 fails with that
  // range in the message.
  if (negative) x = -x;
  if (x < min || x > max) {
    return Fail(v.column, Quoted(what) + " is " + s + ", expected a whole number" + range);
  }
  *out = x;
  return true;
}

// Eight case-sensitive spellings; the message names only on and off.
bool Parser::Bool(const Text& v, const std::string& what, bool* out) {
  static const std::map<std::string, bool> kWords = {{"on", true},   {"off", false}, {"yes", true},
                                                     {"no", false},  {"1", true},    {"0", false},
                                                     {"true", true}, {"false", false}};
  const auto it = kWords.find(v.s);
  if (it == kWords.end()) {
    return Fail(v.column, "expected on or off for " + Quoted(what) + ", found " + Quoted(v.s));
  }
  *out = it->second;
  return true;
}

// A quoted text ("\\", "\"" and "\xHH" escapes; the bytes are kept as written, the library
// takes Windows-1252) or a single bare word.
bool Parser::String(const Text& v, const std::string& what, std::string* out) {
  const std::string& s = v.s;
  // A bare word may hold neither blanks nor quotes, and is taken byte for byte with no escapes.
  if (s.empty() || s[0] != '"') {
    if (s.find_first_of(" \"") != std::string::npos) {
      return Fail(v.column, "expected a text in double quotes for " + Quoted(what));
    }
    *out = s;
    return true;
  }
  std::string r;
  size_t i = 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] != '\\') {
      r += s[i];
      continue;
    }
    const int col = v.column + static_cast<int>(i);
    if (i + 1 >= s.size()) return Fail(col, "expected a character after '\\'");
    const char e = s[++i];
    if (e == '\\' || e == '"') {
      r += e;
    } else if (e == 'x' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // strtol reads exactly the two hex digits, and the loop's ++i then steps past the second.
      r += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      return Fail(col, "expected \\\\, \\\" or \\x and two hex digits in the text of " + Quoted(what));
    }
  }
  // After the loop, i sits on the closing quote, or at the end if there is none. That quote must
  // be the last character, so "a" b fails just after the quote.
  if (i + 1 != s.size()) {
    return Fail(v.column + static_cast<int>(i) + 1, "expected the end of the line after the text of " + Quoted(what));
  }
  // The only way to get a 0 byte is \x00, which is refused.
  if (r.find('\0') != std::string::npos) return Fail(v.column, "a text cannot hold the byte 0");
  *out = r;
  return true;
}

template <typename T>
bool Parser::Expand(const std::vector<Item<T>>& items, const Text& v, const std::string& what,
                    std::vector<T>* out) {
  // RowField checks that the job has needles before calling any reader that expands a list to this
  // count.
  const int64_t needles = program_.job.needles;
  int64_t fixed = 0;
  const Item<T>* fill = nullptr;
  // The first pass adds up the fixed items and finds the fill; checking after each item points an
  // overrun at the first item that runs past the last needle.
  for (const Item<T>& item : items) {
    if (item.fill) {
      if (fill != nullptr) return Fail(item.column, "only one fill ('*' without a count) per line of " + Quoted(what));
      fill = &item;
      continue;
    }
    fixed += static_cast<int64_t>(item.unit.size()) * item.count;
    if (fixed > needles) {
      return Fail(item.column, Quoted(what) + " runs past the last needle here: the job has " +
                                   std::to_string(needles) + " needles");
    }
  }
  // Without a fill the values must add up exactly; with 10 needles "M*3 f*7" fits, and "M*3" fails
  // with 3 values. A fill takes whatever is left, even nothing.
  if (fill == nullptr && fixed != needles) {
    return Fail(v.column, Quoted(what) + " gives " + std::to_string(fixed) + " values, the job has " +
                              std::to_string(needles) + " needles (end with a fill such as '.*')");
  }
  out->clear();
  // The second pass writes the items in their written order, so a fill keeps its place: "(Ff)*
  // M*3" puts the fill before the three M codes.
  for (const Item<T>& item : items) {
    if (item.fill) {
      // With 10 needles, "M*3 (Ff)*" leaves room 7, and the fill writes F f F f F f F, cutting the
      // last pair in half.
      const int64_t room = needles - fixed;
      for (int64_t k = 0; k < room; ++k) out->push_back(item.unit[k % item.unit.size()]);
      continue;
    }
    for (int64_t k = 0; k < item.count; ++k) out->insert(out->end(), item.unit.begin(), item.unit.end());
  }
  return true;
}

// code := char | '(' code+ ')'; each may carry '*' and a count, or '*' alone for a fill.
bool Parser::CodeSequence(const std::string& s, size_t* i, int base, int depth,
                          std::vector<Item<uint8_t>>* items) {
  // base is the column of s[0]; depth counts open parentheses; *i is shared by every level of
  // recursion, so each level resumes where the inner one stopped.
  while (*i < s.size()) {
    const char c = s[*i];
    if (c == ' ') {
      ++*i;
      continue;
    }
    // An inner call returns with *i still on the ')' so its caller can consume it; at depth 0 the
    // ')' has no partner.
    if (c == ')') {
      if (depth == 0) return Fail(base + static_cast<int>(*i), "a ')' without its '('");
      return true;
    }
    Item<uint8_t> item;
    item.column = base + static_cast<int>(*i);
    if (c == '(') {
      ++*i;
      std::vector<Item<uint8_t>> inner;
      // On return *i is either on the closing ')' or past the end of the text.
      if (!CodeSequence(s, i, base, depth + 1, &inner)) return false;
      if (*i >= s.size()) return Fail(item.column, "expected ')' to close this '('");
      ++*i;
      // Flattens the group into one unit: "(M*2 f)*3" builds the unit M M f with count 3, giving 9
      // codes. A fill has no row length to fill inside a group.
      for (const auto& in : inner) {
        if (in.fill) return Fail(in.column, "a fill ('*' without a count) cannot stand inside parentheses");
        for (int64_t k = 0; k < in.count; ++k) item.unit.insert(item.unit.end(), in.unit.begin(), in.unit.end());
        // The growing unit is checked after each inner item is appended, so a nested group cannot
        // outgrow kMaxNeedles before Expand sees it.
        if (item.unit.size() > static_cast<size_t>(kMaxNeedles)) {
          return Fail(in.column, "the group is longer than any row");
        }
      }
      if (item.unit.empty()) return Fail(item.column, "expected codes inside the parentheses");
    } else {
      // These characters are stored as their own byte values; T and R map to their dedicated
      // codes, and '.' is 0, the same code CloseRow writes for a missing front or back.
      static const std::string kPlain = "MmFfGgSsC-Hh";
      uint8_t code;
      if (kPlain.find(c) != std::string::npos) {
        code = static_cast<uint8_t>(c);
      } else if (c == 'T') {
        code = kTransferCode;
      } else if (c == 'R') {
        code = kReceiveCode;
      } else if (c == '.') {
        code = 0;
      } else {
        return Fail(item.column, std::string("expected a selection code (M m F f G g S s C - H h T R .), found ") +
                                     Quoted(std::string(1, c)));
      }
      item.unit.push_back(code);
      ++*i;
    }
    // After a code or group, '*' with digits is a count and a bare '*' is a fill: "M*4" repeats M
    // four times, "M*" fills, and "M*0" fails.
    if (*i < s.size() && s[*i] == '*') {
      ++*i;
      const size_t start = *i;
      while (*i < s.size() && std::isdigit(static_cast<unsigned char>(s[*i]))) ++*i;
      if (start == *i) {
        item.fill = true;
      } else {
        // More than five digits are refused before stol, so the conversion stays small; five-digit
        // counts pass here and meet the needle limit in Expand.
        if (*i - start > 5) return Fail(base + static_cast<int>(start), "the count is larger than any row");
        item.count = std::stol(s.substr(start, *i - start));
        if (item.count == 0) return Fail(base + static_cast<int>(start), "expected a count of at least 1");
      }
    }
    items->push_back(std::move(item));
  }
  return true;
}

// Turns a selection-code value into exactly one code per needle, through CodeSequence and then
// Expand.
bool Parser::Codes(const Text& v, const std::string& what, std::vector<uint8_t>* out) {
  std::vector<Item<uint8_t>> items;
  size_t i = 0;
  if (!CodeSequence(v.s, &i, v.column, 0, &items)) return false;
  if (items.empty()) return Fail(v.column, "expected selection codes for " + Quoted(what));
  return Expand(items, v, what, out);
}

// Numbers separated by blanks or commas, each optionally followed by '*' and a count or by a
// lone '*' (fill).
bool Parser::Densities(const Text& v, const std::string& what, std::vector<int16_t>* out) {
  std::vector<Item<int16_t>> items;
  const std::string& s = v.s;
  size_t i = 0;
  while (i < s.size()) {
    // Blanks and commas both separate, so "5,7*3 0*" and "5 7*3 0*" read the same.
    if (s[i] == ' ' || s[i] == ',') {
      ++i;
      continue;
    }
    // A value runs to a separator or '*' and is read as int16_t; a '*' with nothing before it
    // fails as an empty number.
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != ',' && s[i] != '*') ++i;
    Item<int16_t> item;
    item.column = v.column + static_cast<int>(start);
    int16_t value = 0;
    if (!Number(Text{s.substr(start, i - start), item.column}, what, &value)) return false;
    item.unit.push_back(value);
    if (i < s.size() && s[i] == '*') {
      ++i;
      const size_t cstart = i;
      while (i < s.size() && s[i] != ' ' && s[i] != ',') ++i;
      // Unlike a code count, a density count is read with Int from 1 to kMaxNeedles. With 10
      // needles, "5,7*3 0*" gives 5 7 7 7 and then six 0 values.
      if (cstart == i) {
        item.fill = true;
      } else if (!Int(Text{s.substr(cstart, i - cstart), v.column + static_cast<int>(cstart)}, what + " count", 1,
                      kMaxNeedles, &item.count)) {
        return false;
      }
    }
    items.push_back(std::move(item));
  }
  if (items.empty()) return Fail(v.column, "expected density values for " + Quoted(what));
  return Expand(items, v, what, out);
}

// "12" or "12 N12" or "12 \"N 12\"": the value and an optional name.
bool Parser::DensityField(const Text& v, const std::string& what, DensitySetting* out) {
  // Everything up to the first blank is the value, or all of it when there is no blank (substr
  // with npos). An unquoted pair value on a statement line stops at a blank, so the named form
  // comes from a field line of its own.
  const size_t blank = v.s.find(' ');
  if (!Number(Text{v.s.substr(0, blank), v.column}, what, &out->value)) return false;
  if (blank == std::string::npos) return true;
  size_t start = blank;
  while (start < v.s.size() && v.s[start] == ' ') ++start;
  // The name after the blanks is a bare word or quoted text, so "12 \"N 12\"" gets the name N 12.
  return String(Text{v.s.substr(start), v.column + static_cast<int>(start)}, what + " name", &out->name);
}

bool Parser::JobField(const Text& name, const Text& v) {
  JobHeader& j = program_.job;
  const std::string& n = name.s;
  // Every code and density list of a row is expanded to this count, and the header is refused
  // without it once the next statement arrives.
  if (n == "needles") {
    int64_t x = 0;
    if (!Int(v, n, 1, kMaxNeedles, &x)) return false;
    j.needles = static_cast<uint16_t>(x);
    return true;
  }
  if (n == "racking_bed") {
    // The bed is accepted as a word or as its number.
    if (v.s == "front" || v.s == "0") {
      j.racking_bed = 0;
    } else if (v.s == "back" || v.s == "1") {
      j.racking_bed = 1;
    } else {
      return Fail(v.column, "expected front or back for 'racking_bed', found " + Quoted(v.s));
    }
    return true;
  }
  if (n == "bar_zone") {
    if (v.s == "shown") {
      j.bar_zone_shown = true;
    } else if (v.s == "hidden") {
      j.bar_zone_shown = false;
    } else {
      return Fail(v.column, "expected shown or hidden for 'bar_zone', found " + Quoted(v.s));
    }
    return true;
  }
  // The position is saved so Finish can report a bad extension where the value was written.
  if (n == "output") {
    if (!String(v, n, &j.output)) return false;
    output_line_ = line_;
    output_column_ = v.column;
    return true;
  }
  // These tables map each field name to a member pointer, so one lookup and one reader handle each
  // group; kU16 fields take 0 to 65535 through Number<uint16_t>.
  static const std::map<std::string, uint16_t JobHeader::*> kU16 = {
      {"kopp", &JobHeader::kopp},
      {"comb_margin", &JobHeader::comb_margin},
      {"left_margin", &JobHeader::left_margin},
      {"rails", &JobHeader::rails},
      {"carrier_width", &JobHeader::carrier_width},
      {"carrier_width_fed", &JobHeader::carrier_width_fed},
      {"feed_offset", &JobHeader::feed_offset},
      {"tz", &JobHeader::tz},
      {"tz_u", &JobHeader::tz_u},
      {"tz_n", &JobHeader::tz_n},
      {"wa", &JobHeader::wa},
      {"first_output_row", &JobHeader::first_output_row},
      {"last_output_row", &JobHeader::last_output_row},
      {"needle_dev_reduce", &JobHeader::needle_dev_reduce}};
  static const std::map<std::string, std::string JobHeader::*> kText = {
      {"comb_pattern", &JobHeader::comb_pattern},       {"clamp_positions", &JobHeader::clamp_positions},
      {"stitch_codes", &JobHeader::stitch_codes},       {"machine_file", &JobHeader::machine_file},
      {"machine_name", &JobHeader::machine_name},       {"program_name", &JobHeader::program_name}};
  static const std::map<std::string, bool JobHeader::*> kBool = {
      {"simulation", &JobHeader::simulation},
      {"model_image", &JobHeader::model_image},
      {"read_yarn_line", &JobHeader::read_yarn_line},
      {"letter_order", &JobHeader::letter_order}};
  if (auto it = kU16.find(n); it != kU16.end()) return Number(v, n, &(j.*(it->second)));
  if (auto it = kText.find(n); it != kText.end()) return String(v, n, &(j.*(it->second)));
  if (auto it = kBool.find(n); it != kBool.end()) return Bool(v, n, &(j.*(it->second)));
  // These two use the ranges of their own member types through Number.
  if (n == "gauge") return Number(v, n, &j.gauge);
  if (n == "message_context") return Number(v, n, &j.message_context);
  return Fail(name.column, "unknown job field " + Quoted(n));
}

bool Parser::RowField(const Text& name, const Text& v) {
  // In a defaults block the fields set defaults_, which each later 'row' copies as its starting
  // values.
  Row& r = block_ == Block::kDefaults ? defaults_ : row_;
  const std::string& n = name.s;
  // Once a carrier, crash or endpos line has joined the row, further field lines for it fail.
  if (!r.actions.empty()) {
    return Fail(name.column, "the fields of a row come before its carrier strokes and tests");
  }
  const bool codes_need_needles = n == "front" || n == "back" || n == "front_densities" || n == "back_densities";
  // Expand sizes these lists by job.needles, so they need the header's count first.
  if (codes_need_needles && program_.job.needles == 0) return Fail(name.column, "the job has no 'needles' yet");
  if (n == "front") return Codes(v, n, &r.front);
  if (n == "back") return Codes(v, n, &r.back);
  if (n == "front_densities") return Densities(v, n, &r.front_densities);
  if (n == "back_densities") return Densities(v, n, &r.back_densities);
  if (n == "racking") return Number(v, n, &r.racking);
  if (n == "front_offset") return Number(v, n, &r.front_offset);
  if (n == "move_distance") return Number(v, n, &r.move_distance);
  if (n == "reserved") return Number(v, n, &r.reserved);
  // Read as int8_t and stored into the optional; leaving it unset lets CloseRow copy the row's
  // racking.
  if (n == "racking_after") {
    int8_t x = 0;
    if (!Number(v, n, &x)) return false;
    r.racking_after = x;
    return true;
  }
  if (n == "flag") return Number(v, n, &r.flag);
  if (n == "speed") return Number(v, n, &r.speed);
  if (n == "takedown") return String(v, n, &r.takedown);
  if (n == "comment") return String(v, n, &r.comment);
  if (n == "highlight") return Bool(v, n, &r.highlight);
  if (n == "exclude") return Bool(v, n, &r.exclude);
  if (n == "counted") return Bool(v, n, &r.counted);
  if (n == "clamp_delay") return Number(v, n, &r.clamp_delay);
  if (n == "cutter_delay") return Number(v, n, &r.cutter_delay);
  if (n == "cutter_extra") return Number(v, n, &r.cutter_extra);
  if (n == "density_front1") return DensityField(v, n, &r.densities[0]);
  if (n == "density_front2") return DensityField(v, n, &r.densities[1]);
  if (n == "density_back1") return DensityField(v, n, &r.densities[2]);
  if (n == "density_back2") return DensityField(v, n, &r.densities[3]);
  // 'none' and 'now' map to their own constants; otherwise the value is 0 to 253 strokes until the
  // comb.
  if (n == "comb") {
    if (v.s == "none") {
      r.comb = kNoCombRequest;
    } else if (v.s == "now") {
      r.comb = kCombNow;
    } else {
      int64_t x = 0;
      if (!Int(v, "comb (none, now or strokes until the comb)", 0, 253, &x)) return false;
      r.comb = static_cast<uint8_t>(x);
    }
    return true;
  }
  // Exactly four characters, one per clamp. '.' is stored as a blank, and a blank (possible only
  // inside quotes) is kept, so "C.O." stores C, blank, O, blank.
  if (n == "clamps") {
    std::string s;
    if (!String(v, n, &s)) return false;
    if (s.size() != 4) return Fail(v.column, "expected four clamp characters (C closed, O open, . none) for 'clamps'");
    for (int k = 0; k < 4; ++k) {
      if (s[k] != 'C' && s[k] != 'O' && s[k] != '.' && s[k] != ' ') {
        return Fail(v.column + k, "expected C, O or . in 'clamps', found " + Quoted(std::string(1, s[k])));
      }
      r.clamps[k] = s[k] == '.' ? ' ' : s[k];
    }
    return true;
  }
  if (n == "cutter") {
    static const std::map<std::string, uint8_t> kSides = {{"none", 0}, {"right", 1}, {"left", 2}, {"both", 3}};
    const auto it = kSides.find(v.s);
    if (it == kSides.end()) return Fail(v.column, "expected none, left, right or both for 'cutter', found " + Quoted(v.s));
    r.cutter_sides = it->second;
    return true;
  }
  // 'none', or a column from 0 to the job's needles with an optional trailing word flag that sets
  // bit 15: "racking_change = 12 flag" stores 12 | 0x8000 = 32780. The two-word form works on a
  // field line of its own.
  if (n == "racking_change") {
    if (v.s == "none") {
      r.racking_change = kNoRackingChange;
      return true;
    }
    const size_t blank = v.s.find(' ');
    int64_t column = 0;
    if (!Int(Text{v.s.substr(0, blank), v.column}, "racking_change (none or a column)", 0,
             program_.job.needles, &column)) {
      return false;
    }
    r.racking_change = static_cast<uint16_t>(column);
    if (blank != std::string::npos) {
      size_t k = blank;
      while (k < v.s.size() && v.s[k] == ' ') ++k;
      if (v.s.substr(k) != "flag") return Fail(v.column + static_cast<int>(k), "expected 'flag' or the end of the line");
      r.racking_change |= 0x8000;
    }
    return true;
  }
  return Fail(name.column, "unknown row field " + Quoted(n));
}

// Field lines and the pairs on job, row and defaults lines both pass through here, so "row >
// speed=3" followed by a "speed = 4" line fails as given twice.
bool Parser::Field(Block block, const Text& name, const Text& value) {
  if (block == Block::kNone) {
    return Fail(name.column, "the field " + Quoted(name.s) + " stands outside a job header or row");
  }
  if (!fields_given_.insert(name.s).second) {
    return Fail(name.column, Quoted(name.s) + " is given twice");
  }
  return block == Block::kJob ? JobField(name, value) : RowField(name, value);
}

bool Parser::CloseRow() {
  if (block_ == Block::kRow) {
    const size_t needles = program_.job.needles;
    // A row without front or back gets one 0 code per needle.
    if (row_.front.empty()) row_.front.assign(needles, 0);
    if (row_.back.empty()) row_.back.assign(needles, 0);
    // An unset racking_after takes the row's own racking.
    if (!row_.racking_after) row_.racking_after = row_.racking;
    program_.events.push_back(std::move(row_));
    ++program_.row_count;
    // The moved-from row is replaced with a fresh one; the next 'row' starts from defaults_
    // anyway.
    row_ = Row{};
  }
  // Runs for any block, so it also ends a job or defaults block, whose fields are already stored.
  block_ = Block::kNone;
  fields_given_.clear();
  return true;
}

bool Parser::Statement(const Text& keyword, const Text& rest) {
  std::vector<Text> words;
  Pairs pairs;
  // The line is split before the keyword is checked, so a malformed pair fails even on an unknown
  // keyword.
  if (!SplitPairs(rest, &words, &pairs)) return false;
  const std::string& k = keyword.s;
  // True when no plain word follows the keyword; otherwise it fails on the first one.
  auto no_words = [&]() {
    return words.empty() || Fail(words[0].column, "unexpected " + Quoted(words[0].s) + " after " + Quoted(k));
  };
  // Pairs of row actions and sections are checked against their own list of names.
  auto each_pair = [&](const std::function<bool(const Text&, const Text&)>& take) {
    // A separate set for each statement; these names are not entered in fields_given_, so they
    // never clash with row fields.
    std::set<std::string> seen;
    for (const auto& [name, value] : pairs) {
      if (!seen.insert(name.s).second) return Fail(name.column, Quoted(name.s) + " is given twice");
      if (!take(name, value)) return false;
    }
    return true;
  };

  // The header must be the first statement, and its pairs enter the job block like field lines
  // that follow it.
  if (k == "job") {
    if (job_seen_) return Fail(keyword.column, "a second job header; a file holds one job");
    if (!program_.events.empty() || block_ != Block::kNone) {
      return Fail(keyword.column, "the job header comes first");
    }
    job_seen_ = true;
    job_line_ = line_;
    block_ = Block::kJob;
    fields_given_.clear();
    if (!no_words()) return false;
    for (const auto& [name, value] : pairs) {
      if (!Field(block_, name, value)) return false;
    }
    return true;
  }
  if (!job_seen_) return Fail(keyword.column, "expected the job header ('job') first");
  // The first statement after the header closes it and checks 'needles', reporting the header's
  // own line.
  if (block_ == Block::kJob) {
    if (program_.job.needles == 0) return FailAtLine(job_line_, 1, "the job header lacks 'needles'");
    block_ = Block::kNone;
  }

  // carrier, crash and endpos attach to the open row; any other statement ends the row first, so a
  // row lasts until the next row, defaults, repeat, endrepeat, section or bar.
  const bool row_action = k == "carrier" || k == "crash" || k == "endpos";
  if (row_action) {
    if (block_ != Block::kRow) return Fail(keyword.column, Quoted(k) + " belongs to a row; start one with 'row >' or 'row <'");
    if (!no_words()) return false;
  } else {
    CloseRow();
  }

  if (k == "row") {
    // keyword.column + 3 is just past the word 'row'.
    if (words.empty() || (words[0].s != ">" && words[0].s != "<")) {
      return Fail(words.empty() ? keyword.column + 3 : words[0].column, "expected the direction '>' or '<' after 'row'");
    }
    if (words.size() > 1) return Fail(words[1].column, "unexpected " + Quoted(words[1].s) + " after the direction");
    // The row starts as a copy of defaults_; its own pairs and any field lines that follow
    // override them.
    row_ = defaults_;
    row_.line = line_;
    row_.direction = words[0].s[0];
    row_has_crash_ = false;
    block_ = Block::kRow;
    row_seen_ = true;
    for (const auto& [name, value] : pairs) {
      if (!Field(block_, name, value)) return false;
    }
    return true;
  }
  if (k == "defaults") {
    if (!no_words()) return false;
    defaults_ = Row{};
    block_ = Block::kDefaults;
    for (const auto& [name, value] : pairs) {
      if (!Field(block_, name, value)) return false;
    }
    return true;
  }
  if (k == "carrier") {
    // Within a row all carrier strokes precede the collision test.
    if (row_has_crash_) return Fail(keyword.column, "carrier strokes come before the collision test of the row");
    CarrierStroke c;
    c.line = line_;
    bool from = false, to = false;
    if (!each_pair([&](const Text& n, const Text& v) {
          if (n.s == "id") {
            if (!String(v, "id", &c.id)) return false;
            if (!stroke_ids_.insert(c.id).second) return Fail(v.column, "the stroke id " + Quoted(c.id) + " is used twice");
            return true;
          }
          if (n.s == "rail") return Number(v, n.s, &c.rail);
          if (n.s == "attribute") return Number(v, n.s, &c.attribute);
          if (n.s == "slot") {
            // 'auto' stores kChooseSlot; the comma operator assigns and then yields true.
            if (v.s == "auto") return (c.slot = kChooseSlot), true;
            int64_t x = 0;
            if (!Int(v, "slot (auto or 1 to 254)", 1, 254, &x)) return false;
            c.slot = static_cast<uint8_t>(x);
            return true;
          }
          // The flags record that from and to were given, since any value, including 0, is valid.
          if (n.s == "from") return (from = true), Number(v, n.s, &c.from);
          if (n.s == "to") return (to = true), Number(v, n.s, &c.to);
          if (n.s == "flag0") return Bool(v, n.s, &c.flags[0]);
          if (n.s == "flag1") return Bool(v, n.s, &c.flags[1]);
          if (n.s == "flag2") return Bool(v, n.s, &c.flags[2]);
          int64_t x = 0;
          // 'type' sets both ends, and the other two set one end each. Pairs apply in order, so
          // "type=2 end_type=0" leaves start 2 and end 0.
          if (n.s == "type" || n.s == "start_type" || n.s == "end_type") {
            if (!Int(v, n.s + " (0, 1 or 2)", 0, 2, &x)) return false;
            if (n.s != "end_type") c.start_type = static_cast<uint8_t>(x);
            if (n.s != "start_type") c.end_type = static_cast<uint8_t>(x);
            return true;
          }
          return Fail(n.column, "unknown carrier field " + Quoted(n.s));
        })) {
      return false;
    }
    if (!from || !to) return Fail(keyword.column, "a carrier stroke needs 'from' and 'to'");
    row_.actions.push_back(c);
    return true;
  }
  if (k == "crash") {
    CollisionTest t;
    t.line = line_;
    if (!each_pair([&](const Text& n, const Text& v) {
          if (n.s == "pairs") return Bool(v, n.s, &t.needle_pairs);
          if (n.s == "distance") return Number(v, n.s, &t.min_distance);
          if (n.s == "tolerance") return Number(v, n.s, &t.tolerance);
          return Fail(n.column, "unknown collision-test field " + Quoted(n.s));
        })) {
      return false;
    }
    row_has_crash_ = true;
    row_.actions.push_back(t);
    return true;
  }
  if (k == "endpos") {
    EndPositionChange e;
    e.line = line_;
    int ends = 0;
    if (!each_pair([&](const Text& n, const Text& v) {
          if (n.s == "stroke") {
            if (!String(v, n.s, &e.stroke)) return false;
            // The id must already be in stroke_ids_, so its carrier line comes earlier in this row
            // or in an earlier one.
            if (stroke_ids_.count(e.stroke) == 0) {
              return Fail(v.column, "no earlier carrier stroke has the id " + Quoted(e.stroke));
            }
            return true;
          }
          // ends counts left and right, so giving both, or the same one twice, fails below.
          if (n.s == "right" || n.s == "left") {
            ++ends;
            e.right_end = n.s == "right";
            return Number(v, n.s, &e.position);
          }
          return Fail(n.column, "unknown end-position field " + Quoted(n.s));
        })) {
      return false;
    }
    if (e.stroke.empty()) return Fail(keyword.column, "'endpos' needs 'stroke' (the id of a carrier stroke)");
    // The check needs exactly one end; the position is read with the same name as the end it
    // moves.
    if (ends != 1) return Fail(keyword.column, "'endpos' needs exactly one of 'left' and 'right'");
    row_.actions.push_back(e);
    return true;
  }
  if (k == "repeat") {
    if (!no_words()) return false;
    // Repeats do not nest; the open one's line is named in the message.
    if (repeat_open_) return Fail(keyword.column, "a repeat inside a repeat; close the one of line " +
                                                      std::to_string(open_repeat_copy_.line) + " first");
    RepeatBegin b;
    b.line = line_;
    bool number = false;
    if (!each_pair([&](const Text& n, const Text& v) {
          if (n.s == "number") return (number = true), Number(v, n.s, &b.number);
          if (n.s == "count") return Number(v, n.s, &b.count);
          if (n.s == "comment") return String(v, n.s, &b.comment);
          return Fail(n.column, "unknown repeat field " + Quoted(n.s));
        })) {
      return false;
    }
    if (!number) return Fail(keyword.column, "a repeat needs 'number'");
    repeat_open_ = true;
    // A copy is kept for the nesting and unclosed-repeat messages, while the event itself goes
    // into program_.events.
    open_repeat_copy_ = b;
    program_.events.push_back(b);
    return true;
  }
  if (k == "endrepeat") {
    if (!no_words()) return false;
    if (!pairs.empty()) return Fail(pairs[0].first.column, "'endrepeat' takes no fields");
    if (!repeat_open_) return Fail(keyword.column, "'endrepeat' without a 'repeat'");
    repeat_open_ = false;
    program_.events.push_back(RepeatEnd{line_});
    return true;
  }
  if (k == "section") {
    if (!no_words()) return false;
    NeedleSection s;
    s.line = line_;
    bool needles = false;
    if (!each_pair([&](const Text& n, const Text& v) {
          if (n.s == "needles") return (needles = true), Number(v, n.s, &s.needles);
          if (n.s == "first") return Number(v, n.s, &s.first);
          if (n.s == "second") return Number(v, n.s, &s.second);
          if (n.s == "text") return String(v, n.s, &s.text);
          return Fail(n.column, "unknown section field " + Quoted(n.s));
        })) {
      return false;
    }
    if (!needles) return Fail(keyword.column, "a section needs 'needles'");
    program_.events.push_back(s);
    return true;
  }
  if (k == "bar") {
    BarCommand b;
    b.line = line_;
    // Two forms: a single word show or hide, or a single row=N pair with N from 1 to 65535.
    if (words.size() == 1 && pairs.empty() && (words[0].s == "show" || words[0].s == "hide")) {
      b.show = words[0].s == "show";
    } else if (words.empty() && pairs.size() == 1 && pairs[0].first.s == "row") {
      // The check only needs some row earlier in the file.
      if (!row_seen_) return Fail(keyword.column, "'bar row=' needs a row before it");
      int64_t x = 0;
      if (!Int(pairs[0].second, "row", 1, 65535, &x)) return false;
      b.row = static_cast<uint16_t>(x);
    } else {
      // keyword.column + 4 points just past "bar ".
      return Fail(keyword.column + 4, "expected 'show', 'hide' or 'row=N' after 'bar'");
    }
    program_.events.push_back(b);
    return true;
  }
  return Fail(keyword.column, "expected a statement (defaults, row, carrier, crash, endpos, repeat, endrepeat, section, bar), found " +
                                  Quoted(k));
}

bool Parser::Line(const std::string& raw) {
  Text line;
  if (!StripComment(raw, &line)) return false;
  // Blank and comment-only lines are skipped, but Run still counts them for line numbers.
  if (line.s.empty()) return true;
  const std::string& s = line.s;
  size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  // A line that starts with a character such as '>' or '=' fails here.
  if (i == 0) return Fail(line.column, "expected a statement or a field name, found " + Quoted(s.substr(0, 1)));
  Text name{s.substr(0, i), line.column};
  size_t j = i;
  while (j < s.size() && s[j] == ' ') ++j;
  // Blanks may stand around '='. The value is the rest of the line, blanks included, which is
  // where multi-word values such as "12 N12" come from.
  if (j < s.size() && s[j] == '=') {
    ++j;
    while (j < s.size() && s[j] == ' ') ++j;
    if (j == s.size()) return Fail(line.column + static_cast<int>(j), "expected a value after '='");
    return Field(block_, name, Text{s.substr(j), line.column + static_cast<int>(j)});
  }
  // A name directly followed by another character, as in "row>", fails here.
  if (i < s.size() && s[i] != ' ') {
    return Fail(line.column + static_cast<int>(i), "expected a blank or '=' after " + Quoted(name.s));
  }
  // The rest starts after the blanks that follow the keyword, at its own column.
  return Statement(name, Text{s.substr(j), line.column + static_cast<int>(j)});
}

bool Parser::Finish() {
  if (!job_seen_) return Fail(1, "expected the job header ('job'); the file has none");
  if (program_.job.needles == 0) return FailAtLine(job_line_, 1, "the job header lacks 'needles'");
  // Closes the last row so it reaches program_.events before the checks below.
  CloseRow();
  if (repeat_open_) {
    return FailAtLine(open_repeat_copy_.line, 1, "this repeat is not closed by 'endrepeat'");
  }
  const std::string& out = program_.job.output;
  if (!out.empty()) {
    // The library names its companion files by replacing the last three characters.
    const size_t slash = out.find_last_of("/\\");
    // Only the last path part is checked. For "out/RIB.IDX" the name is RIB.IDX: 7 - 3 = 4 passes,
    // and RIB.ID gives 3 and fails.
    const std::string name = out.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) {
      return FailAtLine(output_line_, output_column_, "expected an output file name with a three-letter extension, such as RIB.IDX");
    }
  }
  return true;
}

std::variant<Program, ParseError> Parser::Run(const std::string& text) {
  size_t start = 0;
  // With <=, a text ending in '\n' yields a final empty line, and an empty text is one empty line;
  // the loop stops at the first failure.
  while (start <= text.size() && !failed_) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    // Drops the CR of a CRLF line end so it does not become part of the last value.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    ++line_;
    // The result is not needed; failed_ carries it to the loop condition.
    Line(raw);
    start = end + 1;
  }
  if (!failed_) Finish();
  if (failed_) return error_;
  return std::move(program_);
}

}  // namespace

std::variant<Program, ParseError> ParseProgram(const std::string& text, const std::string& file) {
  // A fresh Parser per call, since its state cannot be reused.
  Parser parser(file);
  return parser.Run(text);
}

}  // namespace host

namespace host {
namespace {

// Key, Num, Str, Codes and Values append " name=value" to the current line and return *this for
// chaining; Line starts a new line.
class Dump {
 public:
  std::string out;

  Dump& Key(const char* name) {
    out += ' ';
    out += name;
    out += '=';
    return *this;
  }
  Dump& Num(const char* name, int64_t value) {
    Key(name);
    out += std::to_string(value);
    return *this;
  }
  // Escapes match what String reads back: a quote and a backslash get a backslash, and bytes below
  // 0x20 or from 0x7F up become \xHH in uppercase hex.
  Dump& Str(const char* name, const std::string& value) {
    Key(name);
    out += '"';
    for (const char c : value) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (u < 0x20 || u >= 0x7F) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 15];
      } else {
        out += c;
      }
    }
    out += '"';
    return *this;
  }
  // 0, the transfer code and the receive code print as . T R. Other printable bytes print as
  // themselves, except a literal '.', 'T', 'R', '<' or blank, which print as <n> with the decimal
  // value so each form reads one way.
  Dump& Codes(const char* name, const std::vector<uint8_t>& codes) {
    Key(name);
    for (const uint8_t c : codes) {
      if (c == 0) {
        out += '.';
      } else if (c == kTransferCode) {
        out += 'T';
      } else if (c == kReceiveCode) {
        out += 'R';
      } else if (c > 0x20 && c < 0x7F && c != '.' && c != 'T' && c != 'R' && c != '<') {
        out += static_cast<char>(c);
      } else {
        out += '<' + std::to_string(c) + '>';
      }
    }
    return *this;
  }
  // Values are joined by commas with no blanks.
  Dump& Values(const char* name, const std::vector<int16_t>& values) {
    Key(name);
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(values[i]);
    }
    return *this;
  }
  // A newline goes only between lines, so the dump has no leading newline.
  void Line(const char* what) {
    if (!out.empty()) out += '\n';
    out += what;
  }

  // Every header field in a fixed order, with booleans as 0 or 1 through Num.
  void Job(const JobHeader& j) {
    Line("job");
    Num("needles", j.needles).Num("kopp", j.kopp).Num("comb_margin", j.comb_margin);
    Str("comb_pattern", j.comb_pattern).Str("clamp_positions", j.clamp_positions);
    Num("racking_bed", j.racking_bed).Str("stitch_codes", j.stitch_codes);
    Num("simulation", j.simulation).Num("model_image", j.model_image).Num("read_yarn_line", j.read_yarn_line);
    Num("gauge", j.gauge).Num("left_margin", j.left_margin).Str("output", j.output);
    Str("machine_file", j.machine_file).Str("machine_name", j.machine_name).Num("rails", j.rails);
    Num("carrier_width", j.carrier_width).Num("carrier_width_fed", j.carrier_width_fed);
    Num("feed_offset", j.feed_offset).Num("letter_order", j.letter_order);
    Num("tz", j.tz).Num("tz_u", j.tz_u).Num("tz_n", j.tz_n).Num("wa", j.wa);
    Str("program_name", j.program_name).Num("message_context", j.message_context);
    Num("first_output_row", j.first_output_row).Num("last_output_row", j.last_output_row);
    Num("needle_dev_reduce", j.needle_dev_reduce).Num("bar_zone_shown", j.bar_zone_shown);
  }

  // The header line is followed by four continuation lines, each opened by Line(" "), so each
  // starts with two blanks, as in "  front=...".
  void RowHeader(const Row& r) {
    Line("row");
    Num("line", r.line).Str("direction", std::string(1, r.direction)).Num("racking", r.racking);
    Num("front_offset", r.front_offset).Num("move_distance", r.move_distance).Num("reserved", r.reserved);
    if (r.racking_after) {
      Num("racking_after", *r.racking_after);
    } else {
      // Key returns *this, so the literal none goes straight after "racking_after=".
      Key("racking_after").out += "none";
    }
    Num("flag", r.flag).Num("speed", r.speed).Str("takedown", r.takedown).Num("comb", r.comb);
    static const char* const kDensity[4] = {"density_front1", "density_front2", "density_back1",
                                            "density_back2"};
    for (int k = 0; k < 4; ++k) {
      Num(kDensity[k], r.densities[k].value);
      Str((std::string(kDensity[k]) + "_name").c_str(), r.densities[k].name);
    }
    Str("clamps", std::string(r.clamps, 4)).Num("clamp_delay", r.clamp_delay);
    Num("cutter_sides", r.cutter_sides).Num("cutter_extra", r.cutter_extra).Num("cutter_delay", r.cutter_delay);
    Num("highlight", r.highlight).Str("comment", r.comment).Num("exclude", r.exclude).Num("counted", r.counted);
    Num("racking_change", r.racking_change);
    Line(" ");
    Codes("front", r.front);
    Line(" ");
    Codes("back", r.back);
    Line(" ");
    Values("front_densities", r.front_densities);
    Line(" ");
    Values("back_densities", r.back_densities);
  }

  // Each action gets a line of its own, starting with a blank and its keyword.
  void Action(const RowAction& action) {
    if (const auto* c = std::get_if<CarrierStroke>(&action)) {
      Line(" carrier");
      Num("line", c->line).Str("id", c->id).Num("rail", c->rail).Num("attribute", c->attribute);
      Num("slot", c->slot).Num("from", c->from).Num("to", c->to);
      Num("flag0", c->flags[0]).Num("flag1", c->flags[1]).Num("flag2", c->flags[2]);
      Num("start_type", c->start_type).Num("end_type", c->end_type);
    } else if (const auto* t = std::get_if<CollisionTest>(&action)) {
      Line(" crash");
      Num("line", t->line).Num("pairs", t->needle_pairs).Num("distance", t->min_distance);
      Num("tolerance", t->tolerance);
    } else if (const auto* e = std::get_if<EndPositionChange>(&action)) {
      Line(" endpos");
      Num("line", e->line).Str("stroke", e->stroke).Num("right_end", e->right_end).Num("position", e->position);
    }
  }

  // Events are written in program order, and each row is followed by its actions.
  void Event(const host::Event& event) {
    if (const auto* r = std::get_if<Row>(&event)) {
      RowHeader(*r);
      for (const RowAction& a : r->actions) Action(a);
    } else if (const auto* b = std::get_if<RepeatBegin>(&event)) {
      Line("repeat");
      Num("line", b->line).Num("number", b->number).Num("count", b->count).Str("comment", b->comment);
    } else if (const auto* e = std::get_if<RepeatEnd>(&event)) {
      Line("endrepeat");
      Num("line", e->line);
    } else if (const auto* s = std::get_if<NeedleSection>(&event)) {
      Line("section");
      Num("line", s->line).Num("needles", s->needles).Num("first", s->first).Num("second", s->second);
      Str("text", s->text);
    } else if (const auto* bar = std::get_if<BarCommand>(&event)) {
      Line("bar");
      Num("line", bar->line).Num("show", bar->show).Num("row", bar->row);
    }
  }
};

}  // namespace

// Ends with "rows count=N" and a final newline; two rows pushed by CloseRow give "rows count=2".
std::string DumpProgram(const Program& program) {
  Dump d;
  d.Job(program.job);
  for (const Event& e : program.events) d.Event(e);
  d.Line("rows");
  d.Num("count", program.row_count);
  d.out += '\n';
  return d.out;
}

}  // namespace host
