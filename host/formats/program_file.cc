/*
 * Reads a knitting program text into a Program, and writes a Program back out as a text dump with
 * one line per item. Parser::Run splits the text into lines and strips each line's comment and
 * blanks. It then sends the line either to BlockField, as a "name = value" field of the open job
 * header, defaults or row, or to Statement, which dispatches through the kKeywords table. The open
 * block, the defaults row, the open repeat and the set of stroke ids carry over from line to line,
 * so lines are fed in order and Finish closes whatever is still open. Code and density strings are
 * laid out by RowLayout in fixed scratch buffers and then copied into the row. The first fault
 * stops the parse and comes back as the ParseError.
 */
#include "formats/program_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string_view>

namespace host {

namespace {

// A piece of a line, viewed in the program text, with the 1-based column of its first character.
struct Text {
  // A view into the program text, not a copy. It stays valid only while the text given to
  // Parser::Run lives; the names kept in block_fields_given_ and the words of a statement line are
  // views of the same kind.
  std::string_view s;
  int column = 1;
};

// Wraps s in single quotes for messages and escapes nothing inside it.
std::string Quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '\'';
  q += s;
  q += '\'';
  return q;
}

// What a value is called in messages: its field's name and, for some, what the field takes.
struct Label {
  // Not explicit: a plain name is the usual label.
  Label(const char* name) : name(name) {}
  Label(std::string_view name) : name(name) {}
  // With a note, the note is printed right after the name inside the same quotes: Label("comb", "
  // (none, now ...)") prints as 'comb (none, now ...)'.
  Label(std::string_view name, std::string_view note) : name(name), note(note) {}
  std::string Quoted() const { return "'" + std::string(name) + std::string(note) + "'"; }
  std::string_view name;
  std::string_view note;
};

// The range part of a message: Range(1, 2000) gives " from 1 to 2000".
std::string Range(int64_t min, int64_t max) { return " from " + std::to_string(min) + " to " + std::to_string(max); }

// A name or word against a literal; the fixed length lets the compiler compare in line.
template <size_t N>
bool Is(std::string_view s, const char (&word)[N]) {
  // N counts the literal's terminating null, so Is(s, "row") compares exactly three bytes and is
  // false for "rows" or "ro".
  return s.size() == N - 1 && std::memcmp(s.data(), word, N - 1) == 0;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_';
}
// Gives -1 for any other character; ReadText takes a \x escape only when both following characters
// give a value of 0 or more.
constexpr int HexDigit(char c) {
  return IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// The selection code of every character of a code string; -1 for a character that is none.
constexpr std::array<int16_t, 256> MakeCodeTable() {
  // Each of the characters M m F f G g S s C - H h maps to its own byte value, T and R to the
  // transfer and receive codes, and '.' to 0. Every other byte maps to -1.
  std::array<int16_t, 256> t{};
  for (int16_t& x : t) x = -1;
  for (const char c : std::string_view("MmFfGgSsC-Hh")) t[static_cast<unsigned char>(c)] = static_cast<unsigned char>(c);
  t['T'] = kTransferCode;
  t['R'] = kReceiveCode;
  t['.'] = 0;
  return t;
}
// Built at compile time. Callers cast each character to unsigned char first, so bytes above 127
// index the upper half of the table, where every entry is -1.
constexpr std::array<int16_t, 256> kCodeOf = MakeCodeTable();

// A fault of a value string that is reported only when the string, or the group it stands
// in, has been read to its end: a misspelling further on is reported first.
enum class Held { kNone, kSecondFill, kPastLastNeedle, kFillInGroup, kGroupTooLong };
struct HeldFault {
  Held kind = Held::kNone;
  // The 1-based column the message will point at; a kind of kNone means nothing is held.
  int column = 0;
};

// The values of one code or density string, laid out for a row as its items come: each item
// where it stands, the fill's unit once; the fill is widened to the room the others leave when
// the string ends. From the first held fault on nothing more is laid out, as the string will
// be refused.
// Invariant while the string can still be taken: size <= needles + kMaxNeedles (the items
// other than the fill, at most `needles` values, and one fill unit of at most kMaxNeedles), the
// capacity of the buffer; running out of it means that the string is refused anyway.
template <typename T>
struct RowLayout {
  // Twice the largest needle count. Needles are read as 1 to kMaxNeedles, so the per-row capacity,
  // needles + kMaxNeedles, never exceeds this.
  static constexpr size_t kCapacity = 2 * kMaxNeedles;

  // The parser's scratch buffer, not owned. Each ReadCodes or ReadDensities call starts a new
  // layout at size 0, so one buffer serves every string.
  T* values;  // kCapacity values
  size_t size = 0;
  const size_t capacity;
  // The job's needle count: the exact number of values the row receives from LayOut.
  const int64_t needles;
  // Summed as length times count, so it can pass needles long before the buffer fills; passing
  // needles is the kPastLastNeedle fault.
  int64_t fixed = 0;  // values of the items other than the fill
  bool has_fill = false;
  // Where the fill's single unit sits in the buffer and how many values it has; LayOut widens it
  // in place.
  size_t fill_start = 0;
  size_t fill_length = 0;
  HeldFault held;
  // Cleared by the first held fault, or when a write would pass capacity. After that, Push, Repeat
  // and Took write nothing, but fixed and the group lengths are still counted, so later faults are
  // still found.
  bool laying_out = true;

  RowLayout(T* buffer, int64_t row_needles)
      : values(buffer), capacity(static_cast<size_t>(row_needles) + kMaxNeedles), needles(row_needles) {}

  void Hold(Held kind, int column) {
    // Only the first held fault is kept, so the message points at the earliest one once the string
    // has been read to its end.
    if (held.kind == Held::kNone) held = HeldFault{kind, column};
    laying_out = false;
  }

  void Push(T value) {
    if (!laying_out) return;
    // No error is raised here; the string then ends with a held fault or with a value count that
    // LayOutRow refuses.
    if (size == capacity) {
      laying_out = false;
      return;
    }
    values[size++] = value;
  }

  // The unit of `length` values at values[start..size) is repeated until it stands `count`
  // times.
  void Repeat(size_t start, int64_t length, int64_t count) {
    // A count of 1 leaves the single copy that is already written in place.
    if (!laying_out || count == 1) return;
    // The length is at most kMaxNeedles, and the count at most 99999 (ReadCount) or kMaxNeedles
    // (ReadDensities), so the product fits easily.
    const size_t total = static_cast<size_t>(length * count);
    if (start + total > capacity) {
      laying_out = false;
      return;
    }
    T* unit = values + start;
    // Each pass doubles the written part. For a unit of 2 and a count of 5 (total 10), the passes
    // copy 2, 4 and then the remaining 2 values. Source and destination never overlap, because n
    // never exceeds done.
    for (size_t done = static_cast<size_t>(length); done < total;) {
      const size_t n = std::min(done, total - done);
      std::copy_n(unit, n, unit + done);
      done += n;
    }
    size = start + total;
  }

  // An item outside any group: `length` values at values[start..], `count` times, or the fill.
  void Item(size_t start, int64_t length, int64_t count, bool fill, int column) {
    if (fill) {
      // The first fill's place is kept; a later fill is held as kSecondFill at its own column.
      if (has_fill) return Hold(Held::kSecondFill, column);
      has_fill = true;
      fill_start = start;
      // The fill's unit stays in the buffer once and does not count toward fixed, since its width
      // is whatever room the other items leave.
      fill_length = static_cast<size_t>(length);
      return;
    }
    fixed += length * count;
    // Example: with 6 needles and 4 values already fixed, 'M*3' makes fixed 7, so it is held at
    // the column of that M and nothing is repeated.
    if (fixed > needles) return Hold(Held::kPastLastNeedle, column);
    Repeat(start, length, count);
  }

  // `n` items of one value each outside any group, the first at `column`, the values written
  // at values[size..] as far as they fit.
  void Run(size_t n, size_t written, int column) {
    // The column points at the first code beyond the last needle: with 4 needles, fixed 1 and a
    // run of 5 codes at column 10, the fault is at column 13. The fixed <= needles test reports
    // only the run that first crosses the end.
    if (fixed + static_cast<int64_t>(n) > needles && fixed <= needles) {
      Hold(Held::kPastLastNeedle, column + static_cast<int>(needles - fixed));
    }
    fixed += static_cast<int64_t>(n);
    Took(n, written);
  }

  // `n` values written at values[size..] (`written` of them: as far as they fit).
  void Took(size_t n, size_t written) {
    // CodeRun may have stopped writing at capacity. In that case size is not advanced and nothing
    // more is laid out.
    if (written < n) laying_out = false;
    if (laying_out) size += n;
  }

  // The fill is widened in the buffer, where the items after it move to the row's end; then
  // the row is copied out in one piece.
  // REQUIRES: no held fault, and fixed == needles or a fill.
  void LayOut(std::vector<T>* out) {
    assert(laying_out);
    if (has_fill) {
      // The width of the fill: the needles minus the values of all the other items.
      const size_t room = static_cast<size_t>(needles - fixed);
      const size_t fill_end = fill_start + fill_length;
      // Moves the items written after the fill to their final place at the row's end. memmove is
      // used because the ranges overlap, to the right when the room is wider than the unit and to
      // the left when it is narrower.
      std::memmove(values + fill_start + room, values + fill_end, (size - fill_end) * sizeof(T));
      T* unit = values + fill_start;
      // Repeats the unit until it covers the room, cutting the last copy short: a unit 'Mf' with a
      // room of 3 gives 'MfM'. If the room is narrower than the unit, only the unit's first values
      // stay; with a room of 0 the fill vanishes.
      for (size_t done = std::min(fill_length, room); done < room;) {
        const size_t n = std::min(done, room - done);
        std::copy_n(unit, n, unit + done);
        done += n;
      }
    }
    // Copies exactly needles values: the items before the fill, the widened fill and the moved
    // items add up to needles, whatever lies beyond them in the buffer.
    out->assign(values, values + needles);
  }
};

// A parenthesised group of a code string while it is read.
struct CodeGroup {
  // The layout's size when the '(' was read. The group's values are laid out from here, and
  // CloseGroup hands this start on to the enclosing item.
  size_t start;    // where its values begin in the layout
  int column;      // of its '('
  // Counted even after laying out stops, so an overlong group is still found. It is checked
  // against kMaxNeedles, not against the row's needles.
  int64_t length;  // values of the items read so far
  // If this is still true at the ')', the group was '()', which CloseGroup refuses.
  bool empty;
  HeldFault held;  // reported at its ')'
};

// `n` codes without counts inside `group`, the first at `column`.
void GroupRun(CodeGroup* group, size_t n, size_t written, int column, RowLayout<uint8_t>* layout) {
  group->empty = false;
  if (group->held.kind == Held::kNone && group->length + static_cast<int64_t>(n) > kMaxNeedles) {
    // Points at the code that takes the group past kMaxNeedles values: with a length of 1998 and a
    // run at column 20, the fault is at column 22.
    group->held = HeldFault{Held::kGroupTooLong, column + static_cast<int>(kMaxNeedles - group->length)};
    layout->laying_out = false;
  }
  group->length += static_cast<int64_t>(n);
  layout->Took(n, written);
}

// The codes from s[i] on that carry no count (a run ends before a code followed by '*'), written
// into the free room of `layout` as far as it reaches; `written` tells how many went there.
size_t CodeRun(std::string_view s, size_t i, const RowLayout<uint8_t>& layout, size_t* written) {
  // Writes straight into the layout's free room; room_end below keeps the writes inside capacity.
  uint8_t* room = layout.values + layout.size;
  // When laying out has stopped, room_end equals i, so nothing is written but the run is still
  // measured below.
  const size_t room_end = layout.laying_out ? std::min(s.size(), i + (layout.capacity - layout.size)) : i;
  size_t end = i;
  for (; end < room_end; ++end) {
    const int16_t code = kCodeOf[static_cast<unsigned char>(s[end])];
    if (code < 0) break;
    room[end - i] = static_cast<uint8_t>(code);
  }
  const size_t in_room = end - i;
  // The run reached the end of the free room, so the rest of the run is only counted, not written.
  if (end == room_end) {
    while (end < s.size() && kCodeOf[static_cast<unsigned char>(s[end])] >= 0) ++end;
  }
  // The run's last code is left to the caller when a count follows it. In "Mf.*" the run is "Mf",
  // and '.' is read alone as an item with its count. A single code followed by '*' thus gives a
  // run of 0.
  if (end < s.size() && s[end] == '*') --end;
  *written = std::min(in_room, end - i);
  return end - i;
}

// The groups open at a point of a code string, innermost last.
struct GroupStack {
  CodeGroup groups[kMaxGroupDepth];
  int depth = 0;
  // Only called with depth > 0: ReadCodes checks stack.depth before it reaches here.
  CodeGroup& Innermost() { return groups[depth - 1]; }
};

// A code or a closed group: its values at values[start..start + length) of the layout.
struct CodeItem {
  size_t start;
  int64_t length;
  int column;
};

// An item of `count` values inside `group` (`fill`: a fill, which no group may hold).
void GroupItem(CodeGroup* group, const CodeItem& item, int64_t count, bool fill, RowLayout<uint8_t>* layout) {
  group->empty = false;
  // Once a group holds a fault, its later items only mark it as non-empty; the fault is reported
  // when its ')' is read.
  if (group->held.kind != Held::kNone) return;
  if (fill) {
    group->held = HeldFault{Held::kFillInGroup, item.column};
    layout->laying_out = false;
    return;
  }
  // A closed inner group counts its whole length times its count: in '((Mf)*3)*2' the outer group
  // gets length 6, and the row gets 12 values.
  group->length += item.length * count;
  if (group->length > kMaxNeedles) {
    group->held = HeldFault{Held::kGroupTooLong, item.column};
    layout->laying_out = false;
    return;
  }
  // The length was checked against kMaxNeedles before Repeat runs, so an overlong group does not
  // fill the buffer.
  layout->Repeat(item.start, item.length, count);
}

// Carries one parse's state from line to line: the open block, the defaults, the open repeat, the
// stroke ids, and line_ as the current 1-based line used in every message.
class Parser {
 public:
  explicit Parser(const std::string& file) : file_(file) {
    // Scratch buffers allocated once for the parse and reused by every code and density string.
    code_buffer_ = std::make_unique<uint8_t[]>(RowLayout<uint8_t>::kCapacity);
    density_buffer_ = std::make_unique<int16_t[]>(RowLayout<int16_t>::kCapacity);
  }

  std::variant<Program, ParseError> Run(std::string_view text);

 private:
  enum class Block { kNone, kJob, kRow, kDefaults };
  struct Pair {
    Text name;
    Text value;
  };
  using StatementMethod = bool (Parser::*)(const Text& keyword);
  struct Keyword {
    std::string_view name;
    StatementMethod method;
    bool row_action;  // belongs to the open row
  };
  static const Keyword kKeywords[];

  // The first fault is kept; each step returns false from then on.
  bool Fail(int column, std::string message) {
    // Every later fault is dropped, so the message names the first one. Callers return false at
    // once, and Lines stops before the next line.
    if (!failed_) error_ = ParseError{file_, line_, column, std::move(message)};
    failed_ = true;
    return false;
  }
  bool FailAtLine(int line, int column, std::string message) {
    // Overwrites line_ for faults that are found at the end but belong to an earlier line, such as
    // the line of the job header.
    line_ = line;
    return Fail(column, std::move(message));
  }

  // Lines.
  void ReserveEvents(std::string_view text);
  void Lines(std::string_view text);
  bool Line(std::string_view raw);
  bool StripComment(std::string_view raw, Text* out);
  bool SplitWords(const Text& rest);

  // Statements.
  bool Statement(const Text& keyword, const Text& rest);
  bool CloseJobHeader();
  void CloseBlock();
  bool NoWordsAfter(const Text& keyword);
  bool InlineFields();
  template <typename TakeField>
  bool EachPair(TakeField take);
  bool JobStatement(const Text& keyword);
  bool DefaultsStatement(const Text& keyword);
  bool RowStatement(const Text& keyword);
  bool CarrierStatement(const Text& keyword);
  bool CrashStatement(const Text& keyword);
  bool EndposStatement(const Text& keyword);
  bool RepeatStatement(const Text& keyword);
  bool EndrepeatStatement(const Text& keyword);
  bool SectionStatement(const Text& keyword);
  bool BarStatement(const Text& keyword);
  bool Finish();

  // Fields of the job header, the defaults and rows (one per block), and of the statements
  // whose fields stand on their line.
  bool BlockField(const Text& name, const Text& value);
  bool JobField(const Text& name, const Text& value);
  bool RowField(Row* row, const Text& name, const Text& value);
  bool CarrierField(const Text& name, const Text& value, CarrierStroke* stroke, bool* from, bool* to);
  bool EndposField(const Text& name, const Text& value, EndPositionChange* change, int* ends);

  // Values, one reader per kind; `what` names the field in messages.
  bool ReadWholeNumber(const Text& v, Label what, int64_t min, int64_t max, int64_t* out);
  template <typename T>
  bool ReadNumber(const Text& v, Label what, T* out) {
    // The value is bounded by T's own range: int8_t takes -128 to 127, and uint16_t takes 0 to
    // 65535.
    int64_t x = 0;
    if (!ReadWholeNumber(v, what, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &x)) return false;
    *out = static_cast<T>(x);
    return true;
  }
  bool ReadSwitch(const Text& v, Label what, bool* out);
  bool ReadText(const Text& v, Label what, std::string* out);
  bool ReadCodes(const Text& v, std::string_view what, std::vector<uint8_t>* out);
  bool CloseGroup(GroupStack* stack, int column, std::string_view what, CodeItem* item);
  bool ReadCount(const Text& v, size_t* at, int64_t* count, bool* fill);
  bool ReadDensities(const Text& v, std::string_view what, std::vector<int16_t>* out);
  template <typename T>
  bool LayOutRow(RowLayout<T>& layout, const Text& v, std::string_view what, std::vector<T>* out);
  bool ReadDensitySetting(const Text& v, std::string_view what, DensitySetting* out);
  bool ReadComb(const Text& v, uint8_t* out);
  bool ReadClamps(const Text& v, char* out);
  bool ReadCutter(const Text& v, uint8_t* out);
  bool ReadRackingChange(const Text& v, uint16_t* out);
  bool ReadRackingBed(const Text& v, uint8_t* out);
  bool ReadBarZone(const Text& v, bool* out);
  bool ReadOutput(const Text& v, std::string* out);
  bool ReadSlot(const Text& v, uint8_t* out);
  bool ReadStrokeTypes(const Text& name, const Text& v, CarrierStroke* stroke);

  std::string HeldMessage(HeldFault held, std::string_view what) const;
  bool ReportHeld(HeldFault held, std::string_view what) { return Fail(held.column, HeldMessage(held, what)); }

  std::string file_;
  int line_ = 0;
  bool failed_ = false;
  ParseError error_;

  Program program_;
  bool job_seen_ = false;
  int job_line_ = 0;
  bool row_seen_ = false;
  Block block_ = Block::kNone;
  std::vector<std::string_view> block_fields_given_;  // of the open job header, defaults or row
  Row row_;
  Row defaults_;  // the starting values of every row
  // Set by a crash line of the open row; carrier lines after it are refused, so the collision test
  // follows all of the row's strokes.
  bool row_has_crash_ = false;
  // A copy of the open repeat, kept for its line in messages after the repeat has gone into
  // events.
  RepeatBegin open_repeat_;
  bool repeat_open_ = false;
  // Ids of every carrier stroke so far, across all rows. An id must be unique in the whole file,
  // and endpos may name a stroke of an earlier row or one given earlier in the same row.
  std::set<std::string, std::less<>> stroke_ids_;
  // Where 'output' was given, for the extension message of Finish.
  int output_line_ = 0;
  int output_column_ = 0;

  // The words and name=value pairs of the current statement line.
  std::vector<Text> words_;
  // Reused for every statement line; the Text views point into the program text.
  std::vector<Pair> pairs_;
  // Value strings are laid out here before they go into the row, which is sized once.
  std::unique_ptr<uint8_t[]> code_buffer_;
  std::unique_ptr<int16_t[]> density_buffer_;
};

// Statement looks names up here. The job entry is recognised by its method, and row_action entries
// need an open row and no plain words.
const Parser::Keyword Parser::kKeywords[] = {
    {"job", &Parser::JobStatement, false},
    {"defaults", &Parser::DefaultsStatement, false},
    {"row", &Parser::RowStatement, false},
    {"carrier", &Parser::CarrierStatement, true},
    {"crash", &Parser::CrashStatement, true},
    {"endpos", &Parser::EndposStatement, true},
    {"repeat", &Parser::RepeatStatement, false},
    {"endrepeat", &Parser::EndrepeatStatement, false},
    {"section", &Parser::SectionStatement, false},
    {"bar", &Parser::BarStatement, false},
};

// ---- lines --------------------------------------------------------------------------------

void Parser::Lines(std::string_view text) {
  size_t start = 0;
  // start can equal text.size() after a final '\n', so a file ending in a newline gives one more
  // empty line, and an empty text gives one empty line.
  while (start <= text.size() && !failed_) {
    const void* newline = std::memchr(text.data() + start, '\n', text.size() - start);
    const size_t end = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - text.data())
                                          : text.size();
    std::string_view raw = text.substr(start, end - start);
    // A line ending in "\r\n" loses the '\r', so the line reads the same and its columns match.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // line_ counts every line from 1, blank or not.
    ++line_;
    Line(raw);
    start = end + 1;
  }
}

// The first of the characters that StripComment has to look at: '#', '"' or a tab. Byte by
// byte in short lines, where a call of memchr would cost more.
size_t FirstMark(std::string_view s, size_t from) {
  if (from >= s.size()) return s.size();
  if (s.size() - from < 64) {
    while (from < s.size() && s[from] != '#' && s[from] != '"' && s[from] != '\t') ++from;
    return from;
  }
  // From 64 bytes on, three memchr scans are used; each later scan searches only up to the first
  // mark found so far.
  size_t first = s.size();
  for (const char mark : {'#', '"', '\t'}) {
    if (const void* p = std::memchr(s.data() + from, mark, first - from)) {
      first = static_cast<size_t>(static_cast<const char*>(p) - s.data());
    }
  }
  return first;
}

// The line without its comment and the blanks around it; a tab or an open quote is refused.
bool Parser::StripComment(std::string_view raw, Text* out) {
  size_t end = raw.size();
  // Only marks outside quoted text are looked at. After a '"' the loop skips to its closing quote,
  // so a '#' or a tab inside a text stays part of the line.
  for (size_t i = FirstMark(raw, 0); i < raw.size(); i = FirstMark(raw, i)) {
    if (raw[i] == '#') {
      end = i;
      break;
    }
    if (raw[i] == '\t') {
      // Tabs would make the reported columns ambiguous.
      return Fail(static_cast<int>(i) + 1, "a tab character; use blanks");
    }
    for (++i; i < raw.size() && raw[i] != '"'; ++i) {
      // A backslash skips the next character, so an escaped quote does not end the text.
      if (raw[i] == '\\') ++i;
    }
    // The column just past the line's end marks where the closing quote is missing.
    if (i >= raw.size()) return Fail(static_cast<int>(raw.size()) + 1, "expected '\"' to close the text");
    ++i;
  }
  size_t begin = 0;
  while (begin < end && raw[begin] == ' ') ++begin;
  while (end > begin && raw[end - 1] == ' ') --end;
  *out = Text{raw.substr(begin, end - begin), static_cast<int>(begin) + 1};
  return true;
}

bool Parser::Line(std::string_view raw) {
  Text line;
  if (!StripComment(raw, &line)) return false;
  const std::string_view s = line.s;
  // Blank and comment-only lines end here without touching any block.
  if (s.empty()) return true;
  size_t i = 0;
  while (i < s.size() && IsNameChar(s[i])) ++i;
  // The line must start with a name character; '= 5', for example, fails at its first column.
  if (i == 0) return Fail(line.column, "expected a statement or a field name, found " + Quoted(s.substr(0, 1)));
  const Text name{s.substr(0, i), line.column};
  size_t j = i;
  while (j < s.size() && s[j] == ' ') ++j;
  // A name followed, after optional blanks, by '=' is a field of the open block; otherwise the
  // name is a statement keyword.
  if (j < s.size() && s[j] == '=') {
    ++j;
    while (j < s.size() && s[j] == ' ') ++j;
    if (j == s.size()) return Fail(line.column + static_cast<int>(j), "expected a value after '='");
    // The value is the whole rest of the line, blanks included, unlike the one-token values of
    // pairs on a statement line.
    return BlockField(name, Text{s.substr(j), line.column + static_cast<int>(j)});
  }
  // A name glued to something else, as in 'row>', is refused at the character after the name.
  if (i < s.size() && s[i] != ' ') {
    return Fail(line.column + static_cast<int>(i), "expected a blank or '=' after " + Quoted(name.s));
  }
  return Statement(name, Text{s.substr(j), line.column + static_cast<int>(j)});
}

// Splits the rest of a statement line into plain words and name=value pairs; a value is a
// quoted text or a run of non-blank characters.
bool Parser::SplitWords(const Text& rest) {
  words_.clear();
  pairs_.clear();
  const std::string_view s = rest.s;
  const auto column = [&](size_t i) { return rest.column + static_cast<int>(i); };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < s.size() && IsNameChar(s[i])) ++i;
    // A token is a pair only if a name is directly followed by '='. Anything else, such as '>' or
    // 'show', becomes a plain word that runs up to the next blank.
    if (i == start || i == s.size() || s[i] != '=') {
      i = start;
      while (i < s.size() && s[i] != ' ') ++i;
      words_.push_back(Text{s.substr(start, i - start), column(start)});
      continue;
    }
    const Text name{s.substr(start, i - start), column(start)};
    const size_t value = ++i;
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') i += (s[i] == '\\') ? 2 : 1;
      if (i >= s.size()) return Fail(column(s.size()), "expected '\"' to close the text");
      ++i;
    } else {
      while (i < s.size() && s[i] != ' ') ++i;
    }
    if (i == value) return Fail(column(value), "expected a value after '='");
    // Anything glued after a closing quote, as in text="a"b, is refused at the b.
    if (i < s.size() && s[i] != ' ') return Fail(column(i), "expected a blank after the value of " + Quoted(name.s));
    pairs_.push_back(Pair{name, Text{s.substr(value, i - value), column(value)}});
  }
  return true;
}

