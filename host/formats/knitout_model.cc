/*
 * Reads knitout text into a Program of operations, and steps a Machine through those operations to
 * track carriers, the inserting hook, racking, settings and the loops on each needle. The Reader
 * walks the text line by line: the magic line first, then ";;" headers until the first operation,
 * then one Operation per operation line. Carrier sets are stored as runs in a shared carrier pool,
 * with each carrier's column kept at the same position in a parallel vector. The first error stops
 * reading and stays in Program::error, along with the operations read before it. A Machine is
 * built over a finished Program and advanced by Step, RunThroughLine or RunToEnd; each step either
 * updates state, perhaps recording observations, or fails and finishes the machine, and running
 * past the last operation calls Finish for the end-of-program checks.
 */
#include "formats/knitout_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace host::knitout_model {

// The bed's prefix as knitout writes it in a needle name; "?" only for a value outside the enum.
const char* BedName(Bed bed) {
  switch (bed) {
    case Bed::kFront: return "f";
    case Bed::kBack: return "b";
    case Bed::kFrontSlider: return "fs";
    case Bed::kBackSlider: return "bs";
  }
  return "?";
}

// A needle in knitout form, bed prefix then signed number: back slider at -3 gives "bs-3".
std::string Needle::ToString() const { return BedName(bed) + std::to_string(number); }

// '+' or '-', and a blank for any other direction value.
char DirectionChar(Direction direction) {
  return direction == Direction::kPlus ? '+' : direction == Direction::kMinus ? '-' : ' ';
}

// Writes a racking held in quarter needles as knitout decimal text: whole needles come from
// magnitude / 4 and the rest from magnitude % 4. Example: -5 has magnitude 5, giving "-" + "1" +
// ".25" = "-1.25"; 2 gives "0.5". The magnitude is taken in 64 bits, so negating the most negative
// int32 cannot overflow.
std::string RackingText(int32_t quarters) {
  const int64_t magnitude = quarters < 0 ? -int64_t{quarters} : quarters;
  std::string text = quarters < 0 ? "-" : "";
  text += std::to_string(magnitude / 4);
  static const char* const kFractions[] = {"", ".25", ".5", ".75"};
  text += kFractions[magnitude % 4];
  return text;
}

// The knitout opcode of each kind. kExtension has no single name, so only its "x-" prefix is
// given; the full name sits in Program::extension_names at op.arg.
const char* OpName(OpKind kind) {
  switch (kind) {
    case OpKind::kIn: return "in";
    case OpKind::kInhook: return "inhook";
    case OpKind::kReleasehook: return "releasehook";
    case OpKind::kOut: return "out";
    case OpKind::kOuthook: return "outhook";
    case OpKind::kKnit: return "knit";
    case OpKind::kTuck: return "tuck";
    case OpKind::kSplit: return "split";
    case OpKind::kMiss: return "miss";
    case OpKind::kDrop: return "drop";
    case OpKind::kAmiss: return "amiss";
    case OpKind::kXfer: return "xfer";
    case OpKind::kRack: return "rack";
    case OpKind::kStitch: return "stitch";
    case OpKind::kPause: return "pause";
    case OpKind::kStitchNumber: return "x-stitch-number";
    case OpKind::kSpeedNumber: return "x-speed-number";
    case OpKind::kRollerAdvance: return "x-roller-advance";
    case OpKind::kAddRollerAdvance: return "x-add-roller-advance";
    case OpKind::kPresserMode: return "x-presser-mode";
    case OpKind::kExtension: return "x-";
  }
  return "?";
}

// The kind an operation behaves as. With no carriers a knit drops, a tuck acts as amiss and a
// split acts as xfer, because no yarn is fed. Any other kind, and any op with carriers, stays as
// written. Machine::DoStitch dispatches on this.
OpKind ActsAs(const Operation& op) {
  if (op.carrier_count == 0) {
    switch (op.kind) {
      case OpKind::kKnit: return OpKind::kDrop;
      case OpKind::kTuck: return OpKind::kAmiss;
      case OpKind::kSplit: return OpKind::kXfer;
      default: break;
    }
  }
  return op.kind;
}

// Hyphenated name of each note code; "?" for a value outside the enum.
const char* NoteName(NoteCode code) {
  switch (code) {
    case NoteCode::kByteOrderMark: return "byte-order-mark";
    case NoteCode::kCrLf: return "cr-lf";
    case NoteCode::kLaterVersion: return "later-version";
    case NoteCode::kNotAHeader: return "not-a-header";
    case NoteCode::kUnknownHeader: return "unknown-header";
    case NoteCode::kExtensionHeader: return "extension-header";
    case NoteCode::kRepeatedHeader: return "repeated-header";
    case NoteCode::kHeaderAfterOperations: return "header-after-operations";
    case NoteCode::kExtensionOpcode: return "extension-opcode";
    case NoteCode::kMissWithoutCarriers: return "miss-without-carriers";
  }
  return "?";
}

const char* CarrierStatusName(CarrierStatus status) {
  switch (status) {
    case CarrierStatus::kNotIn: return "not in";
    case CarrierStatus::kMarkedIn: return "marked by in";
    case CarrierStatus::kMarkedInhook: return "marked by inhook";
    case CarrierStatus::kInAction: return "in action";
    case CarrierStatus::kOut: return "out";
  }
  return "?";
}

// Hyphenated name of each observation code; "?" for a value outside the enum.
const char* ObservationName(ObservationCode code) {
  switch (code) {
    case ObservationCode::kTransferFromEmpty: return "transfer-from-empty";
    case ObservationCode::kStitchOnEmpty: return "stitch-on-empty";
    case ObservationCode::kFloat: return "float";
    case ObservationCode::kLoopsStacked: return "loops-stacked";
    case ObservationCode::kOutWithoutStitch: return "out-without-stitch";
    case ObservationCode::kHookNotReleased: return "hook-not-released";
    case ObservationCode::kCarrierInAtEnd: return "carrier-in-at-end";
    case ObservationCode::kCarrierMarkedAtEnd: return "carrier-marked-at-end";
  }
  return "?";
}

// The names of an op's carriers in pool order, which is the order they were written, joined by
// single spaces; empty for an op with no carriers.
std::string Program::CarrierText(const Operation& op) const {
  std::string text;
  for (const uint16_t c : CarriersOf(op)) {
    if (!text.empty()) text += ' ';
    text += carriers[c];
  }
  return text;
}

// Searches from the end, so of repeated headers the one read last is found; nullptr when no header
// has the name.
const Header* Program::FindHeader(std::string_view name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

namespace {

// Only space and tab separate tokens; any other byte, other whitespace included, is part of a
// token.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A token for a message: quoted, control bytes escaped, long ones cut.
std::string Quote(std::string_view token) {
  // Output is cut after 40 bytes: the 41st byte adds "..." and stops. Bytes below 0x20 and DEL are
  // written as \x and two hex digits, so they show up visibly in a message.
  std::string text = "'";
  size_t shown = 0;
  for (const char c : token) {
    if (++shown > 40) {
      text += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    } else {
      text += c;
    }
  }
  return text + "'";
}

// A decimal number as knitout writes them: an optional sign, digits with an optional point
// ("2", "-7.5", "+0.75", ".5", "5."); no exponent, no "inf".
struct Decimal {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after it
};

// Splits a token into sign, whole digits and fraction digits. It is true only when the whole token
// is consumed and at least one digit is present, so "", "+", "." and "1e3" are refused while "5."
// and ".5" pass. `negative` is set only when a sign is present, so the struct must start fresh.
bool LexDecimal(std::string_view token, Decimal* out) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) out->negative = token[i++] == '-';
  const size_t whole_begin = i;
  while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
  out->whole = token.substr(whole_begin, i - whole_begin);
  out->fraction = {};
  if (i < token.size() && token[i] == '.') {
    const size_t fraction_begin = ++i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    out->fraction = token.substr(fraction_begin, i - fraction_begin);
  }
  return i == token.size() && (!out->whole.empty() || !out->fraction.empty());
}