// ---- statements ---------------------------------------------------------------------------

bool Parser::Statement(const Text& keyword, const Text& rest) {
  // The line is split before the keyword is looked up, so an unclosed quote is reported even on a
  // line with an unknown keyword.
  if (!SplitWords(rest)) return false;
  const Keyword* k = nullptr;
  for (const Keyword& candidate : kKeywords) {
    if (candidate.name == keyword.s) k = &candidate;
  }
  // 'job' is handled before the job-first check so that it can open the file; JobStatement itself
  // refuses a second header.
  if (k != nullptr && k->method == &Parser::JobStatement) return JobStatement(keyword);
  if (!job_seen_) return Fail(keyword.column, "expected the job header ('job') first");
  // Any statement after the job header closes it, and that is where a missing 'needles' is
  // reported, at the job line.
  if (block_ == Block::kJob && !CloseJobHeader()) return false;
  // A row action leaves the row open for more actions; any other statement first ends the open
  // block, which puts a finished row into events.
  if (k != nullptr && k->row_action) {
    if (block_ != Block::kRow) {
      return Fail(keyword.column, Quoted(keyword.s) + " belongs to a row; start one with 'row >' or 'row <'");
    }
    if (!NoWordsAfter(keyword)) return false;
  } else {
    CloseBlock();
  }
  if (k == nullptr) {
    return Fail(keyword.column,
                "expected a statement (defaults, row, carrier, crash, endpos, repeat, endrepeat, section, bar), "
                "found " + Quoted(keyword.s));
  }
  return (this->*(k->method))(keyword);
}