// LexDecimal first limits the text to plain decimals, so from_chars never sees an exponent, hex or
// "inf". The whole token must then convert, and the value must be finite.
bool ParseNumber(std::string_view token, double* out) {
  Decimal d;
  if (!LexDecimal(token, &d)) return false;
  if (token[0] == '+') token.remove_prefix(1);  // from_chars takes no plus sign
  const char* const end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, *out);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(*out);
}

// The racking in quarters; false for text that is no number, 2 for a number that is not a
// whole number of quarters, 3 for one past the needle range.
int ParseRacking(std::string_view token, int32_t* quarters) {
  Decimal d;
  if (!LexDecimal(token, &d)) return 0;
  while (!d.fraction.empty() && d.fraction.back() == '0') d.fraction.remove_suffix(1);
  int part;
  if (d.fraction.empty()) {
    part = 0;
  } else if (d.fraction == "25") {
    part = 1;
  } else if (d.fraction == "5") {
    part = 2;
  } else if (d.fraction == "75") {
    part = 3;
  } else {
    return 2;
  }
  while (d.whole.size() > 1 && d.whole[0] == '0') d.whole.remove_prefix(1);
  // Once leading zeros are stripped, a run of more than 7 digits is refused before any arithmetic,
  // which keeps the accumulation below small; the exact bound is then kMaxNeedleNumber.
  if (d.whole.size() > 7) return 3;
  int64_t whole = 0;
  for (const char c : d.whole) whole = whole * 10 + (c - '0');
  if (whole > kMaxNeedleNumber) return 3;
  const int64_t q = whole * 4 + part;
  *quarters = static_cast<int32_t>(d.negative ? -q : q);
  return 1;
}

// Reads f, b, fs or bs, an optional '-', then one or more digits and nothing else. "bs-3" is back
// slider -3, while "f", "f-", "f+2" and "k3" fail. A number past kMaxNeedleNumber still parses but
// sets *too_far, so the caller can give a range message rather than a syntax one.
bool ParseNeedle(std::string_view token, Needle* out, bool* too_far) {
  *too_far = false;
  size_t i = 0;
  if (token.empty()) return false;
  if (token[0] == 'f') {
    out->bed = Bed::kFront;
  } else if (token[0] == 'b') {
    out->bed = Bed::kBack;
  } else {
    return false;
  }
  i = 1;
  if (i < token.size() && token[i] == 's') {
    out->bed = out->bed == Bed::kFront ? Bed::kFrontSlider : Bed::kBackSlider;
    ++i;
  }
  const bool negative = i < token.size() && token[i] == '-';
  if (negative) ++i;
  // A bed prefix with no digits after it, or with a lone '-', is no needle.
  if (i == token.size()) return false;
  int64_t number = 0;
  for (; i < token.size(); ++i) {
    const char c = token[i];
    if (c < '0' || c > '9') return false;
    // Saturates, so that a long number is still told as too far rather than overflowing.
    number = std::min<int64_t>(number * 10 + (c - '0'), int64_t{kMaxNeedleNumber} + 1);
  }
  *too_far = number > kMaxNeedleNumber;
  out->number = static_cast<int32_t>(negative ? -number : number);
  return true;
}

// One blank-separated word of an operation, with its 1-based column in characters, for error
// positions.
struct Token {
  std::string_view text;
  int32_t column = 0;
};

// Fills a Program from text, one line at a time. Each Error records the current line and returns
// false, and every caller passes that false up to ReadLines, which then stops; so the first error
// ends the read.
class Reader {
 public:
  Reader(std::string_view text, Program* program) : text_(text), p_(*program) {}

  void Read() {
    ReadLines();
    // The CR-LF note is added at the first such line. Its detail, the total count of CR-LF lines,
    // is known only after the read, hence the saved index. After an error, it counts only the
    // lines read before it.
    if (crlf_lines_ > 0) p_.notes[crlf_note_].detail = std::to_string(crlf_lines_) + " lines";
  }

 private:
  void ReadLines();
  bool Error(int32_t column, std::string message) {
    p_.error = ParseError{p_.file, line_, column, std::move(message)};
    return false;
  }
  void AddNote(NoteCode code, int32_t column, std::string detail = {}) {
    p_.notes.push_back(Note{code, line_, column, std::move(detail)});
  }
  // The 1-based column of a byte of the current line, in characters.
  int32_t ColumnOf(const char* at) const {
    int32_t column = 1;
    for (const char* c = line_begin_; c < at; ++c) {
      // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte character
      // such as é moves the column by one.
      if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++column;
    }
    return column;
  }

  bool ReadMagic(std::string_view line);
  // A ";;" line; false when it is not of the form ";;Name: value".
  bool ReadHeader(std::string_view line);
  bool ReadOperation(const char* begin, const char* end);
  void Tokenize(const char* begin, const char* end);
  bool NeedTokens(size_t count, const char* what);
  bool NoMoreTokens(size_t count, const char* what);
  bool ReadDirection(const Token& token, Direction* out);
  bool ReadNeedle(const Token& token, Needle* out);
  bool ReadCarriers(size_t first, Operation* op);
  bool ReadNumberArgument(Operation* op);

  std::string_view text_;
  Program& p_;
  int32_t line_ = 0;
  const char* line_begin_ = nullptr;
  // True until the first operation; ";;" lines are read as headers only while it holds.
  bool in_header_ = true;
  // The line of the Carriers header, quoted in messages; 0 before one is read.
  int32_t carriers_line_ = 0;
  int32_t crlf_lines_ = 0;
  // Index in p_.notes of the CR-LF note, whose detail Read fills in.
  size_t crlf_note_ = 0;
  std::vector<Token> tokens_;
  std::unordered_map<std::string_view, uint16_t> carrier_index_;  // views into p_.carriers
  std::vector<uint8_t> named_;  // per carrier, scratch for one set
  // Maps each extension opcode's text to its index in p_.extension_names, so each distinct x-
  // opcode is stored once. Its keys view the text being read.
  std::unordered_map<std::string_view, uint32_t> extension_index_;
};