bool Parser::CloseJobHeader() {
  // Reported at column 1 of the job header's line, since no column names a field that is absent.
  if (program_.job.needles == 0) return FailAtLine(job_line_, 1, "the job header lacks 'needles'");
  block_ = Block::kNone;
  return true;
}

// Ends the open job header, defaults or row; a row goes into the program.
void Parser::CloseBlock() {
  if (block_ == Block::kRow) {
    const size_t needles = program_.job.needles;
    // A side without codes of its own takes the defaults' codes, or all 0 if the defaults give
    // none: with 4 needles and no front anywhere, front becomes four 0 codes.
    for (auto [codes, defaults] : {std::pair{&row_.front, &defaults_.front}, std::pair{&row_.back, &defaults_.back}}) {
      if (!codes->empty()) continue;
      if (defaults->empty()) {
        codes->assign(needles, 0);
      } else {
        *codes = *defaults;
      }
    }
    // An unset racking_after means the row keeps its racking.
    if (!row_.racking_after) row_.racking_after = row_.racking;
    program_.events.emplace_back(std::move(row_));
    ++program_.row_count;
    // Resets the row so that the moved-from object is not used again.
    row_ = Row{};
  }
  block_ = Block::kNone;
  block_fields_given_.clear();
}

bool Parser::NoWordsAfter(const Text& keyword) {
  return words_.empty() || Fail(words_[0].column, "unexpected " + Quoted(words_[0].s) + " after " + Quoted(keyword.s));
}