void Reader::ReadLines() {
  const char* cursor = text_.data();
  const char* const end = text_.data() + text_.size();
  if (text_.size() >= 3 && std::memcmp(cursor, "\xEF\xBB\xBF", 3) == 0) {
    p_.notes.push_back(Note{NoteCode::kByteOrderMark, 1, 1, {}});
    cursor += 3;
  }
  bool first = true;
  // `first` forces one pass even for empty text, so an empty input still reaches ReadMagic and
  // fails there.
  while (cursor < end || first) {
    const char* newline = static_cast<const char*>(std::memchr(cursor, '\n', static_cast<size_t>(end - cursor)));
    const char* line_end = newline ? newline : end;
    ++line_;
    line_begin_ = cursor;
    // A CR before the LF is stripped from the line. Only the first such line gets a note, placed
    // at the CR.
    if (line_end > cursor && line_end[-1] == '\r') {
      --line_end;
      if (crlf_lines_++ == 0) {
        crlf_note_ = p_.notes.size();
        AddNote(NoteCode::kCrLf, ColumnOf(line_end));
      }
    }
    const std::string_view line(cursor, static_cast<size_t>(line_end - cursor));
    cursor = newline ? newline + 1 : end;
    if (first) {
      first = false;
      if (!ReadMagic(line)) return;
      continue;
    }
    // The operation part ends at the first ';', and what follows is a comment. A line that is
    // blank up to there holds no operation.
    const char* op_end = static_cast<const char*>(std::memchr(line.data(), ';', line.size()));
    if (!op_end) op_end = line_end;
    const char* op_begin = line.data();
    while (op_begin < op_end && IsBlank(*op_begin)) ++op_begin;
    if (op_begin == op_end) {
      // No operation: a header line, a comment or nothing.
      if (in_header_ && line.size() > 2 && IsBlank(line[0]) && op_end + 1 < line_end && op_end[1] == ';') {
        AddNote(NoteCode::kNotAHeader, 1);  // a header starts the line
      } else if (line.size() >= 2 && line[0] == ';' && line[1] == ';') {
        if (in_header_) {
          if (!ReadHeader(line)) {
            if (p_.error) return;
            AddNote(NoteCode::kNotAHeader, 1);
          }
        } else {
          // After operations, a ";;Name:" line whose name has no blanks is noted but otherwise
          // ignored like any comment.
          const size_t colon = line.find(':');
          if (colon != std::string_view::npos && colon > 2 &&
              line.substr(2, colon - 2).find_first_of(" \t") == std::string_view::npos) {
            AddNote(NoteCode::kHeaderAfterOperations, 1, std::string(line.substr(2, colon - 2)));
          }
        }
      }
      continue;
    }
    // The first operation ends the header section for good; later ";;" lines are never read as
    // headers.
    in_header_ = false;
    if (!ReadOperation(op_begin, op_end)) return;
  }
}

bool Reader::ReadMagic(std::string_view line) {
  static constexpr std::string_view kMagic = ";!knitout-";
  if (line.substr(0, kMagic.size()) != kMagic) {
    return Error(1, "not a knitout file: it must begin with the line ';!knitout-2' (the magic line), not " +
                        Quote(line.substr(0, 20)));
  }
  size_t i = kMagic.size();
  int64_t version = 0;
  // Digits stop adding up once the value reaches 10^9, so a long digit run cannot overflow. Any
  // digits left over then fail the rest check below, and values above 10^6 are refused. Example:
  // ";!knitout-2" gives version 2, while ";!knitout-2x" fails because 'x' is not blank.
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && version < 1000000000) {
    version = version * 10 + (line[i] - '0');
    ++i;
  }
  size_t rest = i;
  while (rest < line.size() && IsBlank(line[rest])) ++rest;
  if (i == kMagic.size() || rest != line.size() || version > 1000000) {
    return Error(static_cast<int32_t>(kMagic.size()) + 1,
                 "the magic line is ';!knitout-' and a whole version number, not " + Quote(line));
  }
  p_.version = static_cast<int>(version);
  // A version above 2 is still read, with a note giving the number.
  if (version > 2) AddNote(NoteCode::kLaterVersion, 1, std::to_string(version));
  return true;
}

bool Reader::ReadHeader(std::string_view line) {
  const size_t colon = line.find(':');
  // No colon, or an empty name as in ";;: x", is no header; the caller then adds a not-a-header
  // note.
  if (colon == std::string_view::npos || colon == 2) return false;
  const std::string_view name = line.substr(2, colon - 2);
  if (name.find_first_of(" \t") != std::string_view::npos) return false;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
  // A repeat of any header but Carriers is noted, and it is still appended. A second Carriers
  // header is an error below.
  for (const Header& h : p_.headers) {
    if (h.name == name && name != "Carriers") {
      AddNote(NoteCode::kRepeatedHeader, 3, std::string(name));
      break;
    }
  }
  p_.headers.push_back(Header{std::string(name), std::string(value), line_});
  if (name == "Carriers") {
    if (p_.has_carriers_header) {
      return Error(3, "a second Carriers header (the first is at line " + std::to_string(carriers_line_) + ")");
    }
    p_.has_carriers_header = true;
    carriers_line_ = line_;
    // Carrier names are the blank-separated words of the value. For example, "1 2 3" gives three
    // carriers, indexed 0, 1 and 2 in p_.carriers order.
    size_t i = 0;
    while (i < value.size()) {
      while (i < value.size() && IsBlank(value[i])) ++i;
      const size_t begin = i;
      while (i < value.size() && !IsBlank(value[i])) ++i;
      if (i > begin) p_.carriers.emplace_back(value.substr(begin, i - begin));
    }
    if (p_.carriers.empty()) return Error(3, "the Carriers header names no carrier");
    if (p_.carriers.size() > kMaxCarriers) {
      return Error(3, "the Carriers header names " + std::to_string(p_.carriers.size()) + " carriers, more than " +
                          std::to_string(kMaxCarriers));
    }
    // The names are final now; the index may view them.
    for (size_t c = 0; c < p_.carriers.size(); ++c) {
      if (!carrier_index_.emplace(p_.carriers[c], static_cast<uint16_t>(c)).second) {
        return Error(3, "the Carriers header names carrier " + Quote(p_.carriers[c]) + " twice");
      }
    }
    // One scratch flag per carrier, used by ReadCarriers to catch a name given twice in one set.
    named_.assign(p_.carriers.size(), 0);
  } else if (name.substr(0, 2) == "X-") {
    AddNote(NoteCode::kExtensionHeader, 3, std::string(name));
  } else if (name != "Machine" && name != "Gauge" && name != "Position" && name.substr(0, 5) != "Yarn-") {
    AddNote(NoteCode::kUnknownHeader, 3, std::string(name));
  }
  return true;
}

// Columns are counted in characters, not bytes: the continuation bytes before the operation and
// inside earlier tokens are subtracted from the byte offset. Example: in "x-é 3", the é takes two
// bytes, so "3" sits at byte offset 5 and gets column 5 + 1 - 1 = 5.
void Reader::Tokenize(const char* begin, const char* end) {
  tokens_.clear();
  int32_t continuation = 0;  // UTF-8 continuation bytes so far on the line
  for (const char* c = line_begin_; c < begin; ++c) {
    if ((static_cast<unsigned char>(*c) & 0xC0) == 0x80) ++continuation;
  }
  const char* c = begin;
  while (c < end) {
    while (c < end && IsBlank(*c)) ++c;
    if (c == end) break;
    const char* token_begin = c;
    const int32_t column = static_cast<int32_t>(token_begin - line_begin_) + 1 - continuation;
    while (c < end && !IsBlank(*c)) {
      if ((static_cast<unsigned char>(*c) & 0xC0) == 0x80) ++continuation;
      ++c;
    }
    tokens_.push_back(Token{std::string_view(token_begin, static_cast<size_t>(c - token_begin)), column});
  }
}