// The fields written on the line of `job`, `defaults` or `row`.
bool Parser::InlineFields() {
  for (const Pair& p : pairs_) {
    if (!BlockField(p.name, p.value)) return false;
  }
  return true;
}

// The fields of a row action, repeat or section, in order; each name may be given once.
template <typename TakeField>
bool Parser::EachPair(TakeField take) {
  for (size_t k = 0; k < pairs_.size(); ++k) {
    const Pair& p = pairs_[k];
    for (size_t before = 0; before < k; ++before) {
      if (pairs_[before].name.s == p.name.s) return Fail(p.name.column, Quoted(p.name.s) + " is given twice");
    }
    if (!take(p.name, p.value)) return false;
  }
  return true;
}

bool Parser::JobStatement(const Text& keyword) {
  if (job_seen_) return Fail(keyword.column, "a second job header; a file holds one job");
  // The job header must come before every event and block; only blank and comment lines may stand
  // before it.
  if (!program_.events.empty() || block_ != Block::kNone) return Fail(keyword.column, "the job header comes first");
  job_seen_ = true;
  job_line_ = line_;
  block_ = Block::kJob;
  block_fields_given_.clear();
  return NoWordsAfter(keyword) && InlineFields();
}

bool Parser::DefaultsStatement(const Text& keyword) {
  if (!NoWordsAfter(keyword)) return false;
  // Each defaults block starts from Row{}, so it replaces all earlier defaults instead of adding
  // to them.
  defaults_ = Row{};
  block_ = Block::kDefaults;
  return InlineFields();
}

bool Parser::RowStatement(const Text& keyword) {
  // With no direction given, keyword.column + 3 points right after 'row'.
  if (words_.empty() || (!Is(words_[0].s, ">") && !Is(words_[0].s, "<"))) {
    return Fail(words_.empty() ? keyword.column + 3 : words_[0].column, "expected the direction '>' or '<' after 'row'");
  }
  if (words_.size() > 1) return Fail(words_[1].column, "unexpected " + Quoted(words_[1].s) + " after the direction");
  // The row's codes come from the defaults only if it gives none of its own (CloseBlock).
  std::vector<uint8_t> front = std::move(defaults_.front);
  std::vector<uint8_t> back = std::move(defaults_.back);
  row_ = defaults_;
  defaults_.front = std::move(front);
  defaults_.back = std::move(back);
  row_.line = line_;
  row_.direction = words_[0].s[0];
  row_has_crash_ = false;
  block_ = Block::kRow;
  row_seen_ = true;
  return InlineFields();
}

bool Parser::CarrierStatement(const Text& keyword) {
  if (row_has_crash_) return Fail(keyword.column, "carrier strokes come before the collision test of the row");
  CarrierStroke stroke;
  stroke.line = line_;
  bool from = false;
  bool to = false;
  if (!EachPair([&](const Text& n, const Text& v) { return CarrierField(n, v, &stroke, &from, &to); })) return false;
  // from and to are flags set as the pairs are read, so a stroke lacking either is refused only
  // after its other fields have been checked.
  if (!from || !to) return Fail(keyword.column, "a carrier stroke needs 'from' and 'to'");
  row_.actions.emplace_back(std::move(stroke));
  return true;
}

bool Parser::CrashStatement(const Text& keyword) {
  CollisionTest test;
  test.line = line_;
  if (!EachPair([&](const Text& n, const Text& v) {
        if (Is(n.s, "pairs")) return ReadSwitch(v, n.s, &test.needle_pairs);
        if (Is(n.s, "distance")) return ReadNumber(v, n.s, &test.min_distance);
        if (Is(n.s, "tolerance")) return ReadNumber(v, n.s, &test.tolerance);
        return Fail(n.column, "unknown collision-test field " + Quoted(n.s));
      })) {
    return false;
  }
  row_has_crash_ = true;
  row_.actions.emplace_back(test);
  return true;
}

bool Parser::EndposStatement(const Text& keyword) {
  EndPositionChange change;
  change.line = line_;
  int ends = 0;
  if (!EachPair([&](const Text& n, const Text& v) { return EndposField(n, v, &change, &ends); })) return false;
  if (change.stroke.empty()) return Fail(keyword.column, "'endpos' needs 'stroke' (the id of a carrier stroke)");
  // Giving both left and right counts 2 and is refused; the same name given twice was already
  // refused by EachPair.
  if (ends != 1) return Fail(keyword.column, "'endpos' needs exactly one of 'left' and 'right'");
  row_.actions.emplace_back(std::move(change));
  return true;
}

bool Parser::RepeatStatement(const Text& keyword) {
  if (!NoWordsAfter(keyword)) return false;
  // Repeats do not nest; open_repeat_ supplies the open repeat's line for this message.
  if (repeat_open_) {
    return Fail(keyword.column,
                "a repeat inside a repeat; close the one of line " + std::to_string(open_repeat_.line) + " first");
  }
  RepeatBegin begin;
  begin.line = line_;
  bool number = false;
  if (!EachPair([&](const Text& n, const Text& v) {
        // The comma operator marks 'number' as given before its value is read.
        if (Is(n.s, "number")) return (number = true), ReadNumber(v, n.s, &begin.number);
        if (Is(n.s, "count")) return ReadNumber(v, n.s, &begin.count);
        if (Is(n.s, "comment")) return ReadText(v, n.s, &begin.comment);
        return Fail(n.column, "unknown repeat field " + Quoted(n.s));
      })) {
    return false;
  }
  // Without 'count', the repeat keeps a count of 0.
  if (!number) return Fail(keyword.column, "a repeat needs 'number'");
  repeat_open_ = true;
  open_repeat_ = begin;
  program_.events.emplace_back(std::move(begin));
  return true;
}

bool Parser::EndrepeatStatement(const Text& keyword) {
  if (!NoWordsAfter(keyword)) return false;
  if (!pairs_.empty()) return Fail(pairs_[0].name.column, "'endrepeat' takes no fields");
  if (!repeat_open_) return Fail(keyword.column, "'endrepeat' without a 'repeat'");
  repeat_open_ = false;
  program_.events.emplace_back(RepeatEnd{line_});
  return true;
}

bool Parser::SectionStatement(const Text& keyword) {
  if (!NoWordsAfter(keyword)) return false;
  NeedleSection section;
  section.line = line_;
  bool needles = false;
  if (!EachPair([&](const Text& n, const Text& v) {
        if (Is(n.s, "needles")) return (needles = true), ReadNumber(v, n.s, &section.needles);
        if (Is(n.s, "first")) return ReadNumber(v, n.s, &section.first);
        if (Is(n.s, "second")) return ReadNumber(v, n.s, &section.second);
        if (Is(n.s, "text")) return ReadText(v, n.s, &section.text);
        return Fail(n.column, "unknown section field " + Quoted(n.s));
      })) {
    return false;
  }
  if (!needles) return Fail(keyword.column, "a section needs 'needles'");
  program_.events.emplace_back(std::move(section));
  return true;
}

bool Parser::BarStatement(const Text& keyword) {
  BarCommand bar;
  bar.line = line_;
  // Three forms only: 'bar show', 'bar hide', or 'bar row=N' with N from 1 to 65535 after at least
  // one row.
  if (words_.size() == 1 && pairs_.empty() && (Is(words_[0].s, "show") || Is(words_[0].s, "hide"))) {
    bar.show = Is(words_[0].s, "show");
  } else if (words_.empty() && pairs_.size() == 1 && Is(pairs_[0].name.s, "row")) {
    if (!row_seen_) return Fail(keyword.column, "'bar row=' needs a row before it");
    int64_t row = 0;
    if (!ReadWholeNumber(pairs_[0].value, "row", 1, 65535, &row)) return false;
    bar.row = static_cast<uint16_t>(row);
  } else {
    // keyword.column + 4 points just past 'bar '.
    return Fail(keyword.column + 4, "expected 'show', 'hide' or 'row=N' after 'bar'");
  }
  program_.events.emplace_back(bar);
  return true;
}