// The error points just past the last token present, where the missing argument would start: "knit
// +" reports at column 7, after the '+' at column 6.
bool Reader::NeedTokens(size_t count, const char* what) {
  if (tokens_.size() >= count) return true;
  const Token& last = tokens_.back();
  return Error(last.column + static_cast<int32_t>(last.text.size()),
               std::string(tokens_[0].text) + " needs " + what);
}

// The error points at the first extra token, tokens_[count].
bool Reader::NoMoreTokens(size_t count, const char* what) {
  if (tokens_.size() <= count) return true;
  return Error(tokens_[count].column, std::string(tokens_[0].text) + " takes " + what + "; " +
                                          Quote(tokens_[count].text) + " is one token too many");
}

bool Reader::ReadDirection(const Token& token, Direction* out) {
  if (token.text == "+") {
    *out = Direction::kPlus;
  } else if (token.text == "-") {
    *out = Direction::kMinus;
  } else {
    return Error(token.column, Quote(token.text) + " is not a direction (+ or -)");
  }
  return true;
}

bool Reader::ReadNeedle(const Token& token, Needle* out) {
  bool too_far = false;
  if (!ParseNeedle(token.text, out, &too_far)) {
    return Error(token.column, Quote(token.text) + " is not a needle (f, b, fs or bs and a whole number, as in f12 or b-3)");
  }
  if (too_far) {
    return Error(token.column, "needle " + Quote(token.text) + " is past the needles this model holds (-" +
                                   std::to_string(kMaxNeedleNumber) + " to " + std::to_string(kMaxNeedleNumber) + ")");
  }
  return true;
}

// Appends the carriers named by the tokens from `first` on to the shared pool as indices, with
// each token's column at the same position in carrier_columns. The op records where its run begins
// and how many carriers it has. No tokens gives an empty run, which knit, tuck, miss and split
// accept.
bool Reader::ReadCarriers(size_t first, Operation* op) {
  op->carriers_begin = static_cast<uint32_t>(p_.carrier_pool.size());
  const size_t count = tokens_.size() - first;
  // A set longer than kMaxCarriers is refused before any name is looked up.
  if (count > kMaxCarriers) {
    return Error(tokens_[first].column, "a carrier set of " + std::to_string(count) + " names");
  }
  for (size_t t = first; t < tokens_.size(); ++t) {
    const Token& token = tokens_[t];
    if (!p_.has_carriers_header) {
      return Error(token.column, "carrier " + Quote(token.text) +
                                     " is not named: the file has no Carriers header (';;Carriers: 1 2 3' after the magic line)");
    }
    const auto it = carrier_index_.find(token.text);
    if (it == carrier_index_.end()) {
      std::string names;
      for (const std::string& n : p_.carriers) {
        if (names.size() > 60) {
          names += " ...";
          break;
        }
        names += names.empty() ? n : " " + n;
      }
      return Error(token.column, "carrier " + Quote(token.text) + " is not named by the Carriers header (" + names +
                                     ", line " + std::to_string(carriers_line_) + ")");
    }
    if (named_[it->second]) {
      for (size_t u = op->carriers_begin; u < p_.carrier_pool.size(); ++u) named_[p_.carrier_pool[u]] = 0;
      return Error(token.column, "carrier " + Quote(token.text) + " is named twice in the set");
    }
    named_[it->second] = 1;
    p_.carrier_pool.push_back(it->second);
    p_.carrier_columns.push_back(token.column);
  }
  // Resets only this set's flags, leaving named_ all zero for the next set without clearing the
  // whole vector.
  for (size_t u = op->carriers_begin; u < p_.carrier_pool.size(); ++u) named_[p_.carrier_pool[u]] = 0;
  op->carrier_count = static_cast<uint16_t>(count);
  return true;
}

// Exactly one numeric argument after the opcode, stored in op->value.
bool Reader::ReadNumberArgument(Operation* op) {
  if (!NeedTokens(2, "a number") || !NoMoreTokens(2, "one number")) return false;
  if (!ParseNumber(tokens_[1].text, &op->value)) {
    return Error(tokens_[1].column, std::string(tokens_[0].text) + " takes a number, not " + Quote(tokens_[1].text));
  }
  return true;
}