bool Parser::Finish() {
  if (!job_seen_) return Fail(1, "expected the job header ('job'); the file has none");
  // Checked again for a file whose job header is its last block, where no later statement closed
  // it.
  if (program_.job.needles == 0) return FailAtLine(job_line_, 1, "the job header lacks 'needles'");
  // Puts the last row into events.
  CloseBlock();
  if (repeat_open_) return FailAtLine(open_repeat_.line, 1, "this repeat is not closed by 'endrepeat'");
  const std::string_view out = program_.job.output;
  if (!out.empty()) {
    // The library names its companion files by replacing the last three characters.
    const size_t slash = out.find_last_of("/\\");
    const std::string_view name = out.substr(slash == std::string_view::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    // The final path component must end in a dot and exactly three characters: 'out/RIB.IDX'
    // passes, while 'RIB.ID' and 'RIB' fail. Both slashes and backslashes separate folders.
    if (dot == std::string_view::npos || name.size() - dot != 4) {
      return FailAtLine(output_line_, output_column_,
                        "expected an output file name with a three-letter extension, such as RIB.IDX");
    }
  }
  return true;
}

// ---- fields -------------------------------------------------------------------------------

bool Parser::BlockField(const Text& name, const Text& value) {
  if (block_ == Block::kNone) {
    return Fail(name.column, "the field " + Quoted(name.s) + " stands outside a job header or row");
  }
  // Each field name may be given once per block, on the block's own line or on a line of its own;
  // the list is cleared when the block closes.
  for (const std::string_view given : block_fields_given_) {
    if (given == name.s) return Fail(name.column, Quoted(name.s) + " is given twice");
  }
  block_fields_given_.push_back(name.s);
  switch (block_) {
    case Block::kJob:
      return JobField(name, value);
    case Block::kDefaults:
      return RowField(&defaults_, name, value);
    // This is kRow, since kNone was refused above.
    default:
      return RowField(&row_, name, value);
  }
}

bool Parser::JobField(const Text& name, const Text& v) {
  JobHeader& j = program_.job;
  const std::string_view n = name.s;
  if (Is(n, "needles")) {
    int64_t needles = 0;
    // needles is read as 1 to kMaxNeedles, so every later row layout fits the scratch buffers.
    if (!ReadWholeNumber(v, n, 1, kMaxNeedles, &needles)) return false;
    j.needles = static_cast<uint16_t>(needles);
    return true;
  }
  if (Is(n, "racking_bed")) return ReadRackingBed(v, &j.racking_bed);
  if (Is(n, "bar_zone")) return ReadBarZone(v, &j.bar_zone_shown);
  if (Is(n, "output")) return ReadOutput(v, &j.output);
  if (Is(n, "machine_file")) {
    // The position is recorded before the text is read, for the header's path fields.
    j.machine_file_line = line_;
    j.machine_file_column = v.column;
    return ReadText(v, n, &j.machine_file);
  }
  if (Is(n, "gauge")) return ReadNumber(v, n, &j.gauge);
  if (Is(n, "message_context")) return ReadNumber(v, n, &j.message_context);
  // Member-pointer tables map the remaining names to fields of one kind each; a name matches at
  // most one entry.
  static constexpr std::pair<std::string_view, uint16_t JobHeader::*> kNumbers[] = {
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
  static constexpr std::pair<std::string_view, std::string JobHeader::*> kTexts[] = {
      {"comb_pattern", &JobHeader::comb_pattern}, {"clamp_positions", &JobHeader::clamp_positions},
      {"stitch_codes", &JobHeader::stitch_codes}, {"machine_name", &JobHeader::machine_name},
      {"program_name", &JobHeader::program_name}};
  static constexpr std::pair<std::string_view, bool JobHeader::*> kSwitches[] = {
      {"simulation", &JobHeader::simulation},
      {"model_image", &JobHeader::model_image},
      {"read_yarn_line", &JobHeader::read_yarn_line},
      {"letter_order", &JobHeader::letter_order}};
  for (const auto& [field, member] : kNumbers) {
    if (n == field) return ReadNumber(v, n, &(j.*member));
  }
  for (const auto& [field, member] : kTexts) {
    if (n == field) return ReadText(v, n, &(j.*member));
  }
  for (const auto& [field, member] : kSwitches) {
    if (n == field) return ReadSwitch(v, n, &(j.*member));
  }
  return Fail(name.column, "unknown job field " + Quoted(n));
}

bool Parser::RowField(Row* row, const Text& name, const Text& v) {
  Row& r = *row;
  const std::string_view n = name.s;
  // The fields of a row come before its actions, so a field line after a carrier, crash or endpos
  // line is refused.
  if (!r.actions.empty()) return Fail(name.column, "the fields of a row come before its carrier strokes and tests");
  if (Is(n, "front")) return ReadCodes(v, n, &r.front);
  if (Is(n, "back")) return ReadCodes(v, n, &r.back);
  if (Is(n, "front_densities")) return ReadDensities(v, n, &r.front_densities);
  if (Is(n, "back_densities")) return ReadDensities(v, n, &r.back_densities);
  if (Is(n, "racking")) return ReadNumber(v, n, &r.racking);
  // Giving racking_after makes it independent of racking; CloseBlock copies racking into it only
  // when it is unset.
  if (Is(n, "racking_after")) return ReadNumber(v, n, &r.racking_after.emplace());
  if (Is(n, "racking_change")) return ReadRackingChange(v, &r.racking_change);
  if (Is(n, "front_offset")) return ReadNumber(v, n, &r.front_offset);
  if (Is(n, "move_distance")) return ReadNumber(v, n, &r.move_distance);
  if (Is(n, "reserved")) return ReadNumber(v, n, &r.reserved);
  if (Is(n, "flag")) return ReadNumber(v, n, &r.flag);
  if (Is(n, "speed")) return ReadNumber(v, n, &r.speed);
  if (Is(n, "takedown")) return ReadText(v, n, &r.takedown);
  if (Is(n, "comment")) return ReadText(v, n, &r.comment);
  if (Is(n, "highlight")) return ReadSwitch(v, n, &r.highlight);
  if (Is(n, "exclude")) return ReadSwitch(v, n, &r.exclude);
  if (Is(n, "counted")) return ReadSwitch(v, n, &r.counted);
  if (Is(n, "density_front1")) return ReadDensitySetting(v, n, &r.densities[0]);
  if (Is(n, "density_front2")) return ReadDensitySetting(v, n, &r.densities[1]);
  if (Is(n, "density_back1")) return ReadDensitySetting(v, n, &r.densities[2]);
  if (Is(n, "density_back2")) return ReadDensitySetting(v, n, &r.densities[3]);
  if (Is(n, "comb")) return ReadComb(v, &r.comb);
  if (Is(n, "clamps")) return ReadClamps(v, r.clamps);
  if (Is(n, "clamp_delay")) return ReadNumber(v, n, &r.clamp_delay);
  if (Is(n, "cutter")) return ReadCutter(v, &r.cutter_sides);
  if (Is(n, "cutter_delay")) return ReadNumber(v, n, &r.cutter_delay);
  if (Is(n, "cutter_extra")) return ReadNumber(v, n, &r.cutter_extra);
  return Fail(name.column, "unknown row field " + Quoted(n));
}

bool Parser::CarrierField(const Text& name, const Text& v, CarrierStroke* stroke, bool* from, bool* to) {
  const std::string_view n = name.s;
  if (Is(n, "id")) {
    if (!ReadText(v, n, &stroke->id)) return false;
    // insert's second is false for an id already used anywhere earlier in the file.
    if (!stroke_ids_.insert(stroke->id).second) {
      return Fail(v.column, "the stroke id " + Quoted(stroke->id) + " is used twice");
    }
    return true;
  }
  if (Is(n, "rail")) return ReadNumber(v, n, &stroke->rail);
  if (Is(n, "attribute")) return ReadNumber(v, n, &stroke->attribute);
  if (Is(n, "slot")) return ReadSlot(v, &stroke->slot);
  if (Is(n, "from")) return (*from = true), ReadNumber(v, n, &stroke->from);
  if (Is(n, "to")) return (*to = true), ReadNumber(v, n, &stroke->to);
  if (Is(n, "flag0")) return ReadSwitch(v, n, &stroke->flags[0]);
  if (Is(n, "flag1")) return ReadSwitch(v, n, &stroke->flags[1]);
  if (Is(n, "flag2")) return ReadSwitch(v, n, &stroke->flags[2]);
  if (Is(n, "type") || Is(n, "start_type") || Is(n, "end_type")) return ReadStrokeTypes(name, v, stroke);
  return Fail(name.column, "unknown carrier field " + Quoted(n));
}

bool Parser::EndposField(const Text& name, const Text& v, EndPositionChange* change, int* ends) {
  const std::string_view n = name.s;
  if (Is(n, "stroke")) {
    if (!ReadText(v, n, &change->stroke)) return false;
    if (stroke_ids_.find(change->stroke) == stroke_ids_.end()) {
      return Fail(v.column, "no earlier carrier stroke has the id " + Quoted(change->stroke));
    }
    return true;
  }
  if (Is(n, "right") || Is(n, "left")) {
    ++*ends;
    change->right_end = Is(n, "right");
    return ReadNumber(v, n, &change->position);
  }
  return Fail(name.column, "unknown end-position field " + Quoted(n));
}

// ---- values -------------------------------------------------------------------------------

bool Parser::ReadWholeNumber(const Text& v, Label what, int64_t min, int64_t max, int64_t* out) {
  const std::string_view s = v.s;
  size_t i = 0;
  bool negative = false;
  // A leading '+' or '-' is taken; a sign alone has no digits and is refused.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  const size_t digits = i;
  int64_t x = 0;
  // Digits past the tenth make it no number, so that the value cannot overflow.
  while (i < s.size() && IsDigit(s[i]) && x <= 1000000000) x = x * 10 + (s[i++] - '0');
  // The column is the value's start when it has no digits, otherwise the first character that is
  // not a digit: '12x' fails at its third column.
  if (i == digits || i != s.size()) {
    return Fail(v.column + static_cast<int>(i == digits ? 0 : i),
                "expected a whole number" + Range(min, max) + " for " + what.Quoted() + ", found " + Quoted(s));
  }
  if (negative) x = -x;
  // The range check comes after the sign: with a range of -128 to 127, '-128' passes and '128'
  // fails.
  if (x < min || x > max) {
    return Fail(v.column, what.Quoted() + " is " + std::string(s) + ", expected a whole number" + Range(min, max));
  }
  *out = x;
  return true;
}

bool Parser::ReadSwitch(const Text& v, Label what, bool* out) {
  // Eight exact spellings, four for each state; anything else, such as 'On', is refused.
  static constexpr std::pair<std::string_view, bool> kWords[] = {{"on", true},   {"off", false}, {"yes", true},
                                                                  {"no", false},  {"1", true},    {"0", false},
                                                                  {"true", true}, {"false", false}};
  for (const auto& [word, value] : kWords) {
    if (v.s == word) {
      *out = value;
      return true;
    }
  }
  return Fail(v.column, "expected on or off for " + what.Quoted() + ", found " + Quoted(v.s));
}

// A quoted text ("\\", "\"" and "\xHH" escapes; the bytes are kept as written, the library
// takes Windows-1252) or a single bare word.
bool Parser::ReadText(const Text& v, Label what, std::string* out) {
  const std::string_view s = v.s;
  if (s.empty() || s[0] != '"') {
    // A bare word cannot hold a blank or a quote; such a value must be written in quotes.
    if (s.find_first_of(" \"") != std::string_view::npos) {
      return Fail(v.column, "expected a text in double quotes for " + what.Quoted());
    }
    if (s.find('\0') != std::string_view::npos) return Fail(v.column, "a text cannot hold the byte 0");
    out->assign(s);
    return true;
  }
  out->clear();
  size_t i = 1;
  while (i < s.size() && s[i] != '"') {
    // Plain runs between escapes are appended in one piece.
    const size_t run = std::min(s.find_first_of("\"\\", i), s.size());
    out->append(s.substr(i, run - i));
    i = run;
    if (i >= s.size() || s[i] == '"') break;
    const int column = v.column + static_cast<int>(i);
    if (i + 1 >= s.size()) return Fail(column, "expected a character after '\\'");
    const char e = s[++i];
    if (e == '\\' || e == '"') {
      out->push_back(e);
    } else if (e == 'x' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out->push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
      i += 2;
    } else {
      return Fail(column, "expected \\\\, \\\" or \\x and two hex digits in the text of " + what.Quoted());
    }
    ++i;
  }
  // The closing quote must be the value's last character: for "ab"c, i stops at the second quote
  // and the column of c is reported.
  if (i + 1 != s.size()) {
    return Fail(v.column + static_cast<int>(i) + 1, "expected the end of the line after the text of " + what.Quoted());
  }
  // A 0 byte can only come from a \x00 escape here; bare words were checked above.
  if (out->find('\0') != std::string::npos) return Fail(v.column, "a text cannot hold the byte 0");
  return true;
}

std::string Parser::HeldMessage(HeldFault held, std::string_view what) const {
  const std::string needles = std::to_string(program_.job.needles);
  switch (held.kind) {
    case Held::kSecondFill:
      return "only one fill ('*' without a count) per line of " + Quoted(what);
    case Held::kPastLastNeedle:
      return Quoted(what) + " runs past the last needle here: the job has " + needles + " needles";
    case Held::kFillInGroup:
      return "a fill ('*' without a count) cannot stand inside parentheses";
    case Held::kGroupTooLong:
      return "the group is longer than any row";
    case Held::kNone:
      break;
  }
  return {};
}

// The end of a code or density string: the faults held back, the number of values, and the
// values into the row.
template <typename T>
bool Parser::LayOutRow(RowLayout<T>& layout, const Text& v, std::string_view what, std::vector<T>* out) {
  // Held faults are reported only now, after the whole string has been scanned for other faults.
  if (layout.held.kind != Held::kNone) return ReportHeld(layout.held, what);
  // Example: with 6 needles, 'MMff' gives 4 values and no fill, so it is refused with the hint to
  // end with a fill.
  if (!layout.has_fill && layout.fixed != layout.needles) {
    return Fail(v.column, Quoted(what) + " gives " + std::to_string(layout.fixed) + " values, the job has " +
                              std::to_string(layout.needles) + " needles (end with a fill such as '.*')");
  }
  layout.LayOut(out);
  return true;
}

// The ')' at `column` closes the innermost group, which becomes an item.
bool Parser::CloseGroup(GroupStack* stack, int column, std::string_view what, CodeItem* item) {
  if (stack->depth == 0) return Fail(column, "a ')' without its '('");
  const CodeGroup& group = stack->groups[--stack->depth];
  // A group's held fault is reported as soon as its ')' is read, before the rest of the string.
  if (group.held.kind != Held::kNone) return ReportHeld(group.held, what);
  if (group.empty) return Fail(group.column, "expected codes inside the parentheses");
  *item = CodeItem{group.start, group.length, group.column};
  return true;
}

// The count after an item at s[*at]: '*' and digits, or '*' alone for a fill; without a '*'
// the count is 1.
bool Parser::ReadCount(const Text& v, size_t* at, int64_t* count, bool* fill) {
  const std::string_view s = v.s;
  size_t i = *at;
  int64_t value = 1;
  bool is_fill = false;
  if (i < s.size() && s[i] == '*') {
    const size_t digits = ++i;
    value = 0;
    while (i < s.size() && IsDigit(s[i])) {
      // A sixth digit is refused, so a count stays at most 99999 and its product with a group
      // length fits easily.
      if (i - digits == 5) return Fail(v.column + static_cast<int>(digits), "the count is larger than any row");
      value = value * 10 + (s[i++] - '0');
    }
    // '*' without digits is a fill, with a count of 1 for its unit; '*0' is refused.
    if (i == digits) {
      is_fill = true;
      value = 1;
    } else if (value == 0) {
      return Fail(v.column + static_cast<int>(digits), "expected a count of at least 1");
    }
  }
  *at = i;
  *count = value;
  *fill = is_fill;
  return true;
}

// code := char | '(' code+ ')'; each may carry '*' and a count, or '*' alone for a fill (not
// inside a group). Groups are read with a stack of their own, not by recursion, and a group's
// length is checked before it is repeated.
bool Parser::ReadCodes(const Text& v, std::string_view what, std::vector<uint8_t>* out) {
  GroupStack stack;
  RowLayout<uint8_t> layout(code_buffer_.get(), program_.job.needles);
  bool any_item = false;
  const std::string_view s = v.s;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    const int column = v.column + static_cast<int>(i);
    if (c == '(') {
      if (stack.depth == kMaxGroupDepth) {
        return Fail(column, "the groups nest more than " + std::to_string(kMaxGroupDepth) + " deep here");
      }
      // A new group starts at the layout's current size, with length 0 and marked empty.
      stack.groups[stack.depth++] = CodeGroup{layout.size, column, 0, true, {}};
      ++i;
      continue;
    }
    CodeItem item;
    if (c == ')') {
      if (!CloseGroup(&stack, column, what, &item)) return false;
    } else {
      const int code = kCodeOf[static_cast<unsigned char>(c)];
      if (code < 0) {
        return Fail(column, "expected a selection code (M m F f G g S s C - H h T R .), found " +
                                Quoted(std::string_view(&c, 1)));
      }
      // A run of codes without counts, the bulk of a literal code string, is taken at once.
      size_t written = 0;
      // A long literal string goes through CodeRun in one step. When the next character carries a
      // count, CodeRun returns 0 and the code is taken alone below.
      const size_t run = CodeRun(s, i, layout, &written);
      if (run > 0) {
        any_item = true;
        if (stack.depth == 0) {
          layout.Run(run, written, column);
        } else {
          GroupRun(&stack.Innermost(), run, written, column, &layout);
        }
        i += run;
        continue;
      }
      // A single code is an item of length 1 written at the layout's end, so a count after it
      // repeats it in place.
      item = CodeItem{layout.size, 1, column};
      layout.Push(static_cast<uint8_t>(code));
    }
    // Steps past the code or ')' to a possible count.
    ++i;
    int64_t count = 1;
    bool fill = false;
    if (!ReadCount(v, &i, &count, &fill)) return false;
    any_item = true;
    if (stack.depth == 0) {
      layout.Item(item.start, item.length, count, fill, item.column);
    } else {
      GroupItem(&stack.Innermost(), item, count, fill, &layout);
    }
  }
  if (stack.depth > 0) return Fail(stack.Innermost().column, "expected ')' to close this '('");
  // A string of nothing but blanks gives no item.
  if (!any_item) return Fail(v.column, "expected selection codes for " + Quoted(what));
  return LayOutRow(layout, v, what, out);
}

// Numbers separated by blanks or commas, each optionally followed by '*' and a count or by a
// lone '*' (fill).
bool Parser::ReadDensities(const Text& v, std::string_view what, std::vector<int16_t>* out) {
  RowLayout<int16_t> layout(density_buffer_.get(), program_.job.needles);
  bool any_item = false;
  const std::string_view s = v.s;
  const auto column = [&](size_t i) { return v.column + static_cast<int>(i); };
  size_t i = 0;
  while (i < s.size()) {
    // Blanks and commas both separate values, so '1,2 3' gives three of them.
    if (s[i] == ' ' || s[i] == ',') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != ',' && s[i] != '*') ++i;
    int16_t value = 0;
    if (!ReadNumber(Text{s.substr(start, i - start), column(start)}, what, &value)) return false;
    const size_t at = layout.size;
    layout.Push(value);
    int64_t count = 1;
    bool fill = false;
    if (i < s.size() && s[i] == '*') {
      const size_t count_start = ++i;
      while (i < s.size() && s[i] != ' ' && s[i] != ',') ++i;
      if (count_start == i) {
        fill = true;
      } else if (!ReadWholeNumber(Text{s.substr(count_start, i - count_start), column(count_start)},
                                  Label(what, " count"), 1, kMaxNeedles, &count)) {
        return false;
      }
    }
    any_item = true;
    layout.Item(at, 1, count, fill, column(start));
  }
  if (!any_item) return Fail(v.column, "expected density values for " + Quoted(what));
  return LayOutRow(layout, v, what, out);
}

// "12" or "12 N12" or "12 \"N 12\"": the value and an optional name.
bool Parser::ReadDensitySetting(const Text& v, std::string_view what, DensitySetting* out) {
  // Without a blank the whole value is the number: "12" sets the value and leaves the name as it
  // was.
  const size_t blank = v.s.find(' ');
  if (!ReadNumber(Text{v.s.substr(0, blank), v.column}, what, &out->value)) return false;
  if (blank == std::string_view::npos) return true;
  size_t start = blank;
  while (start < v.s.size() && v.s[start] == ' ') ++start;
  return ReadText(Text{v.s.substr(start), v.column + static_cast<int>(start)}, Label(what, " name"), &out->name);
}

bool Parser::ReadComb(const Text& v, uint8_t* out) {
  if (Is(v.s, "none")) {
    *out = kNoCombRequest;
  } else if (Is(v.s, "now")) {
    *out = kCombNow;
  } else {
    int64_t strokes = 0;
    // Stroke counts run from 0 to 253, below kCombNow and kNoCombRequest.
    if (!ReadWholeNumber(v, Label("comb", " (none, now or strokes until the comb)"), 0, 253, &strokes)) return false;
    *out = static_cast<uint8_t>(strokes);
  }
  return true;
}

bool Parser::ReadClamps(const Text& v, char* out) {
  std::string s;
  if (!ReadText(v, "clamps", &s)) return false;
  if (s.size() != 4) return Fail(v.column, "expected four clamp characters (C closed, O open, . none) for 'clamps'");
  // In a quoted text the characters stand one column further on.
  const int first = v.column + (v.s[0] == '"' ? 1 : 0);
  for (int k = 0; k < 4; ++k) {
    if (s[k] != 'C' && s[k] != 'O' && s[k] != '.' && s[k] != ' ') {
      return Fail(first + k, "expected C, O or . in 'clamps', found " + Quoted(std::string_view(&s[k], 1)));
    }
    // Both '.' and ' ' store a blank, the same as an untouched clamp.
    out[k] = s[k] == '.' ? ' ' : s[k];
  }
  return true;
}

bool Parser::ReadCutter(const Text& v, uint8_t* out) {
  // The values follow the Row field's bits: right is bit 0, left is bit 1, and both sets the two.
  static constexpr std::pair<std::string_view, uint8_t> kSides[] = {
      {"none", 0}, {"right", 1}, {"left", 2}, {"both", 3}};
  for (const auto& [word, sides] : kSides) {
    if (v.s == word) {
      *out = sides;
      return true;
    }
  }
  return Fail(v.column, "expected none, left, right or both for 'cutter', found " + Quoted(v.s));
}