// Tokenizes the operation part of the line, dispatches on the opcode, checks the count and form of
// its arguments, and appends one Operation to p_.ops. Any failure sets the error and appends
// nothing. tokens_[0] always exists, because the caller passes only a range holding a non-blank
// byte.
bool Reader::ReadOperation(const char* begin, const char* end) {
  Tokenize(begin, end);
  Operation op;
  op.line = line_;
  op.column = tokens_[0].column;
  const std::string_view code = tokens_[0].text;
  // The most frequent first.
  if (code == "knit" || code == "tuck" || code == "miss") {
    op.kind = code == "knit" ? OpKind::kKnit : code == "tuck" ? OpKind::kTuck : OpKind::kMiss;
    if (!NeedTokens(2, "a direction (+ or -), a needle and carriers")) return false;
    if (!ReadDirection(tokens_[1], &op.direction)) return false;
    if (!NeedTokens(3, "a needle after the direction")) return false;
    if (!ReadNeedle(tokens_[2], &op.needle)) return false;
    op.needle_column = tokens_[2].column;
    // Carriers start at token 3, and none is allowed: "knit + f5" is read, then acts as a drop.
    if (!ReadCarriers(3, &op)) return false;
    if (op.kind == OpKind::kMiss && op.carrier_count == 0) AddNote(NoteCode::kMissWithoutCarriers, op.column);
  } else if (code == "rack") {
    op.kind = OpKind::kRack;
    if (!NeedTokens(2, "a racking value (as in 1, -2 or 0.25)") || !NoMoreTokens(2, "one racking value")) return false;
    // ParseRacking's 1 is success. 2 and 3 get their own messages, and 0 means the token is no
    // number.
    switch (ParseRacking(tokens_[1].text, &op.arg)) {
      case 1: break;
      case 2:
        return Error(tokens_[1].column, "racking " + Quote(tokens_[1].text) + " is not a whole number of quarter needles");
      case 3:
        return Error(tokens_[1].column, "racking " + Quote(tokens_[1].text) + " is past " +
                                            std::to_string(kMaxNeedleNumber) + " needles");
      default:
        return Error(tokens_[1].column, Quote(tokens_[1].text) + " is not a racking value (a number, as in 1, -2 or 0.25)");
    }
  } else if (code == "xfer" || code == "split") {
    op.kind = code == "xfer" ? OpKind::kXfer : OpKind::kSplit;
    // t is the index of the first needle: 1 for xfer, and 2 for split, after its direction.
    size_t t = 1;
    if (op.kind == OpKind::kSplit) {
      if (!NeedTokens(2, "a direction (+ or -), two needles and carriers")) return false;
      if (!ReadDirection(tokens_[1], &op.direction)) return false;
      t = 2;
    }
    if (!NeedTokens(t + 1, "two needles")) return false;
    if (!ReadNeedle(tokens_[t], &op.needle)) return false;
    op.needle_column = tokens_[t].column;
    if (!NeedTokens(t + 2, "a second needle")) return false;
    if (!ReadNeedle(tokens_[t + 1], &op.needle2)) return false;
    op.needle2_column = tokens_[t + 1].column;
    if (op.kind == OpKind::kXfer) {
      // xfer takes no carriers, so the line must be exactly opcode, needle, needle.
      if (!NoMoreTokens(3, "two needles")) return false;
      op.carriers_begin = static_cast<uint32_t>(p_.carrier_pool.size());
    } else if (!ReadCarriers(4, &op)) {
      return false;
    }
  } else if (code == "drop" || code == "amiss") {
    op.kind = code == "drop" ? OpKind::kDrop : OpKind::kAmiss;
    if (!NeedTokens(2, "a needle") || !NoMoreTokens(2, "one needle")) return false;
    if (!ReadNeedle(tokens_[1], &op.needle)) return false;
    op.needle_column = tokens_[1].column;
    op.carriers_begin = static_cast<uint32_t>(p_.carrier_pool.size());
  } else if (code == "in" || code == "inhook" || code == "releasehook" || code == "out" || code == "outhook") {
    op.kind = code == "in"       ? OpKind::kIn
              : code == "inhook" ? OpKind::kInhook
              : code == "out"    ? OpKind::kOut
              : code == "outhook" ? OpKind::kOuthook
                                  : OpKind::kReleasehook;
    if (!NeedTokens(2, "at least one carrier")) return false;
    if (!ReadCarriers(1, &op)) return false;
  } else if (code == "stitch") {
    op.kind = OpKind::kStitch;
    if (!NeedTokens(3, "two stitch values (before and after forming a loop)") ||
        !NoMoreTokens(3, "two stitch values")) {
      return false;
    }
    for (size_t t = 1; t <= 2; ++t) {
      if (!ParseNumber(tokens_[t].text, t == 1 ? &op.value : &op.value2)) {
        return Error(tokens_[t].column, Quote(tokens_[t].text) + " is not a stitch value (a number, as in 30 or -7.5)");
      }
    }
  } else if (code == "pause") {
    op.kind = OpKind::kPause;
    if (!NoMoreTokens(1, "nothing")) return false;
  } else if (code == "x-stitch-number" || code == "x-speed-number" || code == "x-roller-advance" ||
             code == "x-add-roller-advance") {
    op.kind = code == "x-stitch-number"    ? OpKind::kStitchNumber
              : code == "x-speed-number"   ? OpKind::kSpeedNumber
              : code == "x-roller-advance" ? OpKind::kRollerAdvance
                                           : OpKind::kAddRollerAdvance;
    if (!ReadNumberArgument(&op)) return false;
  } else if (code == "x-presser-mode") {
    op.kind = OpKind::kPresserMode;
    if (!NeedTokens(2, "on, off or auto") || !NoMoreTokens(2, "one of on, off or auto")) return false;
    const std::string_view mode = tokens_[1].text;
    if (mode == "on") {
      op.arg = static_cast<int32_t>(PresserMode::kOn);
    } else if (mode == "off") {
      op.arg = static_cast<int32_t>(PresserMode::kOff);
    } else if (mode == "auto") {
      op.arg = static_cast<int32_t>(PresserMode::kAuto);
    } else {
      return Error(tokens_[1].column, "x-presser-mode takes on, off or auto, not " + Quote(mode));
    }
  } else if (code.substr(0, 2) == "x-") {
    // Any other x- opcode is kept with its arguments left unread. op.arg indexes its name in
    // extension_names, and each use of it gets a note.
    op.kind = OpKind::kExtension;
    const auto [it, added] = extension_index_.emplace(code, static_cast<uint32_t>(p_.extension_names.size()));
    if (added) p_.extension_names.emplace_back(code);
    op.arg = static_cast<int32_t>(it->second);
    AddNote(NoteCode::kExtensionOpcode, op.column, std::string(code));
  } else {
    return Error(op.column, Quote(code) + " is not a knitout operation");
  }
  // An op with no carriers still points at the pool's current end, so its empty run lies inside
  // the pool.
  if (op.carrier_count == 0) op.carriers_begin = static_cast<uint32_t>(p_.carrier_pool.size());
  p_.ops.push_back(op);
  return true;
}

}  // namespace

Program ReadKnitout(std::string_view text, const std::string& file) {
  Program program;
  program.file = file;
  // An operation takes 10 bytes of text at the least; a fair guess spares most regrowth.
  program.ops.reserve(text.size() / 14 + 16);
  // Any error is left in program.error, and the operations read before it stay in program.ops.
  Reader(text, &program).Read();
  return program;
}

// ---------------------------------------------------------------------------------------------
// The machine.

Machine::Machine(const Program& program) : program_(program) {
  // One CarrierState per name in the Carriers header, indexed as the pool indices are.
  carriers_.resize(program.carriers.size());
  // Loops are only appended, one per knit, tuck or split with carriers, so the reservation is a
  // guess from the op count.
  loops_.reserve(program.ops.size() / 2 + 16);
}

// Records the error and finishes the machine, so Step does nothing from then on; it returns false
// for the caller to pass up.
bool Machine::Fail(int32_t line, int32_t column, std::string message) {
  error_ = ParseError{program_.file, line, column, std::move(message)};
  finished_ = true;
  return false;
}

// Records a finding for operation index `op` at that op's line. other_line and value carry a
// second line and a number where the code has one: a float's distance, or a stack's loop count.
void Machine::Observe(ObservationCode code, uint32_t op, const Operation& o, Needle needle, uint16_t carrier,
                      int32_t other_line, int32_t value) {
  observations_.push_back(Observation{code, carrier, needle, op, o.line, other_line, value});
}

// A needle's position across the machine in quarter needles: front-side beds sit at 4*N, and
// back-side beds are shifted by the racking. Example: at racking 1 (4 quarters), b3 lies at 16,
// the same place as f4.
int32_t Machine::Lateral(Needle needle) const {
  return IsFrontSide(needle.bed) ? 4 * needle.number : 4 * needle.number + racking_;
}

// Returns a needle's slot, first growing the bed's array to cover it. Growing reallocates, so a
// reference from an earlier SlotAt on the same bed is invalid after a call that grows it.
Machine::Slot& Machine::SlotAt(Needle needle) {
  BedRow& row = beds_[static_cast<int>(needle.bed)];
  const int64_t size = static_cast<int64_t>(row.slots.size());
  if (size == 0 || needle.number < row.base || needle.number >= row.base + size) {
    // Grow to twice the span in use (and at least to this needle), inside the needle range.
    const int64_t margin = std::max<int64_t>(size, 32);
    // Example: first use at needle 10 gives a margin of 32 and slots -22..42 (65 slots, base -22).
    // Needle 50 then keeps low at -22 and sets high to 50 + 65 = 115, before the clamp to
    // ±kMaxNeedleNumber.
    int64_t low = size == 0 ? needle.number : std::min<int64_t>(row.base, needle.number);
    int64_t high = size == 0 ? needle.number : std::max<int64_t>(row.base + size - 1, needle.number);
    if (needle.number < row.base || size == 0) low -= margin;
    if (needle.number >= row.base + size || size == 0) high += margin;
    low = std::max<int64_t>(low, -kMaxNeedleNumber);
    high = std::min<int64_t>(high, kMaxNeedleNumber);
    std::vector<Slot> grown(static_cast<size_t>(high - low + 1));
    if (size > 0) std::copy(row.slots.begin(), row.slots.end(), grown.begin() + (row.base - low));
    row.slots = std::move(grown);
    row.base = static_cast<int32_t>(low);
  }
  return row.slots[static_cast<size_t>(needle.number - row.base)];
}

// Lookup without growing. nullptr for a needle outside the array, which then holds no loops, since
// only SlotAt adds slots.
const Machine::Slot* Machine::FindSlot(Needle needle) const {
  const BedRow& row = beds_[static_cast<int>(needle.bed)];
  if (needle.number < row.base || needle.number >= row.base + static_cast<int64_t>(row.slots.size())) return nullptr;
  return &row.slots[static_cast<size_t>(needle.number - row.base)];
}

// A loop's index is its place in loops_, and it stores the operation that formed it. Indices only
// rise, which is what lets AddLoop keep `newest` as a max.
uint32_t Machine::NewLoop(uint32_t op) {
  loops_.push_back(Loop{op, kNoLoop});
  return static_cast<uint32_t>(loops_.size() - 1);
}

// Invariant: the tail of every needle's list has next == kNoLoop; a loop that leaves the
// needles (knitted through or dropped) is never linked again.
void Machine::AddLoop(Slot& slot, uint32_t loop) {
  if (slot.count == 0) {
    slot.head = loop;
  } else {
    loops_[slot.tail].next = loop;
  }
  slot.tail = loop;
  // newest is the highest loop index on the needle, the most recently formed loop.
  slot.newest = slot.count == 0 ? loop : std::max(slot.newest, loop);
  ++slot.count;
  // Holding a loop again clears the record of an earlier drop here.
  slot.drop_line = 0;
}

// Splices the whole list of `from` after the tail of `to` in constant time, keeping `to`'s loops
// first, then empties `from`, its drop_line included. `to` now holds loops, so its drop_line is
// cleared.
void Machine::MoveLoops(Slot& from, Slot& to) {
  if (from.count == 0) return;
  if (to.count == 0) {
    to.head = from.head;
    to.newest = from.newest;
  } else {
    loops_[to.tail].next = from.head;
    to.newest = std::max(to.newest, from.newest);
  }
  to.tail = from.tail;
  to.count += from.count;
  to.drop_line = 0;
  from = Slot{};
}

// Unlinks the needle's loops without touching loops_; drop_line is left for the caller to set.
void Machine::ClearLoops(Slot& slot) {
  slot.head = slot.tail = slot.newest = kNoLoop;
  slot.count = 0;
}

// The carrier names of a set joined by single spaces, for messages about the hook.
std::string Machine::CarrierListText(const std::vector<uint16_t>& set) const {
  std::string text;
  for (const uint16_t c : set) {
    if (!text.empty()) text += ' ';
    text += program_.carriers[c];
  }
  return text;
}

// Fails at the first carrier that was never brought in or has gone out. A carrier only marked by
// in or inhook passes, and UseCarriers then puts it in action. The error column is that carrier's
// own token.
bool Machine::CheckCarriersUsable(const Operation& op) {
  const auto set = program_.CarriersOf(op);
  for (size_t i = 0; i < set.size(); ++i) {
    const CarrierState& c = carriers_[set[i]];
    const int32_t column = program_.carrier_columns[op.carriers_begin + i];
    const std::string& name = program_.carriers[set[i]];
    if (c.status == CarrierStatus::kNotIn) {
      return Fail(op.line, column, "carrier " + name + " is used before it is brought in (in or inhook " + name + ")");
    }
    if (c.status == CarrierStatus::kOut) {
      return Fail(op.line, column, "carrier " + name + " is used after it went out at line " +
                                       std::to_string(c.out_line) + "; bring it in again first");
    }
  }
  return true;
}

// Moves each carrier of op to op's needle and direction, putting marked carriers in action. For a
// carrier already in action with a known position, the distance from its last needle is observed
// as a float in quarter needles: from f2 to f6 gives 16.
void Machine::UseCarriers(uint32_t index, const Operation& op, bool forms_loop) {
  const auto set = program_.CarriersOf(op);
  const int32_t here = Lateral(op.needle);
  for (const uint16_t id : set) {
    CarrierState& c = carriers_[id];
    // A carrier that comes into action brings its yarn from the grippers or the hook: no float
    // from wherever it stitched before it went out.
    const bool was_in_action = c.status == CarrierStatus::kInAction;
    if (!was_in_action) {
      // held_by_hook: the carrier was brought in by inhook, and the hook still holds it when it
      // first acts.
      c.held_by_hook = c.status == CarrierStatus::kMarkedInhook && hook_.busy &&
                       std::find(hook_.carriers.begin(), hook_.carriers.end(), id) != hook_.carriers.end();
      c.status = CarrierStatus::kInAction;
      c.in_action_line = op.line;
      // loops_made counts from the moment of coming into action, for the out-without-stitch
      // observation.
      c.loops_made = 0;
    }
    if (was_in_action && c.has_position) {
      const int32_t distance = std::abs(here - Lateral(c.needle));
      Observe(ObservationCode::kFloat, index, op, op.needle, id, c.position_line, distance);
    }
    c.has_position = true;
    c.needle = op.needle;
    c.direction = op.direction;
    c.position_line = op.line;
    c.position_racking = racking_;
    if (forms_loop) {
      ++c.loops_made;
      // The first loop formed with a hooked carrier is what releasehook later requires.
      if (hook_.busy && hook_.first_stitch_line == 0 &&
          std::find(hook_.carriers.begin(), hook_.carriers.end(), id) != hook_.carriers.end()) {
        hook_.first_stitch_line = op.line;
      }
    }
  }
}

// Both needles of a transfer: opposite beds, and aligned at the racking now.
bool Machine::CheckTransfer(const Operation& op) {
  const Needle a = op.needle;
  const Needle b = op.needle2;
  if (IsFrontSide(a.bed) == IsFrontSide(b.bed)) {
    return Fail(op.line, op.needle2_column,
                a.ToString() + " and " + b.ToString() + " are both on the " + (IsFrontSide(a.bed) ? "front" : "back") +
                    " bed; " + OpName(op.kind) + " goes to the opposite bed");
  }
  const Needle front = IsFrontSide(a.bed) ? a : b;
  const Needle back = IsFrontSide(a.bed) ? b : a;
  const std::string racking = RackingText(racking_);
  // A racking with a quarter part is refused before the alignment test.
  if (!IsWholeRacking(racking_)) {
    return Fail(op.line, op.needle2_column,
                a.ToString() + " and " + b.ToString() + " are not aligned at racking " + racking +
                    ": at a racking that is not whole no needles are aligned");
  }
  // Example: rack 2 is 8 quarters, shift 2, so b5 pairs only with f7. "xfer f5 b5" fails and names
  // b3 as what f5 faces.
  const int32_t shift = racking_ / 4;
  if (front.number != back.number + shift) {
    // What the source faces, in the plain needles' names (a slider stands where its needle does).
    const bool from_front = IsFrontSide(a.bed);
    const std::string faces = from_front ? "b" + std::to_string(a.number - shift) : "f" + std::to_string(a.number + shift);
    return Fail(op.line, op.needle2_column,
                a.ToString() + " and " + b.ToString() + " are not aligned at racking " + racking + ": " +
                    a.ToString() + " faces " + faces + " (at racking R, bN faces f(N+R))");
  }
  return true;
}