// "none", a column, or a column and "flag" (bit 15).
bool Parser::ReadRackingChange(const Text& v, uint16_t* out) {
  if (Is(v.s, "none")) {
    *out = kNoRackingChange;
    return true;
  }
  const size_t blank = v.s.find(' ');
  int64_t column = 0;
  // The column may be 0 up to the job's needle count.
  if (!ReadWholeNumber(Text{v.s.substr(0, blank), v.column}, Label("racking_change", " (none or a column)"), 0,
                       program_.job.needles, &column)) {
    return false;
  }
  *out = static_cast<uint16_t>(column);
  if (blank == std::string_view::npos) return true;
  size_t k = blank;
  while (k < v.s.size() && v.s[k] == ' ') ++k;
  if (!Is(v.s.substr(k), "flag")) return Fail(v.column + static_cast<int>(k), "expected 'flag' or the end of the line");
  *out |= 0x8000;
  return true;
}

bool Parser::ReadRackingBed(const Text& v, uint8_t* out) {
  if (Is(v.s, "front") || Is(v.s, "0")) {
    *out = 0;
  } else if (Is(v.s, "back") || Is(v.s, "1")) {
    *out = 1;
  } else {
    return Fail(v.column, "expected front or back for 'racking_bed', found " + Quoted(v.s));
  }
  return true;
}

bool Parser::ReadBarZone(const Text& v, bool* out) {
  if (Is(v.s, "shown")) {
    *out = true;
  } else if (Is(v.s, "hidden")) {
    *out = false;
  } else {
    return Fail(v.column, "expected shown or hidden for 'bar_zone', found " + Quoted(v.s));
  }
  return true;
}

// Its extension is checked at the end, where a `--output` of the host may stand in for it.
bool Parser::ReadOutput(const Text& v, std::string* out) {
  if (!ReadText(v, "output", out)) return false;
  // The position goes both to the parser, for Finish, and to the header.
  output_line_ = line_;
  output_column_ = v.column;
  program_.job.output_line = line_;
  program_.job.output_column = v.column;
  return true;
}

bool Parser::ReadSlot(const Text& v, uint8_t* out) {
  if (Is(v.s, "auto")) {
    *out = kChooseSlot;
    return true;
  }
  int64_t slot = 0;
  // Only 1 to 254 are taken as numbers; 255 is kChooseSlot, written 'auto'.
  if (!ReadWholeNumber(v, Label("slot", " (auto or 1 to 254)"), 1, 254, &slot)) return false;
  *out = static_cast<uint8_t>(slot);
  return true;
}

// `type` sets the kind of both ends, `start_type` and `end_type` one each.
bool Parser::ReadStrokeTypes(const Text& name, const Text& v, CarrierStroke* stroke) {
  int64_t type = 0;
  if (!ReadWholeNumber(v, Label(name.s, " (0, 1 or 2)"), 0, 2, &type)) return false;
  // Each name sets the ends it does not exclude: 'type' sets both ends, 'start_type' only the
  // start and 'end_type' only the end.
  if (!Is(name.s, "end_type")) stroke->start_type = static_cast<uint8_t>(type);
  if (!Is(name.s, "start_type")) stroke->end_type = static_cast<uint8_t>(type);
  return true;
}

// Rows are the bulk of the events: room for all of them at once spares the copies of a list
// that doubles as it grows, and the fresh pages each larger copy faults in. Row statements
// start their lines; one indented is only not counted. A hint: without the room the list
// still grows.
void Parser::ReserveEvents(std::string_view text) {
  // A first line that starts with 'row' has no newline before it.
  size_t rows = text.substr(0, 3) == "row" ? 1 : 0;
  // Any line that begins with these three letters counts, which only enlarges the hint.
  for (size_t at = text.find("\nrow"); at != std::string_view::npos; at = text.find("\nrow", at + 4)) ++rows;
  // Any exception from reserve, such as for a size that is too large, is dropped; the list then
  // grows as it goes.
  try {
    // rows + 16 leaves some room for the events that are not rows.
    program_.events.reserve(rows + 16);
  } catch (const std::exception&) {
  }
}

std::variant<Program, ParseError> Parser::Run(std::string_view text) {
  // Checked before any line is read, so line and column numbers stay within int.
  if (text.size() > kMaxProgramBytes) {
    line_ = 1;
    Fail(1, "the file is larger than " + std::to_string(kMaxProgramBytes) +
                " bytes, the most a knitting program file may have");
    return error_;
  }
  try {
    ReserveEvents(text);
    Lines(text);
    // Finish runs only if every line was read without a fault.
    if (!failed_) Finish();
  } catch (const std::bad_alloc&) {
    program_ = Program{};  // give the memory back before the message takes some
    row_ = Row{};
    defaults_ = Row{};
    // failed_ is cleared so that Fail replaces any message already kept with the memory message.
    failed_ = false;
    Fail(1, "the program does not fit in memory");
  }
  if (failed_) return std::move(error_);
  return std::move(program_);
}

}  // namespace

std::variant<Program, ParseError> ParseProgram(const std::string& text, const std::string& file) {
  // A fresh Parser for each call, so no state carries over from one file to the next.
  Parser parser(file);
  return parser.Run(text);
}

}  // namespace host

namespace host {
namespace {

// Builds a text image of a Program: one line for the job, each event and each row action, with
// every value written as name=value after a blank.
class Dump {
 public:
  std::string out;

  // Each key starts with a blank: Num("a", 1) appends " a=1".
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
  Dump& Str(const char* name, const std::string& value) {
    Key(name);
    out += '"';
    for (const char c : value) {
      const unsigned char u = static_cast<unsigned char>(c);
      // Quotes and backslashes are escaped, and bytes below 0x20 or from 0x7F up become \xHH with
      // uppercase digits, so byte 7 prints as \x07 and a text never breaks the line.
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
  Dump& Codes(const char* name, const std::vector<uint8_t>& codes) {
    Key(name);
    for (const uint8_t c : codes) {
      // 0 and the transfer and receive codes print as they are written in a code string.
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
  Dump& Values(const char* name, const std::vector<int16_t>& values) {
    Key(name);
    for (size_t i = 0; i < values.size(); ++i) {
      // Values are separated by commas with no blanks.
      if (i > 0) out += ',';
      out += std::to_string(values[i]);
    }
    return *this;
  }
  void Line(const char* what) {
    // Starts a new line, except for the very first one.
    if (!out.empty()) out += '\n';
    out += what;
  }

  void Job(const JobHeader& j) {
    Line("job");
    Num("needles", j.needles).Num("kopp", j.kopp).Num("comb_margin", j.comb_margin);
    Str("comb_pattern", j.comb_pattern).Str("clamp_positions", j.clamp_positions);
    Num("racking_bed", j.racking_bed).Str("stitch_codes", j.stitch_codes);
    // Booleans print as 1 or 0 through Num.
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

  void RowHeader(const Row& r) {
    Line("row");
    Num("line", r.line).Str("direction", std::string(1, r.direction)).Num("racking", r.racking);
    Num("front_offset", r.front_offset).Num("move_distance", r.move_distance).Num("reserved", r.reserved);
    if (r.racking_after) {
      Num("racking_after", *r.racking_after);
    } else {
      // Key returns the Dump, so "none" goes right after the '='.
      Key("racking_after").out += "none";
    }
    Num("flag", r.flag).Num("speed", r.speed).Str("takedown", r.takedown).Num("comb", r.comb);
    static const char* const kDensity[4] = {"density_front1", "density_front2", "density_back1",
                                            "density_back2"};
    for (int k = 0; k < 4; ++k) {
      Num(kDensity[k], r.densities[k].value);
      // The name of each density setting is printed under its own key, such as
      // density_front1_name.
      Str((std::string(kDensity[k]) + "_name").c_str(), r.densities[k].name);
    }
    Str("clamps", std::string(r.clamps, 4)).Num("clamp_delay", r.clamp_delay);
    Num("cutter_sides", r.cutter_sides).Num("cutter_extra", r.cutter_extra).Num("cutter_delay", r.cutter_delay);
    Num("highlight", r.highlight).Str("comment", r.comment).Num("exclude", r.exclude).Num("counted", r.counted);
    Num("racking_change", r.racking_change);
    // Line(" ") plus Key's blank indents each code and density line by two blanks under its row.
    Line(" ");
    Codes("front", r.front);
    Line(" ");
    Codes("back", r.back);
    Line(" ");
    Values("front_densities", r.front_densities);
    Line(" ");
    Values("back_densities", r.back_densities);
  }

  void Action(const RowAction& action) {
    if (const auto* c = std::get_if<CarrierStroke>(&action)) {
      // Action lines begin with one blank, below the code and density lines of their row.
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

std::string DumpProgram(const Program& program) {
  Dump d;
  d.Job(program.job);
  for (const Event& e : program.events) d.Event(e);
  // The dump ends with the row count and a final newline.
  d.Line("rows");
  d.Num("count", program.row_count);
  d.out += '\n';
  return d.out;
}

}  // namespace host