// Handles in, inhook, releasehook, out and outhook. In each case every check on the set runs
// before any carrier's state changes.
bool Machine::DoCarrierOp(uint32_t /*index*/, const Operation& op) {
  const auto set = program_.CarriersOf(op);
  auto name = [&](size_t i) -> const std::string& { return program_.carriers[set[i]]; };
  auto column = [&](size_t i) { return program_.carrier_columns[op.carriers_begin + i]; };
  auto hooked = [&](uint16_t id) {
    return hook_.busy && std::find(hook_.carriers.begin(), hook_.carriers.end(), id) != hook_.carriers.end();
  };
  const std::string code = OpName(op.kind);
  switch (op.kind) {
    case OpKind::kIn:
    case OpKind::kInhook: {
      // in and inhook take a carrier that is not in or has gone out; one already in action or
      // already marked fails.
      for (size_t i = 0; i < set.size(); ++i) {
        const CarrierState& c = carriers_[set[i]];
        if (c.status == CarrierStatus::kInAction) {
          return Fail(op.line, column(i), code + " " + name(i) + ": carrier " + name(i) +
                                              " is already in action (since line " + std::to_string(c.in_action_line) + ")");
        }
        if (c.status == CarrierStatus::kMarkedIn || c.status == CarrierStatus::kMarkedInhook) {
          return Fail(op.line, column(i), code + " " + name(i) + ": carrier " + name(i) + " is already " +
                                              CarrierStatusName(c.status) + " at line " + std::to_string(c.marked_line));
        }
      }
      // One inserting hook: it cannot take up a set while it holds another.
      if (op.kind == OpKind::kInhook && hook_.busy) {
        return Fail(op.line, op.column, "inhook " + program_.CarrierText(op) + ": the inserting hook still holds " +
                                            CarrierListText(hook_.carriers) + " (inhook at line " +
                                            std::to_string(hook_.inhook_line) + "); releasehook first");
      }
      for (const uint16_t id : set) {
        CarrierState& c = carriers_[id];
        c.status = op.kind == OpKind::kIn ? CarrierStatus::kMarkedIn : CarrierStatus::kMarkedInhook;
        c.marked_line = op.line;
      }
      // Only inhook takes the hook; in only marks the carriers.
      if (op.kind == OpKind::kInhook) {
        hook_.busy = true;
        hook_.carriers.assign(set.begin(), set.end());
        hook_.inhook_line = op.line;
        hook_.first_stitch_line = 0;
      }
      return true;
    }
    case OpKind::kReleasehook: {
      if (!hook_.busy) {
        return Fail(op.line, op.column, "releasehook " + program_.CarrierText(op) +
                                            " without a matching inhook: the inserting hook holds no yarn");
      }
      // The set must match the hooked set exactly: the same size, and every member hooked. A set
      // never repeats a carrier, because the reader refuses that.
      bool same = set.size() == hook_.carriers.size();
      for (const uint16_t id : set) same = same && hooked(id);
      if (!same) {
        return Fail(op.line, op.column, "releasehook " + program_.CarrierText(op) + " does not match the inhook of " +
                                            CarrierListText(hook_.carriers) + " at line " +
                                            std::to_string(hook_.inhook_line));
      }
      // At least one knit, tuck or split with a hooked carrier must come between inhook and
      // releasehook; UseCarriers sets first_stitch_line at the first one.
      if (hook_.first_stitch_line == 0) {
        return Fail(op.line, op.column, "releasehook " + program_.CarrierText(op) +
                                            " before any knit, tuck or split with it since the inhook at line " +
                                            std::to_string(hook_.inhook_line));
      }
      for (const uint16_t id : hook_.carriers) carriers_[id].held_by_hook = false;
      hook_ = HookState{};
      return true;
    }
    case OpKind::kOut:
    case OpKind::kOuthook: {
      // takes_hooked: some carrier of the set is one the hook holds.
      bool takes_hooked = false;
      for (size_t i = 0; i < set.size(); ++i) {
        const CarrierState& c = carriers_[set[i]];
        if (c.status != CarrierStatus::kInAction) {
          std::string why;
          switch (c.status) {
            case CarrierStatus::kNotIn: why = "it was never brought in"; break;
            case CarrierStatus::kOut: why = "it went out at line " + std::to_string(c.out_line); break;
            default:
              why = std::string("it is ") + CarrierStatusName(c.status) + " at line " + std::to_string(c.marked_line) +
                    " but has not been used since";
              break;
          }
          return Fail(op.line, column(i), code + " " + name(i) + ": carrier " + name(i) + " is not in action: " + why);
        }
        takes_hooked = takes_hooked || hooked(set[i]);
      }
      // outhook takes its yarns to the grippers with the inserting hook, which must be free
      // (or hold these very yarns).
      if (op.kind == OpKind::kOuthook && hook_.busy && !takes_hooked) {
        return Fail(op.line, op.column, "outhook " + program_.CarrierText(op) + " needs the inserting hook, which still holds " +
                                            CarrierListText(hook_.carriers) + " (inhook at line " +
                                            std::to_string(hook_.inhook_line) + ")");
      }
      // The op's index is read from next_, which Step has not advanced yet.
      const uint32_t index = static_cast<uint32_t>(next_);
      for (const uint16_t id : set) {
        CarrierState& c = carriers_[id];
        if (c.loops_made == 0) Observe(ObservationCode::kOutWithoutStitch, index, op, c.needle, id, c.in_action_line, 0);
        c.status = CarrierStatus::kOut;
        c.out_line = op.line;
        c.held_by_hook = false;
      }
      // A carrier taken out while still on the hook, by out or by outhook, ends the hook's hold,
      // with a hook-not-released observation.
      if (takes_hooked) {
        Observe(ObservationCode::kHookNotReleased, index, op, Needle{}, kNoCarrier, hook_.inhook_line, 0);
        for (const uint16_t id : hook_.carriers) carriers_[id].held_by_hook = false;
        hook_ = HookState{};
      }
      return true;
    }
    default:
      return true;
  }
}

// Carries out a needle operation by what it acts as. Loop-forming kinds check the needle and
// carriers, then update the loop lists; miss only moves carriers; drop, amiss and xfer use no
// carriers.
bool Machine::DoStitch(uint32_t index, const Operation& op) {
  const OpKind acts = ActsAs(op);
  switch (acts) {
    case OpKind::kKnit:
    case OpKind::kTuck:
    case OpKind::kSplit: {
      if (IsSlider(op.needle.bed)) {
        return Fail(op.line, op.needle_column,
                    std::string(OpName(op.kind)) + " on " + op.needle.ToString() +
                        ": a slider holds loops only in transfers; no loop is formed on it");
      }
      if (acts == OpKind::kSplit && !CheckTransfer(op)) return false;
      if (!CheckCarriersUsable(op)) return false;
      Slot& slot = SlotAt(op.needle);
      // A stitch on an empty needle is observed with the line of the drop that emptied it, or 0
      // when there was none.
      if (slot.count == 0) {
        if (acts == OpKind::kSplit) Observe(ObservationCode::kTransferFromEmpty, index, op, op.needle, kNoCarrier, 0, 0);
        Observe(ObservationCode::kStitchOnEmpty, index, op, op.needle, kNoCarrier, slot.drop_line, 0);
      }
      UseCarriers(index, op, true);
      const uint32_t loop = NewLoop(index);
      // Knit replaces whatever the needle held with the new loop; tuck adds it on top.
      if (acts == OpKind::kKnit) {
        ClearLoops(slot);
        AddLoop(slot, loop);
      } else if (acts == OpKind::kTuck) {
        AddLoop(slot, loop);
        if (slot.count >= 2) {
          Observe(ObservationCode::kLoopsStacked, index, op, op.needle, kNoCarrier, 0, static_cast<int32_t>(slot.count));
        }
      } else {
        // The two slots are on opposite beds, so in different rows: neither reference moves.
        Slot& to = SlotAt(op.needle2);
        // For a split, the held loops move to the facing needle and the new loop stays on the
        // source. Only a move onto loops already there counts as stacking.
        const bool moved = slot.count > 0;
        MoveLoops(slot, to);
        AddLoop(slot, loop);
        if (moved && to.count >= 2) {
          Observe(ObservationCode::kLoopsStacked, index, op, op.needle2, kNoCarrier, 0, static_cast<int32_t>(to.count));
        }
      }
      return true;
    }
    case OpKind::kMiss:
      if (!CheckCarriersUsable(op)) return false;
      UseCarriers(index, op, false);
      return true;
    // Drop empties the needle and records the line only when it held loops, so a later
    // stitch-on-empty can name that drop.
    case OpKind::kDrop: {
      Slot& slot = SlotAt(op.needle);
      if (slot.count > 0) {
        ClearLoops(slot);
        slot.drop_line = op.line;
      }
      return true;
    }
    // amiss, and a tuck without carriers, changes no state.
    case OpKind::kAmiss:
      return true;
    case OpKind::kXfer: {
      if (!CheckTransfer(op)) return false;
      Slot& from = SlotAt(op.needle);
      Slot& to = SlotAt(op.needle2);  // another row than `from`: opposite beds
      // Transferring from an empty needle is allowed and only observed.
      if (from.count == 0) {
        Observe(ObservationCode::kTransferFromEmpty, index, op, op.needle, kNoCarrier, 0, 0);
        return true;
      }
      MoveLoops(from, to);
      if (to.count >= 2) {
        Observe(ObservationCode::kLoopsStacked, index, op, op.needle2, kNoCarrier, 0, static_cast<int32_t>(to.count));
      }
      return true;
    }
    default:
      return true;
  }
}

// Runs the operation at next_. On failure next_ stays where it is and the machine is finished, so
// later calls return false. Past the last op it calls Finish once and returns false.
bool Machine::Step() {
  if (finished_) return false;
  if (next_ >= program_.ops.size()) {
    Finish();
    return false;
  }
  const uint32_t index = static_cast<uint32_t>(next_);
  const Operation& op = program_.ops[index];
  bool ok = true;
  switch (op.kind) {
    case OpKind::kIn:
    case OpKind::kInhook:
    case OpKind::kReleasehook:
    case OpKind::kOut:
    case OpKind::kOuthook:
      ok = DoCarrierOp(index, op);
      break;
    case OpKind::kKnit:
    case OpKind::kTuck:
    case OpKind::kSplit:
    case OpKind::kMiss:
    case OpKind::kDrop:
    case OpKind::kAmiss:
    case OpKind::kXfer:
      ok = DoStitch(index, op);
      break;
    // Racking is stored and then used by Lateral and CheckTransfer; the settings cases below only
    // record the value and its line.
    case OpKind::kRack:
      racking_ = op.arg;
      racking_line_ = op.line;
      break;
    case OpKind::kStitch:
      settings_.stitch_leading = Setting{true, op.value, op.line};
      settings_.stitch_trailing = Setting{true, op.value2, op.line};
      break;
    case OpKind::kStitchNumber: settings_.stitch_number = Setting{true, op.value, op.line}; break;
    case OpKind::kSpeedNumber: settings_.speed_number = Setting{true, op.value, op.line}; break;
    case OpKind::kRollerAdvance: settings_.roller_advance = Setting{true, op.value, op.line}; break;
    case OpKind::kAddRollerAdvance: settings_.add_roller_advance = Setting{true, op.value, op.line}; break;
    case OpKind::kPresserMode:
      settings_.presser_set = true;
      settings_.presser = static_cast<PresserMode>(op.arg);
      settings_.presser_line = op.line;
      break;
    // pause and extension opcodes change nothing here.
    case OpKind::kPause:
    case OpKind::kExtension:
      break;
  }
  if (!ok) return false;
  ++next_;
  return true;
}

void Machine::Finish() {
  finished_ = true;
  // If reading stopped at an error, that error becomes the machine's and no end checks run.
  if (program_.error) {
    error_ = program_.error;
    return;
  }
  // Otherwise each carrier still in action or only marked, and a hook still holding yarn, gives an
  // end observation with no op index (kNoOperation).
  for (size_t id = 0; id < carriers_.size(); ++id) {
    const CarrierState& c = carriers_[id];
    const auto carrier = static_cast<uint16_t>(id);
    if (c.status == CarrierStatus::kInAction) {
      observations_.push_back(Observation{ObservationCode::kCarrierInAtEnd, carrier, c.needle, kNoOperation,
                                          c.position_line, c.in_action_line, 0});
    } else if (c.status == CarrierStatus::kMarkedIn || c.status == CarrierStatus::kMarkedInhook) {
      observations_.push_back(Observation{ObservationCode::kCarrierMarkedAtEnd, carrier, Needle{}, kNoOperation,
                                          c.marked_line, 0, 0});
    }
  }
  if (hook_.busy) {
    observations_.push_back(Observation{ObservationCode::kHookNotReleased, kNoCarrier, Needle{}, kNoOperation,
                                        hook_.inhook_line, hook_.inhook_line, 0});
  }
}

void Machine::RunThroughLine(int32_t line) {
  while (!finished_ && next_ < program_.ops.size() && program_.ops[next_].line <= line) Step();
  if (!finished_ && next_ == program_.ops.size()) {
    const bool past_fault = program_.error && program_.error->line <= line;
    const int32_t last = program_.ops.empty() ? 0 : program_.ops.back().line;
    if (past_fault || (!program_.error && line >= last)) Step();
  }
}

// Steps until Step returns false: after a failure, or after Finish.
void Machine::RunToEnd() {
  while (Step()) {
  }
}

std::vector<HeldLoops> Machine::Holding() const {
  std::vector<HeldLoops> out;
  Holding(&out);
  return out;
}

// Lists each needle that holds loops, bed by bed in enum order and by rising needle number within
// a bed. Each entry carries the needle's loop count, the tail of its list and its newest loop.
void Machine::Holding(std::vector<HeldLoops>* out) const {
  out->clear();
  for (int b = 0; b < kBedCount; ++b) {
    const BedRow& row = beds_[b];
    for (size_t i = 0; i < row.slots.size(); ++i) {
      const Slot& s = row.slots[i];
      if (s.count == 0) continue;
      out->push_back(HeldLoops{Needle{static_cast<Bed>(b), row.base + static_cast<int32_t>(i)}, s.count, s.tail, s.newest});
    }
  }
}

// Loop count at a needle; 0 for one the array never reached.
uint32_t Machine::LoopCount(Needle needle) const {
  const Slot* slot = FindSlot(needle);
  return slot ? slot->count : 0;
}

// The needle's loop indices from head to tail, in the order they were linked. The count check
// makes an empty slot yield nothing, whatever its head field holds.
std::vector<uint32_t> Machine::LoopsAt(Needle needle) const {
  std::vector<uint32_t> out;
  const Slot* slot = FindSlot(needle);
  if (!slot) return out;
  for (uint32_t l = slot->count ? slot->head : kNoLoop; l != kNoLoop; l = loops_[l].next) out.push_back(l);
  return out;
}

}  // namespace host::knitout_model
