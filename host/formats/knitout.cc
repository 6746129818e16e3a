#include "formats/knitout.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

namespace host {
namespace {

enum class Kind : uint8_t {
  kKnit, kTuck, kMiss, kSplit, kXfer, kDrop, kAmiss,
  kIn, kInhook, kOut, kOuthook, kReleasehook,
  kRack, kStitch, kStitchNumber, kSpeedNumber, kRollerAdvance, kAddRollerAdvance, kPause,
  kReread  // a line the first pass left for the general reader: its value is the line's offset
};

// Beds as written. A slider stands where its bed's needle of the same number stands and holds
// loops apart from it.
enum : uint8_t { kF = 0, kB = 1, kFs = 2, kBs = 3 };
inline bool IsBack(uint8_t bed) { return (bed & 1) != 0; }
inline bool IsSlider(uint8_t bed) { return bed >= kFs; }
const char* const kBedNames[] = {"f", "b", "fs", "bs"};

// One operation, as the single pass over the text leaves it for the grouping: 16 bytes, as a
// long program holds one per line. Parameters are parsed here; what depends on the state of the
// machine is checked while grouping.
struct Op {
  Kind kind;
  int8_t dir = 0;  // +1, -1
  uint8_t bed = 0, bed2 = 0;
  uint16_t carriers = 0;  // carrier set index; 0 is the empty set
  int16_t needle = 0, needle2 = 0;
  int32_t line = 0;

  // rack: quarter needles; stitch: hundredths; stitch and speed numbers. Operations with a
  // value have no needles, so the value takes their place.
  int32_t Value() const {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(needle2)) << 16) |
                                static_cast<uint16_t>(needle));
  }
  void SetValue(int32_t v) {
    needle = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
    needle2 = static_cast<int16_t>(static_cast<uint16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF));
  }
};
static_assert(sizeof(Op) == 16);

struct Token {
  std::string_view s;
  int column = 0;
};

constexpr size_t kMaxTokens = 300;

// Splits the operation part of a line (before ';') at blanks and tabs into `out`, which is
// reused from line to line.
void Tokenize(std::string_view line, std::vector<Token>* out) {
  out->clear();
  size_t i = 0;
  const size_t end = line.size();
  while (i < end) {
    const char c = line[i];
    if (c == ';') break;
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < end && line[j] != ' ' && line[j] != '\t' && line[j] != ';') ++j;
    out->push_back(Token{line.substr(i, j - i), static_cast<int>(i) + 1});
    i = j;
  }
}

bool ParseInt(std::string_view s, int64_t* out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  // Short numbers, as needles and values are, straight; longer ones as the library reads them.
  const char* d = b < e && *b == '-' ? b + 1 : b;
  if (d < e && e - d <= 9) {
    int64_t v = 0;
    for (const char* c = d; c < e; ++c) {
      if (*c < '0' || *c > '9') return false;
      v = v * 10 + (*c - '0');
    }
    *out = d == b ? v : -v;
    return true;
  }
  const auto r = std::from_chars(b, e, *out);
  return r.ec == std::errc() && r.ptr == e;
}

// The common operation lines, read straight: "knit + f12 A", "tuck - b3 A", "miss + f4 A",
// "xfer f1 b2", "drop f3": one blank between the words, a single carrier where the operation
// takes one, needles of a bed (not a slider for a loop) numbered within the range, nothing
// after them. Anything else goes through the general reader, which also names the faults.
struct QuickLine {
  Kind kind = Kind::kKnit;
  int8_t dir = 0;
  uint8_t bed = 0, bed2 = 0;
  int16_t needle = 0, needle2 = 0;
  int needle_column = 0, needle2_column = 0;
  std::string_view carrier;
};

// A needle word at line[i], up to the next blank or the end of the line; i moves past it.
inline bool QuickNeedle(const char* line, size_t n, size_t* at, uint8_t* bed, int16_t* needle) {
  size_t i = *at;
  if (i >= n || (line[i] != 'f' && line[i] != 'b')) return false;
  uint8_t b = line[i] == 'b' ? 1 : 0;
  ++i;
  if (i < n && line[i] == 's') b += 2, ++i;
  const bool negative = i < n && line[i] == '-';
  i += negative ? 1 : 0;
  const size_t first = i;
  const size_t stop = std::min(n, first + 5);
  int v = 0;
  while (i < stop && static_cast<unsigned>(line[i] - '0') < 10) v = v * 10 + (line[i++] - '0');
  if (i == first || v > 30000 || (i < n && line[i] != ' ')) return false;
  *bed = b;
  *needle = static_cast<int16_t>(negative ? -v : v);
  *at = i;
  return true;
}

// The opcode of four letters and a blank that begins a quick line, as one number.
constexpr uint32_t Word4(const char (&w)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(w[0])) | static_cast<uint32_t>(static_cast<uint8_t>(w[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(w[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(w[3])) << 24;
}

bool ReadQuick(std::string_view text, QuickLine* q) {
  const char* line = text.data();
  const size_t n = text.size();
  if (n < 7 || line[4] != ' ') return false;  // "drop f0" is the shortest
  const uint32_t word = static_cast<uint32_t>(static_cast<uint8_t>(line[0])) |
                        static_cast<uint32_t>(static_cast<uint8_t>(line[1])) << 8 |
                        static_cast<uint32_t>(static_cast<uint8_t>(line[2])) << 16 |
                        static_cast<uint32_t>(static_cast<uint8_t>(line[3])) << 24;
  bool loop = true;
  switch (word) {
    case Word4("knit"): q->kind = Kind::kKnit; break;
    case Word4("tuck"): q->kind = Kind::kTuck; break;
    case Word4("miss"): q->kind = Kind::kMiss; break;
    case Word4("xfer"): q->kind = Kind::kXfer, loop = false; break;
    case Word4("drop"): q->kind = Kind::kDrop, loop = false; break;
    default: return false;
  }
  size_t i = 5;
  if (loop) {
    if (n < 9 || (line[5] != '+' && line[5] != '-') || line[6] != ' ') return false;
    q->dir = line[5] == '+' ? 1 : -1;
    i = 7;
  }
  q->needle_column = static_cast<int>(i) + 1;
  if (!QuickNeedle(line, n, &i, &q->bed, &q->needle)) return false;
  if (q->kind == Kind::kXfer) {
    if (i + 1 >= n || line[i + 1] == ' ') return false;
    ++i;
    q->needle2_column = static_cast<int>(i) + 1;
    return QuickNeedle(line, n, &i, &q->bed2, &q->needle2) && i == n;
  }
  if (q->bed >= 2) return false;  // a slider: the general reader says why
  if (!loop) return i == n;
  if (i + 1 >= n || line[i + 1] == ' ') return false;
  const size_t c = ++i;
  while (i < n && line[i] != ' ' && line[i] != ';' && line[i] != '\t') ++i;
  if (i != n) return false;
  q->carrier = std::string_view(line + c, n - c);
  return true;
}

bool ParseNumber(std::string_view s, double* out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  const auto r = std::from_chars(b, e, *out, std::chars_format::fixed);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(*out);
}

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::string Q(std::string_view s) {
  std::string r(1, '\'');
  r += s;
  r += '\'';
  return r;
}

std::string RackText(int quarters) {
  const int whole = FloorDiv(quarters, 4);
  const int rest = quarters - 4 * whole;
  if (rest == 0) return std::to_string(whole);
  // k + 0.25 in the usual spelling: 0.25, 1.25, -0.75, -1.75
  const double r = quarters / 4.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  return buf;
}

// The machine family of a machine name, told as the library tells it (its first letters); it
// decides how a row's take-down text is written.
int MachineFamilyOf(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto starts = [&upper](std::string_view prefix) { return upper.compare(0, prefix.size(), prefix) == 0; };
  if (starts("BREMWALDE VK1") || starts("BREMWALDE VK2")) return 1;
  if (starts("BREMWALDE VK3")) return 2;
  if (starts("BREMWALDE VK4") || starts("BREMWALDE VK5")) return 3;
  if (starts("SHIMA")) return 4;
  if (starts("STOLL")) return 5;
  return 0;
}

enum class RowKind : uint8_t { kKnit, kSplit, kXfer, kDrop, kMove };

// The selection codes that move a loop out into the library's hold buffer and back in.
constexpr uint8_t kHoldOut = 'H';
constexpr uint8_t kHoldIn = 'h';

// Why an operation does not join the open row.
enum class Misfit : uint8_t { kFits, kOtherPass, kNeedleTwice, kFacingNeedles, kStitchSettings, kSliderBeds };

struct Carrier {
  bool in = false;       // in action
  bool pending = false;  // brought in, not used yet
  bool known = false;    // the library knows where it stands
  int pos = 0;           // needle position where it stands
  char dir = '>';        // of its last stroke: its yarn comes from the other side
  int mark_line = 0;
};

// What a needle operation writes: the kind of row it belongs in, the codes for its needle and,
// for a transfer or split, for the partner needle, and where its parameters stand on the line.
struct NeedleCodes {
  RowKind kind = RowKind::kKnit;
  uint8_t own = 0;    // 0: the needle gets no code (miss)
  uint8_t other = 0;
  bool pair = false;  // split, xfer
  // A transfer with a slider: the needle at its other end moves its loops out into the hold
  // buffer (to the slider) or in from it; that needle's bed carries the code.
  bool hold = false;
  int needle_token = 2;
  int carrier_token = 3;
};

NeedleCodes CodesOf(const Op& op) {
  NeedleCodes codes;
  const bool yarn = op.carriers != 0;
  switch (op.kind) {
    case Kind::kKnit: codes.kind = yarn ? RowKind::kKnit : RowKind::kDrop; codes.own = yarn ? 'M' : 'G'; break;
    case Kind::kTuck: codes.kind = yarn ? RowKind::kKnit : RowKind::kDrop; codes.own = yarn ? 'F' : 'S'; break;
    case Kind::kMiss: codes.kind = RowKind::kKnit; break;
    case Kind::kDrop: codes.kind = RowKind::kDrop; codes.own = 'G'; break;
    case Kind::kAmiss: codes.kind = RowKind::kDrop; codes.own = 'S'; break;
    case Kind::kSplit:
      codes.kind = yarn ? RowKind::kSplit : RowKind::kXfer;
      codes.own = yarn ? 'C' : kTransferCode;
      codes.other = kReceiveCode;
      break;
    default: codes.kind = RowKind::kXfer; codes.own = kTransferCode; codes.other = kReceiveCode; break;
  }
  codes.pair = op.kind == Kind::kSplit || op.kind == Kind::kXfer;
  codes.needle_token = op.kind == Kind::kXfer || op.kind == Kind::kDrop || op.kind == Kind::kAmiss ? 1 : 2;
  codes.carrier_token = op.kind == Kind::kSplit ? 4 : 3;
  return codes;
}

bool Classify(std::string_view c, Kind* kind);

class Importer {
 public:
  Importer(std::string_view text, const std::string& file, size_t kept_ops_text)
      : text_(text), file_(file), kept_ops_text_(kept_ops_text) {}
  std::variant<KnitoutImport, ParseError> Run();

 private:
  // `code` names the kind of fault (ParseError::code): "syntax" for text that cannot be read.
  bool Fail(int line, int column, std::string message, const char* code = "syntax") {
    if (!failed_) error_ = ParseError{file_, line, column, std::move(message), code};
    failed_ = true;
    return false;
  }
  void Warn(int line, int column, std::string text, const char* code) {
    out_.warnings.push_back(SourceNote{line, column, std::move(text), 1, {}, code});
  }
  // A note of the kind `key` is said once: later ones only count and add their line.
  void Note(const std::string& key, int line, int column, std::string text);
  // The column of token `index` of an operation, found again from the text.
  int ColumnOf(const Op& op, int index) const;

  bool Scan();
  void Remember(std::string_view line, int line_no);
  bool QuickOp(const QuickLine& q, int line_no, Op* op);
  bool ReadOps();
  bool Magic(std::string_view line);
  // A header line: its name, and its value with the column where the value starts.
  struct HeaderLine {
    int line = 0;
    std::string_view name;
    std::string_view value;
    int value_column = 0;
  };
  bool Header(std::string_view line, int line_no);
  bool HeaderWhole(const HeaderLine& header, int64_t lowest, int64_t highest, int64_t* out);
  bool HeaderText(const HeaderLine& header, std::string* out);
  bool PositionHeader(const HeaderLine& header);
  bool CarriersHeader(const HeaderLine& header);
  bool Operation(std::string_view line, int line_no);
  bool Needle(const Token& t, int line, uint8_t* bed, int16_t* n);
  void SeeNeedle(std::string_view token, int line, int column);
  void SeeNeedleNumber(int64_t number, std::string_view token, int line, int column);
  void ScanNeedles(std::string_view line, int line_no);
  bool Apply(const Op& op);
  bool Direction(const Token& t, int line, int8_t* dir);
  bool Carriers(const Token* t, int count, int line, uint16_t* set);
  // Each reads the parameters of one kind of operation from tokens_ into `op`.
  bool ReadLoopOp(Op* op);
  bool ReadSplit(Op* op);
  bool ReadXfer(Op* op);
  bool ReadDrop(Op* op);
  bool ReadCarrierOp(Op* op);
  bool ReadRack(Op* op);
  bool ReadStitch(Op* op);
  bool ReadWholeValue(Op* op);
  bool ReadRollerAdvance(Op* op);
  bool ReadPause(const Op& op);
  bool Need(const Op& op, size_t count, const char* what);
  bool NoMore(const Op& op, size_t expected, const char* what);
  bool LoopNeedle(const Op& op, uint8_t bed, int token);
  bool CarriersFrom(Op* op, size_t first);

  bool Layout();

  bool BringIn(const Op& op);
  bool ReleaseHook(const Op& op);
  bool TakeOut(const Op& op);
  void WarnUnfinished();
  // Where a needle operation acts: columns of its needle and partner, and its place in the
  // racked frame in quarter needles.
  struct NeedlePlace {
    bool back = false;
    int column = 0;
    int partner_column = 0;
    int quarter = 0;
    char dir = '>';
    int hold_entry = 0;  // a slider's place in the hold buffer
  };
  bool NeedleOp(const Op& op);
  bool GoesOn(const Op& op);
  bool TransferGoesOn(const Op& op);
  bool PartnerFaces(const Op& op, int partner_token);
  bool SliderTransfer(const Op& op, NeedleCodes* codes, NeedlePlace* place);
  int SettingFor(uint8_t own, int bed_index) const;
  Misfit FitsOpenRow(const Op& op, const NeedleCodes& codes, const NeedlePlace& place, int* setting) const;
  void WriteCodes(const Op& op, const NeedleCodes& codes, const NeedlePlace& place, int setting);
  // Which needles and sliders hold loops, as the operations leave them: a transfer from an
  // empty needle or slider must not reach the library, whose hold buffer would lose loops.
  std::vector<uint8_t>& Holds(uint8_t bed) { return holds_[bed]; }
  void Loops(const Op& op, int pos, int partner_pos);
  uint16_t SpeedFor(RowKind kind);
  std::string TakeDownFor(int advance);
  void NoteSettings();
  void NoteTextEnd();
  bool CarrierUse(const Op& op, int carrier_token);
  bool Position(const Op& op, uint8_t bed, int32_t needle, int token, int* pos);
  bool NeedleOutside(const Op& op, uint8_t bed, int32_t needle, int token);
  bool OpenFits(RowKind kind, char dir, uint16_t set) const;
  void Open(RowKind kind, char dir, uint16_t set, int line);
  void Close();
  void EmitMoves(const std::vector<std::pair<uint8_t, int>>& moves, char dir, int line, const Row* like);
  void Emit(Row&& row, RowSource&& source);
  bool RunOn(uint8_t slot, char dir, int target);
  void KickBack(const Row& row, uint16_t set, int line);
  bool Park(const Op& op, uint8_t slot);

  std::string NeedleName(uint8_t bed, int32_t n) const { return kBedNames[bed] + std::to_string(n); }

  std::string_view text_;
  std::string file_;
  bool failed_ = false;
  ParseError error_;
  KnitoutImport out_;
  std::vector<Token> tokens_;  // of the current line
  // The first pass keeps the operations it read, while the text is at most kept_ops_text_ bytes:
  // 16 bytes a line spare reading it twice; a larger text is read again instead.
  size_t kept_ops_text_;
  bool keep_ops_ = false;
  std::vector<Op> ops_;
  std::vector<std::vector<uint8_t>> sets_{{}};  // carrier sets, interned; 0 is empty
  uint16_t last_set_ = 0;
  std::string_view last_single_name_;  // a name of the text and the set it gave
  uint16_t last_single_set_ = 0;

  // Headers.
  bool have_carriers_ = false;
  int wide_line_ = 0, wide_column_ = 0;  // the needle that first passes the host's width
  std::string wide_needle_;
  int over_width_line_ = 0, over_width_column_ = 0;  // the needle that first passes the Width header
  std::string over_width_needle_;
  int header_end_ = 0;     // the first line after the comment header
  int late_carriers_ = 0;  // a ';;Carriers:' line after the header
  int width_ = 0;  // 0: the needles the program uses
  enum class Place { kCenter, kLeft, kRight, kKeep } place_ = Place::kCenter;
  int place_line_ = 0;
  std::vector<std::pair<std::string, int>> yarns_;  // carrier name of a Yarn header, line

  // Needles seen.
  bool any_needle_ = false;
  int64_t min_needle_ = 0, max_needle_ = 0;

  // Grouping state.
  int width_used_ = 0;  // W: needles of the bed in the job
  int columns_ = 0;
  std::vector<Carrier> carriers_;
  int rack_q_ = 0;
  DensitySetting stitch_;
  int stitch_number_ = 0;  // counts the stitch statements: equal numbers, equal stitch values
  bool stitch_given_ = false;
  int default_stitch_line_ = 0;  // first row that took the default stitch value
  uint16_t speed_ = 0;
  bool speed_given_ = false;
  int default_speed_line_ = 0;
  int roller_advance_ = kDefaultRollerAdvance;
  bool roller_given_ = false;
  int default_roller_line_ = 0;
  int add_roller_ = 0;  // for the next row only
  int family_ = 0;      // of the Machine header: how a take-down text is written
  std::vector<uint8_t> holds_[4];
  std::vector<uint8_t> hold_owner_;  // per hold-buffer entry: 0 free, else the slider's bed + 1
  std::map<std::string, size_t> note_index_;
  int slider_moves_ = 0;
  int slider_line_ = 0;
  int last_line_ = 0;    // the number of the text's last line
  int yarn_splits_ = 0;  // splits that send a loop over and form a new one
  int yarn_split_line_ = 0;
  int split_lines_[static_cast<int>(PassSplit::kCount)] = {};
  char last_dir_ = '<';
  uint16_t hook_set_ = 0;  // carrier set held by the inserting hook; 0: none
  bool hook_used_ = false;
  int hook_line_ = 0;

  struct OpenRow {
    bool open = false;
    RowKind kind = RowKind::kKnit;
    char dir = '>';
    uint16_t set = 0;
    int rack_q = 0;
    uint16_t speed = 0;
    Row row;
    RowSource source;
    int min_q = 0, max_q = 0, last_q = 0;
    bool any = false;
    bool claimed[2][2] = {{false, false}, {false, false}};
    int claimed_stitch[2][2] = {{0, 0}, {0, 0}};  // the stitch statement each claimed setting took
    bool coded = false;               // a needle of the row has a code
    int hold_bed = -1;                // bed whose codes move loops to or from sliders; -1: none
    std::vector<bool> hold_claimed;   // hold-buffer entries used in this row
    std::vector<int> carrier_line;  // line of the first operation, per carrier of the set
  } row_;
};

int Importer::ColumnOf(const Op& op, int index) const {
  // Only messages come here: the line is looked for again.
  size_t start = 0;
  for (int l = 1; l < op.line && start != std::string_view::npos; ++l) {
    start = text_.find('\n', start);
    if (start != std::string_view::npos) ++start;
  }
  if (start == std::string_view::npos) return 1;
  const size_t end = text_.find('\n', start);
  const std::string_view line = text_.substr(start, end == std::string_view::npos ? end : end - start);
  std::vector<Token> tokens;
  Tokenize(line, &tokens);
  const int n = static_cast<int>(tokens.size());
  if (index < n) return tokens[index].column;
  return n > 0 ? tokens[n - 1].column + static_cast<int>(tokens[n - 1].s.size()) : 1;
}

bool Importer::Magic(std::string_view line) {
  constexpr std::string_view kMagic = ";!knitout-";
  if (line.substr(0, kMagic.size()) != kMagic) {
    return Fail(1, 1, "expected the knitout magic line ';!knitout-2' first", "magic");
  }
  int64_t version = 0;
  if (!ParseInt(line.substr(kMagic.size()), &version) || version < 1) {
    return Fail(1, static_cast<int>(kMagic.size()) + 1, "expected a version number after ';!knitout-'", "magic");
  }
  if (version > 2) {
    Note("version", 1, 1, "knitout version " + std::to_string(version) + " is newer than 2, the version read here");
  }
  return true;
}

void Importer::Note(const std::string& key, int line, int column, std::string text) {
  const auto [it, fresh] = note_index_.emplace(key, out_.notes.size());
  if (fresh) {
    out_.notes.push_back(SourceNote{line, column, std::move(text), 1, {}});
    return;
  }
  SourceNote& note = out_.notes[it->second];
  ++note.count;
  if (static_cast<int>(note.lines.size()) < kNoteLines - 1) note.lines.push_back(line);
}

bool Importer::Header(std::string_view line, int line_no) {
  const std::string_view body = line.substr(2);
  const size_t colon = body.find(':');
  if (colon == std::string_view::npos) {
    Warn(line_no, 3, "expected a header 'Name: value'; kept as a comment", "header-form");
    out_.header_comments.emplace_back(line);
    return true;
  }
  HeaderLine header;
  header.line = line_no;
  header.name = body.substr(0, colon);
  header.value = body.substr(colon + 1);
  header.value_column = 3 + static_cast<int>(colon) + 1;
  while (!header.value.empty() && (header.value.front() == ' ' || header.value.front() == '\t')) {
    header.value.remove_prefix(1);
    ++header.value_column;
  }
  while (!header.value.empty() && (header.value.back() == ' ' || header.value.back() == '\t')) {
    header.value.remove_suffix(1);
  }
  const std::string_view name = header.name;
  JobHeader& job = out_.program.job;
  if (name == "Machine") {
    if (!HeaderText(header, &job.machine_name)) return false;
    family_ = MachineFamilyOf(job.machine_name);
    return true;
  }
  if (name == "Gauge") {
    int64_t gauge = 0;
    if (!HeaderWhole(header, 1, 255, &gauge)) return false;
    job.gauge = static_cast<uint8_t>(gauge);
    return true;
  }
  if (name == "Width") {
    int64_t width = 0;
    if (!HeaderWhole(header, 1, kMaxNeedles - 2 * kKnitoutMargin, &width)) return false;
    width_ = static_cast<int>(width);
    return true;
  }
  if (name == "Position") return PositionHeader(header);
  if (name == "Carriers") return CarriersHeader(header);
  if (name.substr(0, 5) == "Yarn-") {
    yarns_.emplace_back(std::string(name.substr(5)), line_no);
    out_.header_comments.emplace_back(line);
    return true;
  }
  if (name == "X-Machine-File") {
    job.machine_file_line = line_no;
    return HeaderText(header, &job.machine_file);
  }
  if (name.substr(0, 2) == "X-") {
    Note("header " + std::string(name), line_no, 3,
         "extension header " + Q(name) + " is not supported; kept as a comment");
  }
  out_.header_comments.emplace_back(line);
  return true;
}

bool Importer::HeaderWhole(const HeaderLine& header, int64_t lowest, int64_t highest, int64_t* out) {
  if (ParseInt(header.value, out) && *out >= lowest && *out <= highest) return true;
  return Fail(header.line, header.value_column,
              "expected a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) + " for " +
                  Q(header.name) + ", found " + Q(header.value));
}

// The library takes texts up to their first byte 0: a name with one would be cut short.
bool Importer::HeaderText(const HeaderLine& header, std::string* out) {
  const size_t zero = header.value.find('\0');
  if (zero != std::string_view::npos) {
    return Fail(header.line, header.value_column + static_cast<int>(zero), "a text cannot hold the byte 0");
  }
  *out = std::string(header.value);
  return true;
}

bool Importer::PositionHeader(const HeaderLine& header) {
  place_line_ = header.line;
  const std::string_view value = header.value;
  if (value == "Center") {
    place_ = Place::kCenter;
  } else if (value == "Left") {
    place_ = Place::kLeft;
  } else if (value == "Right") {
    place_ = Place::kRight;
  } else if (value == "Keep") {
    place_ = Place::kKeep;
  } else {
    return Fail(header.line, header.value_column,
                "expected Left, Center, Right or Keep for 'Position', found " + Q(value));
  }
  return true;
}

bool Importer::CarriersHeader(const HeaderLine& header) {
  if (have_carriers_) return Fail(header.line, 3, "a second 'Carriers' header", "header");
  have_carriers_ = true;
  std::vector<Token> names;
  Tokenize(header.value, &names);
  if (names.size() > 254) return Fail(header.line, header.value_column, "at most 254 carriers fit the carrier slots", "carriers-limit");
  if (names.empty()) {
    return Fail(header.line, header.value_column, "expected the names of the carriers after 'Carriers:'");
  }
  for (const Token& token : names) {
    const std::string name(token.s);
    if (std::find(out_.carrier_names.begin(), out_.carrier_names.end(), name) != out_.carrier_names.end()) {
      return Fail(header.line, header.value_column + token.column - 1, "carrier " + Q(name) + " is named twice", "header");
    }
    out_.carrier_names.push_back(name);
  }
  return true;
}

bool Importer::Needle(const Token& t, int line, uint8_t* bed, int16_t* n) {
  const std::string_view s = t.s;
  size_t k = 0;
  while (k < s.size() && ((s[k] >= 'a' && s[k] <= 'z') || (s[k] >= 'A' && s[k] <= 'Z'))) ++k;
  const std::string_view prefix = s.substr(0, k);
  if (prefix == "f") {
    *bed = kF;
  } else if (prefix == "b") {
    *bed = kB;
  } else if (prefix == "fs") {
    *bed = kFs;
  } else if (prefix == "bs") {
    *bed = kBs;
  } else {
    return Fail(line, t.column,
                (k == 0 ? "expected a needle such as f12 or b-3, found " : "unknown bed " + Q(prefix) + " in ") + Q(s) +
                    (k == 0 ? "" : ": expected f, b, fs or bs"));
  }
  int64_t x = 0;
  if (!ParseInt(s.substr(k), &x) || x < -30000 || x > 30000) {
    return Fail(line, t.column + static_cast<int>(k), "expected a needle number after " + Q(prefix) + ", found " + Q(s));
  }
  *n = static_cast<int16_t>(x);
  return true;
}

// A needle the first pass meets: the range of needles in use grows, and the first needle that
// makes it too wide is the one a fault names.
void Importer::SeeNeedle(std::string_view token, int line, int column) {
  size_t k = 0;
  while (k < token.size() && ((token[k] >= 'a' && token[k] <= 'z') || (token[k] >= 'A' && token[k] <= 'Z'))) ++k;
  const std::string_view prefix = token.substr(0, k);
  if (prefix != "f" && prefix != "b" && prefix != "fs" && prefix != "bs") return;  // the second pass says why
  int64_t x = 0;
  if (!ParseInt(token.substr(k), &x) || x < -30000 || x > 30000) return;
  SeeNeedleNumber(x, token, line, column);
}

void Importer::SeeNeedleNumber(int64_t x, std::string_view token, int line, int column) {
  if (any_needle_ && x >= min_needle_ && x <= max_needle_) return;
  min_needle_ = any_needle_ ? std::min(min_needle_, x) : x;
  max_needle_ = any_needle_ ? std::max(max_needle_, x) : x;
  any_needle_ = true;
  const int64_t span = max_needle_ - min_needle_ + 1;
  if (wide_line_ == 0 && span > kMaxNeedles - 2 * kKnitoutMargin) {
    wide_line_ = line;
    wide_column_ = column;
    wide_needle_ = std::string(token);
  }
  if (over_width_line_ == 0 && width_ > 0 && place_ != Place::kKeep && span > width_) {
    over_width_line_ = line;
    over_width_column_ = column;
    over_width_needle_ = std::string(token);
  }
}

// The first pass's look at an operation line: only the needles, where the opcode has them.
void Importer::ScanNeedles(std::string_view line, int line_no) {
  QuickLine q;
  if (ReadQuick(line, &q)) {
    const auto word = [&](int column) { return line.substr(column - 1, line.find(' ', column - 1) - (column - 1)); };
    SeeNeedleNumber(q.needle, word(q.needle_column), line_no, q.needle_column);
    if (q.kind == Kind::kXfer) SeeNeedleNumber(q.needle2, word(q.needle2_column), line_no, q.needle2_column);
    return;
  }
  size_t i = 0;
  const size_t end = std::min(line.find(';'), line.size());
  auto next = [&](std::string_view* word, int* column) {
    while (i < end && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= end) return false;
    const size_t start = i;
    while (i < end && line[i] != ' ' && line[i] != '\t') ++i;
    *word = line.substr(start, i - start);
    *column = static_cast<int>(start) + 1;
    return true;
  };
  std::string_view code, word;
  int column = 0;
  if (!next(&code, &column)) return;
  Kind kind;
  if (!Classify(code, &kind)) return;
  // The tokens after the opcode that name needles.
  int first = 0, last = -1;
  switch (kind) {
    case Kind::kKnit: case Kind::kTuck: case Kind::kMiss: first = last = 2; break;
    case Kind::kSplit: first = 2, last = 3; break;
    case Kind::kXfer: first = 1, last = 2; break;
    case Kind::kDrop: case Kind::kAmiss: first = last = 1; break;
    default: return;
  }
  for (int index = 1; index <= last && next(&word, &column); ++index) {
    if (index >= first) SeeNeedle(word, line_no, column);
  }
}

bool Importer::Direction(const Token& t, int line, int8_t* dir) {
  if (t.s == "+") {
    *dir = 1;
  } else if (t.s == "-") {
    *dir = -1;
  } else {
    return Fail(line, t.column, "expected the direction '+' or '-', found " + Q(t.s));
  }
  return true;
}

bool Importer::Carriers(const Token* t, int count, int line, uint16_t* set) {
  // Most operations name the one carrier the previous one named.
  if (count == 1 && last_single_set_ != 0 && t[0].s == last_single_name_) {
    *set = last_single_set_;
    return true;
  }
  uint8_t slots[254];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const std::string_view name = t[i].s;
    int slot = 0;
    for (size_t k = 0; k < out_.carrier_names.size(); ++k) {
      if (out_.carrier_names[k] == name) {
        slot = static_cast<int>(k) + 1;
        break;
      }
    }
    if (slot == 0) {
      std::string why = have_carriers_ ? "unknown carrier " + Q(name) + ": expected one of the ';;Carriers:' header"
                                       : "carrier " + Q(name) + " needs a ';;Carriers:' header that names it";
      if (!have_carriers_ && late_carriers_ != 0) {
        why += " (the one at line " + std::to_string(late_carriers_) + " is a comment: the header ends at line " +
               std::to_string(header_end_) + ")";
      }
      return Fail(line, t[i].column, why, "carrier-unknown");
    }
    for (int k = 0; k < n; ++k) {
      if (slots[k] == slot) return Fail(line, t[i].column, "carrier " + Q(name) + " is named twice in the set", "carrier-set");
    }
    slots[n++] = static_cast<uint8_t>(slot);
  }
  if (n == 1) last_single_name_ = t[0].s;
  const std::vector<uint8_t>& last = sets_[last_set_];
  if (static_cast<int>(last.size()) == n && std::equal(last.begin(), last.end(), slots)) {
    *set = last_set_;
    if (n == 1) last_single_set_ = last_set_;
    return true;
  }
  for (size_t k = 0; k < sets_.size(); ++k) {
    if (static_cast<int>(sets_[k].size()) == n && std::equal(sets_[k].begin(), sets_[k].end(), slots)) {
      *set = last_set_ = static_cast<uint16_t>(k);
      if (n == 1) last_single_set_ = last_set_;
      return true;
    }
  }
  if (sets_.size() >= 65535) return Fail(line, t[0].column, "too many different carrier sets", "carriers-limit");
  sets_.emplace_back(slots, slots + n);
  *set = last_set_ = static_cast<uint16_t>(sets_.size() - 1);
  if (n == 1) last_single_set_ = last_set_;
  return true;
}

// The opcode's kind; false for an opcode that is not one of the language's own.
bool Classify(std::string_view c, Kind* kind) {
  auto is = [&c](const char* word, size_t n) { return std::memcmp(c.data(), word, n) == 0; };
  switch (c.size()) {
    case 2: if (is("in", 2)) return *kind = Kind::kIn, true; break;
    case 3: if (is("out", 3)) return *kind = Kind::kOut, true; break;
    case 4:
      if (is("knit", 4)) return *kind = Kind::kKnit, true;
      if (is("tuck", 4)) return *kind = Kind::kTuck, true;
      if (is("miss", 4)) return *kind = Kind::kMiss, true;
      if (is("xfer", 4)) return *kind = Kind::kXfer, true;
      if (is("drop", 4)) return *kind = Kind::kDrop, true;
      if (is("rack", 4)) return *kind = Kind::kRack, true;
      break;
    case 5:
      if (is("split", 5)) return *kind = Kind::kSplit, true;
      if (is("amiss", 5)) return *kind = Kind::kAmiss, true;
      if (is("pause", 5)) return *kind = Kind::kPause, true;
      break;
    case 6:
      if (is("inhook", 6)) return *kind = Kind::kInhook, true;
      if (is("stitch", 6)) return *kind = Kind::kStitch, true;
      break;
    case 7: if (is("outhook", 7)) return *kind = Kind::kOuthook, true; break;
    case 11: if (is("releasehook", 11)) return *kind = Kind::kReleasehook, true; break;
    case 14: if (is("x-speed-number", 14)) return *kind = Kind::kSpeedNumber, true; break;
    case 15: if (is("x-stitch-number", 15)) return *kind = Kind::kStitchNumber, true; break;
    case 16: if (is("x-roller-advance", 16)) return *kind = Kind::kRollerAdvance, true; break;
    case 20: if (is("x-add-roller-advance", 20)) return *kind = Kind::kAddRollerAdvance, true; break;
    default: break;
  }
  return false;
}

bool Importer::Operation(std::string_view line, int line_no) {
  QuickLine q;
  if (ReadQuick(line, &q)) {
    Op op;
    op.kind = q.kind;
    op.line = line_no;
    op.dir = q.dir;
    op.bed = q.bed;
    op.needle = q.needle;
    op.bed2 = q.bed2;
    op.needle2 = q.needle2;
    if (q.carrier.empty()) return Apply(op);
    // Most operations name the carrier the one before named.
    if (last_single_set_ != 0 && q.carrier == last_single_name_) {
      op.carriers = last_single_set_;
      return Apply(op);
    }
  }
  Tokenize(line, &tokens_);
  if (tokens_.size() > kMaxTokens) return Fail(line_no, tokens_[kMaxTokens].column, "too many parameters on one line");
  if (tokens_.empty()) return true;
  const std::string_view code = tokens_[0].s;
  Op op;
  op.line = line_no;
  if (!Classify(code, &op.kind)) {
    if (code.substr(0, 2) == "x-") {
      const std::string name(code);
      Note("op " + name, line_no, tokens_[0].column,
           name == "x-presser-mode" || name == "x-sub-roller-number" || name == "x-xfer-stitch-number"
               ? "extension " + Q(code) + " has no place in the machine files' rows; ignored"
               : "extension " + Q(code) + " is not supported; ignored");
      return true;
    }
    return Fail(line_no, tokens_[0].column,
                "unknown operation " + Q(code) +
                    ": expected in, inhook, releasehook, out, outhook, knit, tuck, miss, split, xfer, drop, amiss, "
                    "rack, stitch, pause or an x- extension");
  }
  bool read = false;
  switch (op.kind) {
    case Kind::kKnit: case Kind::kTuck: case Kind::kMiss: read = ReadLoopOp(&op); break;
    case Kind::kSplit: read = ReadSplit(&op); break;
    case Kind::kXfer: read = ReadXfer(&op); break;
    case Kind::kDrop: case Kind::kAmiss: read = ReadDrop(&op); break;
    case Kind::kIn: case Kind::kInhook: case Kind::kOut: case Kind::kOuthook: case Kind::kReleasehook:
      read = ReadCarrierOp(&op);
      break;
    case Kind::kRack: read = ReadRack(&op); break;
    case Kind::kStitch: read = ReadStitch(&op); break;
    case Kind::kStitchNumber: case Kind::kSpeedNumber: read = ReadWholeValue(&op); break;
    case Kind::kRollerAdvance: case Kind::kAddRollerAdvance: read = ReadRollerAdvance(&op); break;
    case Kind::kPause: read = ReadPause(op); break;
    case Kind::kReread: break;  // never classified
  }
  if (!read) return false;
  if (op.kind == Kind::kMiss && op.carriers == 0) {
    Warn(line_no, tokens_[0].column, "'miss' without carriers moves nothing; ignored", "miss-without-carriers");
    return true;
  }
  return Apply(op);
}

bool Importer::Need(const Op& op, size_t count, const char* what) {
  if (tokens_.size() >= count) return true;
  const Token& last = tokens_.back();
  return Fail(op.line, last.column + static_cast<int>(last.s.size()),
              std::string("expected ") + what + " after " + Q(last.s));
}

bool Importer::NoMore(const Op& op, size_t expected, const char* what) {
  if (tokens_.size() <= expected) return true;
  const Token& extra = tokens_[expected];
  return Fail(op.line, extra.column, std::string("unexpected ") + Q(extra.s) + " after " + what);
}

// Loops are formed on the beds only; the sliders hold loops in transfers.
bool Importer::LoopNeedle(const Op& op, uint8_t bed, int token) {
  if (bed != kFs && bed != kBs) return true;
  return Fail(op.line, tokens_[token].column,
              "a slider holds loops only in transfers: expected f or b for " + Q(tokens_[0].s), "slider-loop");
}

// The carriers from token `first` to the end of the line.
bool Importer::CarriersFrom(Op* op, size_t first) {
  return Carriers(tokens_.data() + first, static_cast<int>(tokens_.size() - first), op->line, &op->carriers);
}

// knit, tuck, miss: D N CS
bool Importer::ReadLoopOp(Op* op) {
  if (!Need(*op, 3, op->kind == Kind::kKnit ? "a direction and a needle: knit D N CS" : "a direction and a needle")) {
    return false;
  }
  return Direction(tokens_[1], op->line, &op->dir) && Needle(tokens_[2], op->line, &op->bed, &op->needle) &&
         LoopNeedle(*op, op->bed, 2) && CarriersFrom(op, 3);
}

// split D N N2 CS
bool Importer::ReadSplit(Op* op) {
  if (!Need(*op, 4, "a direction and two needles: split D N N2 CS")) return false;
  if (!Direction(tokens_[1], op->line, &op->dir) || !Needle(tokens_[2], op->line, &op->bed, &op->needle) ||
      !Needle(tokens_[3], op->line, &op->bed2, &op->needle2) || !LoopNeedle(*op, op->bed, 2)) {
    return false;
  }
  if (op->bed2 == kFs || op->bed2 == kBs) {
    return Fail(op->line, tokens_[3].column, "a split takes its old loops to a needle: expected f or b", "slider-loop");
  }
  return CarriersFrom(op, 4);
}

// xfer N N2
bool Importer::ReadXfer(Op* op) {
  if (!Need(*op, 3, "two needles: xfer N N2")) return false;
  return Needle(tokens_[1], op->line, &op->bed, &op->needle) &&
         Needle(tokens_[2], op->line, &op->bed2, &op->needle2) && NoMore(*op, 3, "the two needles");
}

// drop N, amiss N
bool Importer::ReadDrop(Op* op) {
  if (!Need(*op, 2, "a needle")) return false;
  return Needle(tokens_[1], op->line, &op->bed, &op->needle) && NoMore(*op, 2, "the needle") &&
         LoopNeedle(*op, op->bed, 1);
}

// in, inhook, out, outhook, releasehook: CS
bool Importer::ReadCarrierOp(Op* op) { return Need(*op, 2, "a carrier") && CarriersFrom(op, 1); }

// rack R: whole needles, or a quarter pitch past one; kept in quarters.
bool Importer::ReadRack(Op* op) {
  if (!Need(*op, 2, "a racking value") || !NoMore(*op, 2, "the racking value")) return false;
  const Token& value = tokens_[1];
  double racking = 0;
  if (!ParseNumber(value.s, &racking)) {
    return Fail(op->line, value.column, "expected a racking value such as 2 or -0.75, found " + Q(value.s));
  }
  const double exact_quarters = racking * 4;
  const double rounded = std::round(exact_quarters);
  const int quarters = static_cast<int>(std::max(-1e6, std::min(1e6, rounded)));
  const int rest = quarters - 4 * FloorDiv(quarters, 4);
  if (std::fabs(exact_quarters - rounded) > 1e-9 || (rest != 0 && rest != 1)) {
    return Fail(op->line, value.column,
                "racking " + std::string(value.s) +
                    " cannot be done: the machine racks by whole needles or a quarter pitch past one (such as 0.25 or -0.75)", "racking");
  }
  if (FloorDiv(quarters, 4) > kMaxRacking || FloorDiv(quarters, 4) < -kMaxRacking) {
    return Fail(op->line, value.column,
                "racking " + std::string(value.s) + " cannot be done: the machine racks at most " +
                    std::to_string(kMaxRacking) + " needles either way", "racking");
  }
  op->SetValue(quarters);
  return true;
}

// stitch L T: the loop length in hundredths; the pull after it has no place in a row.
bool Importer::ReadStitch(Op* op) {
  if (!Need(*op, 3, "two stitch values: stitch L T") || !NoMore(*op, 3, "the two stitch values")) return false;
  const Token& loop = tokens_[1];
  const Token& pull = tokens_[2];
  double loop_value = 0, pull_value = 0;
  if (!ParseNumber(loop.s, &loop_value) || std::fabs(loop_value) > 327.67) {
    return Fail(op->line, loop.column, "expected a stitch value from -327.67 to 327.67, found " + Q(loop.s));
  }
  if (!ParseNumber(pull.s, &pull_value)) {
    return Fail(op->line, pull.column, "expected a stitch value, found " + Q(pull.s));
  }
  if (pull_value != 0) {
    Note("stitch pull", op->line, pull.column,
         "the second stitch value (the pull after the loop) has no place in a row's density; only the first is used");
  }
  op->SetValue(static_cast<int32_t>(std::lround(loop_value * 100)));
  return true;
}

// x-stitch-number N, x-speed-number N
bool Importer::ReadWholeValue(Op* op) {
  if (!Need(*op, 2, "a number") || !NoMore(*op, 2, "the number")) return false;
  const Token& value = tokens_[1];
  int64_t number = 0;
  const int64_t highest = op->kind == Kind::kStitchNumber ? 327 : 65535;
  if (!ParseInt(value.s, &number) || number < 0 || number > highest) {
    return Fail(op->line, value.column,
                "expected a whole number from 0 to " + std::to_string(highest) + ", found " + Q(value.s));
  }
  op->SetValue(static_cast<int32_t>(number));
  return true;
}

// x-roller-advance N, x-add-roller-advance N: the take-down of later rows, or of the next one.
bool Importer::ReadRollerAdvance(Op* op) {
  if (!Need(*op, 2, "a number") || !NoMore(*op, 2, "the number")) return false;
  const Token& value = tokens_[1];
  double number = 0;
  if (!ParseNumber(value.s, &number) || std::fabs(number) > 9999) {
    return Fail(op->line, value.column, "expected a roller advance from -9999 to 9999, found " + Q(value.s));
  }
  op->SetValue(static_cast<int32_t>(std::lround(number)));
  return true;
}

bool Importer::ReadPause(const Op& op) {
  if (!NoMore(op, 1, "'pause'")) return false;
  Note("pause", op.line, tokens_[0].column, "'pause': the machine files have no operator stop; the rows run on");
  return true;
}

// The lines of the text, one at a time, without their line end: CR LF is read as LF.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  size_t pos = 0;
  int line_no = 0;
  while (pos < text.size() || line_no == 0) {
    const char* nl = static_cast<const char*>(std::memchr(text.data() + pos, '\n', text.size() - pos));
    const size_t end = nl == nullptr ? text.size() : static_cast<size_t>(nl - text.data());
    std::string_view line = text.substr(pos, end - pos);
    pos = nl == nullptr ? text.size() : end + 1;
    ++line_no;
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.remove_suffix(1);
    if (!f(line, line_no, cr)) return;
  }
}

// The first pass: the magic line, the comment header and the needles in use, which decide where
// the needles stand before any operation is grouped.
bool Importer::Scan() {
  bool in_header = true;
  bool warned_cr = false;
  bool ok = true;
  int last_line = 0;
  ForEachLine(text_, [&](std::string_view line, int line_no, bool cr) {
    last_line = line_no;
    if (cr && !warned_cr) {
      Note("crlf", line_no, static_cast<int>(line.size()) + 1, "CR LF line ends are not standard knitout; read as LF");
      warned_cr = true;
    }
    if (line_no == 1) return ok = Magic(line);
    if (in_header) {
      if (line.size() >= 2 && line[0] == ';' && line[1] == ';') return ok = Header(line, line_no);
      in_header = false;
      header_end_ = line_no;
    } else if (late_carriers_ == 0 && !have_carriers_ && line.substr(0, 11) == ";;Carriers:") {
      late_carriers_ = line_no;  // a comment: named in the fault of a carrier without a header
    }
    Remember(line, line_no);
    return true;
  });
  if (!ok) return false;
  if (header_end_ == 0) header_end_ = last_line + 1;
  last_line_ = last_line;
  return true;
}

// What the text's end and its headers leave to say, after what its operations said.
void Importer::NoteTextEnd() {
  if (!text_.empty() && text_.back() != '\n') {
    Note("last line", last_line_, 1, "the last line has no line end; read as if it had one");
  }
  for (const auto& [name, line] : yarns_) {
    if (std::find(out_.carrier_names.begin(), out_.carrier_names.end(), name) == out_.carrier_names.end()) {
      Warn(line, 3, "'Yarn-" + name + "' names no carrier of the 'Carriers' header", "yarn-header");
    }
  }
}

// The second pass: every operation read and grouped into rows as it comes.
// A line of the first pass: its needles count towards the range; while the text is small
// enough, a quick line is kept read as its operation, any other as where it stands.
void Importer::Remember(std::string_view line, int line_no) {
  if (!keep_ops_) {
    ScanNeedles(line, line_no);
    return;
  }
  QuickLine q;
  Op op;
  if (ReadQuick(line, &q) && QuickOp(q, line_no, &op)) {
    // Most needles lie within the range already.
    if (!any_needle_ || q.needle < min_needle_ || q.needle > max_needle_) {
      SeeNeedleNumber(q.needle, line.substr(q.needle_column - 1, line.find(' ', q.needle_column - 1) - (q.needle_column - 1)),
                      line_no, q.needle_column);
    }
    if (q.kind == Kind::kXfer && (q.needle2 < min_needle_ || q.needle2 > max_needle_)) {
      SeeNeedleNumber(q.needle2, line.substr(q.needle2_column - 1), line_no, q.needle2_column);
    }
    ops_.push_back(op);
    return;
  }
  // Blank lines and comments are no operations.
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == ';') return;
  ScanNeedles(line, line_no);
  op = Op{};
  op.kind = Kind::kReread;
  op.line = line_no;
  op.SetValue(static_cast<int32_t>(line.data() - text_.data()));
  ops_.push_back(op);
}

// A quick line as its operation, when its carrier is one the header names.
bool Importer::QuickOp(const QuickLine& q, int line_no, Op* op) {
  op->kind = q.kind;
  op->line = line_no;
  op->dir = q.dir;
  op->bed = q.bed;
  op->needle = q.needle;
  op->bed2 = q.bed2;
  op->needle2 = q.needle2;
  if (q.carrier.empty()) return true;
  if (last_single_set_ != 0 && q.carrier == last_single_name_) {
    op->carriers = last_single_set_;
    return true;
  }
  if (std::find(out_.carrier_names.begin(), out_.carrier_names.end(), q.carrier) == out_.carrier_names.end()) return false;
  Token t{q.carrier, 0};
  return Carriers(&t, 1, line_no, &op->carriers);
}

bool Importer::ReadOps() {
  bool ok = true;
  if (keep_ops_) {
    for (const Op& op : ops_) {
      if (op.kind == Kind::kReread) {
        const size_t at = static_cast<size_t>(static_cast<uint32_t>(op.Value()));
        const size_t nl = text_.find('\n', at);
        std::string_view line = text_.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!Operation(line, op.line)) return false;
      } else if (!Apply(op)) {
        return false;
      }
    }
  } else {
    ForEachLine(text_, [&](std::string_view line, int line_no, bool) {
      if (line_no < header_end_) return true;
      return ok = Operation(line, line_no);
    });
  }
  if (!ok) return false;
  NoteTextEnd();
  Close();
  WarnUnfinished();
  NoteSettings();
  return true;
}

// Decides the needles of the job and where knitout needle numbers stand on them.
bool Importer::Layout() {
  const bool any = any_needle_;
  const int64_t span = any ? max_needle_ - min_needle_ + 1 : 1;
  int64_t offset = 0;
  int64_t width = width_;
  if (place_ == Place::kKeep) {
    if (width == 0) width = any ? std::max<int64_t>(max_needle_ + 1, 1) : 1;
  } else {
    if (width == 0) width = span;
    if (any) {
      switch (place_) {
        case Place::kLeft: offset = min_needle_; break;
        case Place::kRight: offset = max_needle_ - (width - 1); break;
        default: offset = min_needle_ - (width - span) / 2; break;
      }
    }
  }
  if (width + 2 * kKnitoutMargin > kMaxNeedles) {
    if (wide_line_ == 0) {  // the Width header itself
      return Fail(1, 1,
                  "the program spans " + std::to_string(width) + " needles; the host takes at most " +
                      std::to_string(kMaxNeedles - 2 * kKnitoutMargin), "width");
    }
    return Fail(wide_line_, wide_column_,
                "needle " + wide_needle_ + " makes the program span " + std::to_string(span) +
                    " needles; the host takes at most " + std::to_string(kMaxNeedles - 2 * kKnitoutMargin),
                "width");
  }
  if (over_width_line_ != 0) {
    return Fail(over_width_line_, over_width_column_,
                "needle " + over_width_needle_ + " makes the needles used span " + std::to_string(span) +
                    ", more than the " + std::to_string(width_) + " of the Width header",
                "needle-outside");
  }
  width_used_ = static_cast<int>(width);
  out_.needle_offset = static_cast<int>(offset);
  columns_ = width_used_ + 2 * kKnitoutMargin;
  JobHeader& job = out_.program.job;
  job.needles = static_cast<uint16_t>(columns_);
  job.left_margin = kKnitoutMargin;
  // The back bed racks by the knitout racking: at R, back needle m stands across front needle
  // m + R, so the simulation and the collision test both see front needle p at p and back
  // needle m at m + Racking, the frame the strokes are placed in.
  job.racking_bed = 1;
  const int carriers = static_cast<int>(out_.carrier_names.size());
  job.rails = static_cast<uint16_t>((carriers + 1) / 2);
  job.bar_zone_shown = carriers > 0;
  carriers_.assign(carriers + 1, Carrier{});
  stitch_ = DensitySetting{static_cast<int16_t>(kDefaultStitchNumber * 100), "N" + std::to_string(kDefaultStitchNumber)};
  for (auto& holds : holds_) holds.assign(width_used_, false);
  hold_owner_.assign(width_used_, 0);
  return true;
}

inline bool Importer::Position(const Op& op, uint8_t bed, int32_t needle, int token, int* pos) {
  const int64_t p = static_cast<int64_t>(needle) - out_.needle_offset;
  if (p < 0 || p >= width_used_) [[unlikely]] {
    return NeedleOutside(op, bed, needle, token);
  }
  *pos = static_cast<int>(p);
  return true;
}

bool Importer::NeedleOutside(const Op& op, uint8_t bed, int32_t needle, int token) {
  return Fail(op.line, ColumnOf(op, token),
              "needle " + NeedleName(bed, needle) + " lies outside the job's needles " +
                  std::to_string(out_.needle_offset) + " to " + std::to_string(out_.needle_offset + width_used_ - 1) +
                  (width_ > 0 ? " (the Width header)" : ""), "needle-outside");
}

// Carriers of a yarn operation must be in action; their first use takes them in.
bool Importer::CarrierUse(const Op& op, int carrier_token) {
  const std::vector<uint8_t>& set = sets_[op.carriers];
  for (size_t i = 0; i < set.size(); ++i) {
    Carrier& c = carriers_[set[i]];
    if (!c.in && !c.pending) {
      const std::string& name = out_.carrier_names[set[i] - 1];
      return Fail(op.line, ColumnOf(op, carrier_token + static_cast<int>(i)),
                  "carrier " + Q(name) + " is not in action: expected 'in " + name + "' or 'inhook " + name + "' before", "carrier-not-in");
    }
  }
  if (hook_set_ != 0) {
    for (uint8_t s : set) {
      const auto& h = sets_[hook_set_];
      if (std::find(h.begin(), h.end(), s) != h.end()) hook_used_ = true;
    }
  }
  return true;
}

bool Importer::OpenFits(RowKind kind, char dir, uint16_t set) const {
  if (!row_.open || row_.kind != kind || row_.rack_q != rack_q_) return false;
  if (kind == RowKind::kKnit || kind == RowKind::kSplit) return row_.dir == dir && row_.set == set;
  return true;
}

// Rows without a speed of the program's run at the host's speed for their kind.
uint16_t Importer::SpeedFor(RowKind kind) {
  if (speed_given_) return speed_;
  if (default_speed_line_ == 0) default_speed_line_ = row_.row.line;
  return kind == RowKind::kXfer || kind == RowKind::kDrop ? kDefaultBareSpeed : kDefaultYarnSpeed;
}

// The take-down text of a roller advance, in the form the machine family reads: families 2 and
// 3 parse a main take-down value ("WA:100%", "WA: 100"), the others keep the text as it is.
std::string Importer::TakeDownFor(int advance) {
  const int value = std::clamp(advance, 0, 999);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", value);
  switch (family_) {
    case 2: return std::string("WA:") + digits + "%";
    case 3: return std::string("WA: ") + digits;
    default: return "W" + std::to_string(value);
  }
}

void Importer::Open(RowKind kind, char dir, uint16_t set, int line) {
  row_.open = true;
  row_.kind = kind;
  row_.set = set;
  row_.rack_q = rack_q_;
  // Rows without yarn have no direction of their own: the carriage comes back.
  row_.dir = (kind == RowKind::kXfer || kind == RowKind::kDrop) ? (last_dir_ == '>' ? '<' : '>') : dir;
  row_.row = Row{};
  row_.row.line = line;
  row_.speed = SpeedFor(kind);
  if (!roller_given_ && default_roller_line_ == 0) default_roller_line_ = line;
  const int advance = roller_advance_ + add_roller_;
  if (advance < 0 || advance > 999) {
    Note("roller range", line, 1,
         "a roller advance of " + std::to_string(advance) + " does not fit a take-down value of 0 to 999; " +
             std::to_string(std::clamp(advance, 0, 999)) + " is used");
  }
  row_.row.takedown = TakeDownFor(advance);
  add_roller_ = 0;
  if (!stitch_given_ && kind != RowKind::kXfer && default_stitch_line_ == 0) default_stitch_line_ = line;
  row_.row.front.assign(columns_, 0);
  row_.row.back.assign(columns_, 0);
  for (int b = 0; b < 2; ++b) {
    row_.row.densities[2 * b] = stitch_;
    row_.claimed[b][0] = row_.claimed[b][1] = false;
  }
  row_.coded = false;
  row_.hold_bed = -1;
  row_.hold_claimed.assign(width_used_, false);
  row_.source = RowSource{};
  row_.source.first_line = row_.source.last_line = line;
  row_.source.quarter_pitch = (rack_q_ & 3) != 0;
  row_.any = false;
  row_.carrier_line.assign(sets_[set].size(), 0);
}

// Lets the carrier's stroke in the last row run on to `target` in direction `dir`: a kickback
// done in the pass before, which changes nothing else, since no row has come between.
bool Importer::RunOn(uint8_t slot, char dir, int target) {
  if (out_.program.events.empty()) return false;
  Row* last = std::get_if<Row>(&out_.program.events.back());
  if (last == nullptr || last->direction != dir) return false;
  Carrier& carrier = carriers_[slot];
  for (auto it = last->actions.rbegin(); it != last->actions.rend(); ++it) {
    auto* stroke = std::get_if<CarrierStroke>(&*it);
    if (stroke == nullptr || stroke->slot != slot) continue;
    if (stroke->to != carrier.pos || (dir == '>' ? target < stroke->to : target > stroke->to)) return false;
    stroke->to = static_cast<int16_t>(target);
    carrier.pos = target;
    return true;
  }
  return false;
}

void Importer::Emit(Row&& row, RowSource&& source) {
  last_dir_ = row.direction;
  out_.program.events.emplace_back(std::move(row));
  out_.rows.push_back(std::move(source));
  ++out_.program.row_count;
}

// A row of carrier moves only; it takes speed, take-down and densities from the row it
// prepares, if any.
void Importer::EmitMoves(const std::vector<std::pair<uint8_t, int>>& moves, char dir, int line, const Row* like) {
  if (moves.empty()) return;
  Row row;
  row.line = line;
  row.direction = dir;
  row.racking = static_cast<int8_t>(FloorDiv(rack_q_, 4));
  row.racking_after = row.racking;
  if (like != nullptr) {
    row.speed = like->speed;
    row.takedown = like->takedown;
    for (int k = 0; k < 4; ++k) row.densities[k] = like->densities[k];
  } else {
    row.speed = SpeedFor(RowKind::kMove);
    row.takedown = TakeDownFor(roller_advance_);
    row.densities[0] = row.densities[2] = stitch_;
  }
  row.front.assign(columns_, 0);
  row.back.assign(columns_, 0);
  for (const auto& [slot, target] : moves) {
    Carrier& carrier = carriers_[slot];
    CarrierStroke stroke;
    stroke.line = line;
    stroke.rail = static_cast<uint8_t>((slot + 1) / 2);
    stroke.slot = slot;
    stroke.from = static_cast<int16_t>(carrier.pos);
    stroke.to = static_cast<int16_t>(target);
    row.actions.emplace_back(stroke);
    carrier.pos = target;
    carrier.dir = dir;
  }
  RowSource source;
  source.first_line = source.last_line = line;
  source.quarter_pitch = (rack_q_ & 3) != 0;
  if (source.quarter_pitch) row.actions.emplace_back(CollisionTest{line, false, 0, 0});
  Emit(std::move(row), std::move(source));
}

void Importer::Close() {
  if (!row_.open) return;
  row_.open = false;
  // Transfers that moved nothing (from empty sliders and needles) leave no row.
  if (!row_.coded && (row_.kind == RowKind::kXfer || row_.kind == RowKind::kDrop)) return;
  Row& row = row_.row;
  row.direction = row_.dir;
  row.racking = static_cast<int8_t>(FloorDiv(row_.rack_q, 4));
  row.racking_after = row.racking;
  // A loop moved out to a back slider goes through the front needle that faces it: the hold
  // buffer's place of bs.n is then the front column less the racking, that of fs.n the back
  // column plus the racking (the library adds the racking of the racking bed itself).
  row.move_distance = static_cast<int8_t>(row_.hold_bed == 0 ? row.racking : 0);
  row.speed = row_.speed;
  if (row_.kind == RowKind::kKnit || row_.kind == RowKind::kSplit) {
    // The library sees a back needle at its whole place (m + Racking): the strokes and the
    // carriers' sides are taken there, so that a quarter pitch puts no carrier over a needle.
    const int hi = FloorDiv(row_.max_q, 4);
    // A split row is not drawn racked, while its strokes are: a stroke's left end, which the
    // library marks on the back row, must also clear the back needles where they are drawn.
    const bool back_codes = std::any_of(row.back.begin(), row.back.end(), [](uint8_t c) { return c != 0; });
    const int lo = FloorDiv(row_.min_q, 4) - (row_.kind == RowKind::kSplit && back_codes && row.racking > 0 ? row.racking : 0);
    const bool right = row_.dir == '>';
    const std::vector<uint8_t>& set = sets_[row_.set];
    // A carrier standing on the wrong side of the first stitch goes there first (a kickback):
    // its last stroke runs on to that place when it was the last row's, else a row of its own.
    std::vector<std::pair<uint8_t, int>> moves;
    for (uint8_t slot : set) {
      const Carrier& carrier = carriers_[slot];
      if (!carrier.known) continue;
      if (right ? carrier.pos >= lo : carrier.pos <= hi) {
        const int target = right ? lo - kStrokeOvershoot : hi + kStrokeOvershoot;
        if (!RunOn(slot, right ? '<' : '>', target)) moves.emplace_back(slot, target);
      }
    }
    EmitMoves(moves, right ? '<' : '>', row_.source.first_line, &row);
    for (size_t i = 0; i < set.size(); ++i) {
      Carrier& carrier = carriers_[set[i]];
      CarrierStroke stroke;
      stroke.line = row_.carrier_line[i] != 0 ? row_.carrier_line[i] : row_.source.first_line;
      stroke.rail = static_cast<uint8_t>((set[i] + 1) / 2);
      stroke.slot = set[i];
      stroke.from =
          static_cast<int16_t>(carrier.known ? carrier.pos : right ? lo - kStrokeOvershoot : hi + kStrokeOvershoot);
      stroke.to = static_cast<int16_t>(right ? hi + kStrokeOvershoot : lo - kStrokeOvershoot);
      row.actions.emplace_back(stroke);
      carrier.known = true;
      carrier.pos = stroke.to;
      carrier.dir = row_.dir;
      carrier.in = true;
      carrier.pending = false;
    }
  }
  KickBack(row, row_.set, row_.source.first_line);
  // At a quarter pitch no needles face each other: both beds may knit, so the pair test is off.
  if (row_.source.quarter_pitch) row.actions.emplace_back(CollisionTest{row_.source.first_line, false, 0, 0});
  Emit(std::move(row), std::move(row_.source));
}

// Implicit kickbacks: a carrier of another set standing over a needle that the row works on
// moves back towards its own yarn, to the first place clear of the row's needles.
void Importer::KickBack(const Row& row, uint16_t set, int line) {
  auto occupied = [&](int pos) {
    const int front_column = pos + kKnitoutMargin;
    const int back_column = pos + kKnitoutMargin - row.racking;  // back needle m stands at m + Racking
    return (front_column >= 0 && front_column < columns_ && row.front[front_column] != 0) ||
           (back_column >= 0 && back_column < columns_ && row.back[back_column] != 0);
  };
  const std::vector<uint8_t>& own = sets_[set];
  std::vector<std::pair<uint8_t, int>> left, right;
  for (size_t slot = 1; slot < carriers_.size(); ++slot) {
    const Carrier& carrier = carriers_[slot];
    if (!carrier.known || std::find(own.begin(), own.end(), slot) != own.end() || !occupied(carrier.pos)) continue;
    const int step = carrier.dir == '>' ? -1 : 1;
    int place = carrier.pos + step;
    while (occupied(place)) place += step;
    (step < 0 ? left : right).emplace_back(static_cast<uint8_t>(slot), place);
  }
  EmitMoves(left, '<', line, &row);
  EmitMoves(right, '>', line, &row);
}

// `out`: the carrier leaves the knitting for its parking place beside the nearer edge.
bool Importer::Park(const Op& op, uint8_t slot) {
  Carrier& carrier = carriers_[slot];
  if (!carrier.known) return true;
  const int left = -kStrokeOvershoot;
  const int right = width_used_ - 1 + kStrokeOvershoot;
  if (2 * carrier.pos < width_used_ - 1) {
    if (carrier.pos > left) EmitMoves({{slot, left}}, '<', op.line, nullptr);
  } else if (carrier.pos < right) {
    EmitMoves({{slot, right}}, '>', op.line, nullptr);
  }
  return true;
}

// A transfer or split goes to the needle of the other bed that faces its own: at racking R,
// back needle n faces front needle n + R; at a quarter pitch none face each other.
bool Importer::PartnerFaces(const Op& op, int partner_token) {
  if (IsBack(op.bed) == IsBack(op.bed2)) {
    return Fail(op.line, ColumnOf(op, partner_token),
                "a transfer goes to the other bed: expected a " + std::string(IsBack(op.bed) ? "front" : "back") +
                    " needle after " + NeedleName(op.bed, op.needle), "same-bed");
  }
  if (IsSlider(op.bed) && IsSlider(op.bed2)) {
    return Fail(op.line, ColumnOf(op, partner_token),
                "a slider's loops go to a needle of the other bed: expected " +
                    std::string(IsBack(op.bed2) ? "b" : "f") + " after " + NeedleName(op.bed, op.needle), "same-bed");
  }
  if ((rack_q_ & 3) != 0) {
    return Fail(op.line, ColumnOf(op, 0),
                "no needles face each other at racking " + RackText(rack_q_) + ": a transfer needs a whole racking", "quarter-transfer");
  }
  const int rack = rack_q_ / 4;
  const int32_t front = IsBack(op.bed) ? op.needle2 : op.needle;
  const int32_t back = IsBack(op.bed) ? op.needle : op.needle2;
  if (front == back + rack) return true;
  const std::string expected = IsBack(op.bed) ? NeedleName(op.bed2, op.needle + rack) : NeedleName(op.bed2, op.needle - rack);
  return Fail(op.line, ColumnOf(op, partner_token),
              NeedleName(op.bed, op.needle) + " faces " + expected + " at racking " + RackText(rack_q_) +
                  ": expected " + expected, "not-facing");
}

// A transfer to or from a slider becomes a move of the needle at its other end out into the
// hold buffer or in from it, on that needle's bed. The buffer has one place a needle position
// for both beds' sliders, so fs.n and bs.n cannot hold loops at once.
bool Importer::SliderTransfer(const Op& op, NeedleCodes* codes, NeedlePlace* place) {
  const bool out = IsSlider(op.bed2);  // needle -> slider
  const uint8_t needle_bed = out ? op.bed : op.bed2;
  const uint8_t slider_bed = out ? op.bed2 : op.bed;
  const int needle_pos = (out ? place->column : place->partner_column) - kKnitoutMargin;
  const int slider_pos = (out ? place->partner_column : place->column) - kKnitoutMargin;
  codes->pair = false;
  codes->hold = true;
  codes->other = 0;
  place->back = IsBack(needle_bed);
  place->column = needle_pos + kKnitoutMargin;
  place->hold_entry = slider_pos;
  if (slider_moves_++ == 0) slider_line_ = op.line;
  // Nothing to move: the buffer would give the needle an empty place, or take one for the slider.
  const bool loops = out ? holds_[needle_bed][needle_pos] : holds_[slider_bed][slider_pos];
  codes->own = loops ? (out ? kHoldOut : kHoldIn) : 0;
  if (out && loops && hold_owner_[slider_pos] != 0 && hold_owner_[slider_pos] != slider_bed + 1) {
    const uint8_t other = static_cast<uint8_t>(hold_owner_[slider_pos] - 1);
    return Fail(op.line, ColumnOf(op, 2),
                NeedleName(slider_bed, out ? op.needle2 : op.needle) + " cannot take loops while " +
                    NeedleName(other, out ? op.needle2 : op.needle) +
                    " holds some: the machine keeps the sliders' loops of both beds in one place a needle", "slider-place");
  }
  return true;
}

// The setting (0 or 1: the first or second density of the bed) a knit or tuck takes with the
// current stitch; -1: both are taken by other stitches.
int Importer::SettingFor(uint8_t own, int bed_index) const {
  if (own != 'M' && own != 'F') return 0;
  // Each stitch value a row claims keeps the number of the stitch statement it came from.
  for (int k = 0; k < 2; ++k) {
    if (!row_.claimed[bed_index][k] || row_.claimed_stitch[bed_index][k] == stitch_number_) return k;
    const DensitySetting& density = row_.row.densities[2 * bed_index + k];
    if (density.value == stitch_.value && density.name == stitch_.name) return k;
  }
  return -1;
}

Misfit Importer::FitsOpenRow(const Op& op, const NeedleCodes& codes, const NeedlePlace& place, int* setting) const {
  if (!OpenFits(codes.kind, place.dir, op.carriers)) return Misfit::kOtherPass;
  // A stitch behind the last one in the pass's direction begins the next pass.
  if ((codes.kind == RowKind::kKnit || codes.kind == RowKind::kSplit) && row_.any) {
    if (place.dir == '>' ? place.quarter < row_.last_q : place.quarter > row_.last_q) return Misfit::kOtherPass;
  }
  const std::vector<uint8_t>& own_bed = place.back ? row_.row.back : row_.row.front;
  const std::vector<uint8_t>& other_bed = place.back ? row_.row.front : row_.row.back;
  if (codes.own != 0 && own_bed[place.column] != 0) return Misfit::kNeedleTwice;
  if (codes.pair && other_bed[place.partner_column] != 0) return Misfit::kNeedleTwice;
  if (codes.hold) {
    if (row_.hold_claimed[place.hold_entry]) return Misfit::kNeedleTwice;
    const int bed = place.back ? 1 : 0;
    if (codes.own != 0 && row_.hold_bed >= 0 && row_.hold_bed != bed && (rack_q_ / 4) != 0) return Misfit::kSliderBeds;
  }
  // At a whole racking facing needles cannot both act in one pass, unless as a transfer pair.
  if (!codes.pair && !codes.hold && codes.own != 0 && (rack_q_ & 3) == 0) {
    const int facing = place.column + (place.back ? rack_q_ / 4 : -rack_q_ / 4);
    if (facing >= 0 && facing < columns_ && other_bed[facing] != 0) return Misfit::kFacingNeedles;
  }
  *setting = SettingFor(codes.own, place.back ? 1 : 0);
  return *setting >= 0 ? Misfit::kFits : Misfit::kStitchSettings;
}

// The codes into the open row, with the density setting a knit or tuck claims.
void Importer::WriteCodes(const Op& op, const NeedleCodes& codes, const NeedlePlace& place, int setting) {
  if (codes.hold) {
    row_.hold_claimed[place.hold_entry] = true;
    if (codes.own != 0) row_.hold_bed = place.back ? 1 : 0;
  }
  if (codes.own != 0 || codes.pair) row_.coded = true;
  if (codes.own != 0) {
    uint8_t code = codes.own;
    const int bed_index = place.back ? 1 : 0;
    if (codes.own == 'M' || codes.own == 'F') {
      if (!row_.claimed[bed_index][setting]) {
        row_.claimed[bed_index][setting] = true;
        row_.claimed_stitch[bed_index][setting] = stitch_number_;
        row_.row.densities[2 * bed_index + setting] = stitch_;
      }
      if (setting == 1) code = codes.own == 'M' ? 'm' : 'f';
    }
    (place.back ? row_.row.back : row_.row.front)[place.column] = code;
    row_.source.SetLine(place.back, place.column, op.line);
  }
  if (codes.pair) {
    (place.back ? row_.row.front : row_.row.back)[place.partner_column] = codes.other;
    row_.source.SetLine(!place.back, place.partner_column, op.line);
  }
}

// The loops each needle and slider holds after the operation, as knitout says.
void Importer::Loops(const Op& op, int pos, int partner_pos) {
  std::vector<uint8_t>& own = holds_[op.bed];
  const bool yarn = op.carriers != 0;
  switch (op.kind) {
    case Kind::kKnit: own[pos] = yarn; break;
    case Kind::kDrop: own[pos] = false; break;
    case Kind::kTuck: if (yarn) own[pos] = true; break;
    case Kind::kSplit: case Kind::kXfer: {
      std::vector<uint8_t>& other = holds_[op.bed2];
      if (own[pos]) other[partner_pos] = true;
      own[pos] = op.kind == Kind::kSplit && yarn;
      break;
    }
    default: break;
  }
  // A slider's place in the hold buffer is its own while it holds loops.
  if (!IsSlider(op.bed) && !IsSlider(op.bed2)) return;
  for (uint8_t bed : {op.bed, op.bed2}) {
    if (!IsSlider(bed)) continue;
    const int p = bed == op.bed ? pos : partner_pos;
    if (holds_[bed][p]) {
      hold_owner_[p] = static_cast<uint8_t>(bed + 1);
    } else if (hold_owner_[p] == bed + 1) {
      hold_owner_[p] = 0;
    }
  }
}

// A knit, tuck or miss that goes on with the open pass: the same carriers, direction and racking,
// its needle on from the last, free and facing nothing, the stitch value the pass has. Most
// operations of a program are such; anything else takes the whole way below.
bool Importer::GoesOn(const Op& op) {
  if (!row_.open || !row_.any || row_.kind != RowKind::kKnit || op.carriers != row_.set || op.bed >= 2 ||
      row_.rack_q != rack_q_ || hook_set_ != 0 || row_.dir != (op.dir > 0 ? '>' : '<')) {
    return false;
  }
  const int64_t p = static_cast<int64_t>(op.needle) - out_.needle_offset;
  if (p < 0 || p >= width_used_) return false;
  const int pos = static_cast<int>(p);
  const bool back = op.bed == kB;
  const int quarter = 4 * pos + (back ? rack_q_ : 0);
  if (op.dir > 0 ? quarter < row_.last_q : quarter > row_.last_q) return false;
  const int column = pos + kKnitoutMargin;
  if (op.kind != Kind::kMiss) {
    std::vector<uint8_t>& own = back ? row_.row.back : row_.row.front;
    const std::vector<uint8_t>& other = back ? row_.row.front : row_.row.back;
    if (own[column] != 0) return false;
    if ((rack_q_ & 3) == 0) {
      const int facing = column + (back ? rack_q_ / 4 : -rack_q_ / 4);
      if (facing >= 0 && facing < columns_ && other[facing] != 0) return false;
    }
    const int b = back ? 1 : 0;
    if (!row_.claimed[b][0] || row_.claimed_stitch[b][0] != stitch_number_) return false;
    own[column] = op.kind == Kind::kKnit ? 'M' : 'F';
    row_.coded = true;
    row_.source.SetLine(back, column, op.line);
    holds_[op.bed][pos] = 1;
  }
  row_.source.last_line = op.line;
  row_.min_q = std::min(row_.min_q, quarter);
  row_.max_q = std::max(row_.max_q, quarter);
  row_.last_q = quarter;
  return true;
}

// A transfer between facing needles that joins the open transfer row, neither needle acting
// in it yet; anything else takes the whole way below.
bool Importer::TransferGoesOn(const Op& op) {
  if (!row_.open || row_.kind != RowKind::kXfer || row_.rack_q != rack_q_ || (rack_q_ & 3) != 0 || op.bed >= 2 ||
      op.bed2 >= 2 || op.bed == op.bed2) {
    return false;
  }
  const bool back = op.bed == kB;
  const int32_t front_needle = back ? op.needle2 : op.needle;
  const int32_t back_needle = back ? op.needle : op.needle2;
  if (front_needle != back_needle + rack_q_ / 4) return false;
  const int64_t p = static_cast<int64_t>(op.needle) - out_.needle_offset;
  const int64_t q = static_cast<int64_t>(op.needle2) - out_.needle_offset;
  if (p < 0 || p >= width_used_ || q < 0 || q >= width_used_) return false;
  const int pos = static_cast<int>(p), partner_pos = static_cast<int>(q);
  const int column = pos + kKnitoutMargin, partner_column = partner_pos + kKnitoutMargin;
  std::vector<uint8_t>& own = back ? row_.row.back : row_.row.front;
  std::vector<uint8_t>& other = back ? row_.row.front : row_.row.back;
  if (own[column] != 0 || other[partner_column] != 0) return false;
  row_.source.last_line = op.line;
  row_.coded = true;
  own[column] = kTransferCode;
  row_.source.SetLine(back, column, op.line);
  other[partner_column] = kReceiveCode;
  row_.source.SetLine(!back, partner_column, op.line);
  std::vector<uint8_t>& held = holds_[op.bed];
  if (held[pos]) holds_[op.bed2][partner_pos] = true;
  held[pos] = false;
  return true;
}

bool Importer::NeedleOp(const Op& op) {
  if ((op.kind == Kind::kKnit || op.kind == Kind::kTuck || op.kind == Kind::kMiss) && op.carriers != 0 && GoesOn(op)) {
    return true;
  }
  if (op.kind == Kind::kXfer && TransferGoesOn(op)) return true;
  NeedleCodes codes = CodesOf(op);
  if (op.carriers != 0 && !CarrierUse(op, codes.carrier_token)) return false;
  int pos = 0, partner_pos = 0;
  if (!Position(op, op.bed, op.needle, codes.needle_token, &pos)) return false;
  if (codes.pair && (!Position(op, op.bed2, op.needle2, codes.needle_token + 1, &partner_pos) ||
                     !PartnerFaces(op, codes.needle_token + 1))) {
    return false;
  }
  NeedlePlace place;
  place.back = IsBack(op.bed);
  place.column = pos + kKnitoutMargin;
  place.partner_column = partner_pos + kKnitoutMargin;
  // Where the needle stands across the front bed, in quarter needles: at R, back needle m
  // stands at m + R.
  place.quarter = 4 * pos + (place.back ? rack_q_ : 0);
  place.dir = op.dir > 0 ? '>' : '<';
  if (codes.pair && (IsSlider(op.bed) || IsSlider(op.bed2)) && !SliderTransfer(op, &codes, &place)) return false;
  // A split of a needle without loops sends nothing over: it forms a loop as a knit does.
  if (op.kind == Kind::kSplit && op.carriers != 0 && !holds_[op.bed][pos]) {
    codes.own = 'M';
    codes.pair = false;
  }
  if (codes.own == 'C' && yarn_splits_++ == 0) yarn_split_line_ = op.line;
  int setting = 0;
  const Misfit misfit = FitsOpenRow(op, codes, place, &setting);
  if (misfit != Misfit::kFits) {
    if (misfit != Misfit::kOtherPass) {
      const int reason = static_cast<int>(misfit) - static_cast<int>(Misfit::kNeedleTwice);
      if (out_.splits[reason]++ == 0) split_lines_[reason] = op.line;
    }
    Close();
    Open(codes.kind, place.dir, op.carriers, op.line);
    setting = 0;  // a fresh row: every setting is free
  }
  row_.source.last_line = op.line;
  if (codes.kind == RowKind::kKnit || codes.kind == RowKind::kSplit) {
    // The stroke spans the row's stitches; carriers take the line of the first.
    row_.min_q = row_.any ? std::min(row_.min_q, place.quarter) : place.quarter;
    row_.max_q = row_.any ? std::max(row_.max_q, place.quarter) : place.quarter;
    row_.last_q = place.quarter;
    row_.any = true;
    for (int& line : row_.carrier_line) {
      if (line == 0) line = op.line;
    }
  }
  WriteCodes(op, codes, place, setting);
  Loops(op, pos, partner_pos);
  return true;
}

bool Importer::Apply(const Op& op) {
    switch (op.kind) {
      case Kind::kKnit: case Kind::kTuck: case Kind::kMiss: case Kind::kSplit: case Kind::kXfer: case Kind::kDrop:
      case Kind::kAmiss:
        if (!NeedleOp(op)) return false;
        break;
      case Kind::kIn: case Kind::kInhook:
        if (!BringIn(op)) return false;
        break;
      case Kind::kReleasehook:
        if (!ReleaseHook(op)) return false;
        break;
      case Kind::kOut: case Kind::kOuthook:
        if (!TakeOut(op)) return false;
        break;
      case Kind::kRack:
        if (op.Value() != rack_q_) {
          Close();
          rack_q_ = op.Value();
        }
        break;
      case Kind::kStitch:
        stitch_ = DensitySetting{static_cast<int16_t>(op.Value()), ""};
        ++stitch_number_;
        stitch_given_ = true;
        break;
      case Kind::kStitchNumber:
        stitch_ = DensitySetting{static_cast<int16_t>(op.Value() * 100), "N" + std::to_string(op.Value())};
        ++stitch_number_;
        stitch_given_ = true;
        break;
      case Kind::kSpeedNumber:
        if (!speed_given_ || op.Value() != speed_) {
          Close();
          speed_ = static_cast<uint16_t>(op.Value());
          speed_given_ = true;
        }
        break;
      case Kind::kRollerAdvance:
        if (!roller_given_ || op.Value() != roller_advance_) {
          Close();
          roller_advance_ = op.Value();
          roller_given_ = true;
        }
        break;
      case Kind::kAddRollerAdvance:
        // For the next pass only.
        Close();
        add_roller_ += op.Value();
        break;
      case Kind::kPause:
        Close();
        break;
      case Kind::kReread:
        break;  // read again by ReadOps
    }
  return true;
}

// What the machine files got that the program did not say, and the passes cut into rows.
void Importer::NoteSettings() {
  if (!speed_given_ && default_speed_line_ != 0) {
    Note("speed", default_speed_line_, 1,
         "no x-speed-number before this row: rows run at the host's speeds, " + std::to_string(kDefaultYarnSpeed) +
             " with yarn and " + std::to_string(kDefaultBareSpeed) + " for transfers and drops");
  }
  if (!roller_given_ && default_roller_line_ != 0) {
    Note("take-down", default_roller_line_, 1,
         "no x-roller-advance before this row: rows take the host's take-down " + Q(TakeDownFor(kDefaultRollerAdvance)));
  }
  if (!stitch_given_ && default_stitch_line_ != 0) {
    Note("stitch", default_stitch_line_, 1,
         "no stitch or x-stitch-number before this row: stitches take the host's density " +
             std::to_string(kDefaultStitchNumber * 100) + " N" + std::to_string(kDefaultStitchNumber));
  }
  static const char* const kWhy[] = {
      "a needle or a slider's place acts twice",
      "facing needles at a whole racking would act together",
      "a bed has a third stitch value",
      "sliders of both beds take part at a racking other than 0",
  };
  for (int k = 0; k < static_cast<int>(PassSplit::kCount); ++k) {
    if (out_.splits[k] == 0) continue;
    Note("split " + std::to_string(k), split_lines_[k], 1,
         std::to_string(out_.splits[k]) + (out_.splits[k] == 1 ? " pass was" : " passes were") +
             " cut into another row where " + kWhy[k] + " (the first here)");
  }
  if (yarn_splits_ > 0) {
    Note("splits", yarn_split_line_, 1,
         std::to_string(yarn_splits_) + (yarn_splits_ == 1 ? " split is" : " splits are") +
             " simulated; the machine files have no split stitch, their needles knit nothing there (the first "
             "here)");
  }
  if (slider_moves_ > 0) {
    Note("sliders", slider_line_, 1,
         std::to_string(slider_moves_) +
             " transfers with sliders are simulated through the hold buffer; the machine files have no slider "
             "transfers (the first here)");
  }
}

// `in`, `inhook`: the carriers wait for their first stitch; `inhook` holds them on the hook.
bool Importer::BringIn(const Op& op) {
  const std::vector<uint8_t>& set = sets_[op.carriers];
  for (size_t i = 0; i < set.size(); ++i) {
    Carrier& carrier = carriers_[set[i]];
    if (carrier.in || carrier.pending) {
      return Fail(op.line, ColumnOf(op, 1 + static_cast<int>(i)),
                  "carrier " + Q(out_.carrier_names[set[i] - 1]) + " is in action already", "carrier-in-twice");
    }
    carrier.pending = true;
    carrier.mark_line = op.line;
  }
  if (op.kind != Kind::kInhook) return true;
  if (hook_set_ != 0) {
    return Fail(op.line, ColumnOf(op, 0),
                "the inserting hook still holds the carriers brought in at line " + std::to_string(hook_line_) +
                    ": expected 'releasehook' first", "hook");
  }
  hook_set_ = op.carriers;
  hook_used_ = false;
  hook_line_ = op.line;
  return true;
}

// `releasehook`: only the carriers the hook holds, and only once they have made a stitch.
bool Importer::ReleaseHook(const Op& op) {
  if (hook_set_ == 0 || hook_set_ != op.carriers) {
    return Fail(op.line, ColumnOf(op, 1),
                hook_set_ == 0 ? std::string("the inserting hook holds no carriers: expected 'inhook' before")
                               : "the inserting hook holds the carriers of line " + std::to_string(hook_line_) +
                                     ", not these", "hook");
  }
  if (!hook_used_) {
    return Fail(op.line, ColumnOf(op, 0), "expected a stitch with the hooked carriers before 'releasehook'", "hook");
  }
  hook_set_ = 0;
  return true;
}

// `out`, `outhook`: the open row ends and the carriers go to their parking places.
bool Importer::TakeOut(const Op& op) {
  const std::vector<uint8_t>& set = sets_[op.carriers];
  for (size_t i = 0; i < set.size(); ++i) {
    const Carrier& carrier = carriers_[set[i]];
    if (!carrier.in && !carrier.pending) {
      return Fail(op.line, ColumnOf(op, 1 + static_cast<int>(i)),
                  "carrier " + Q(out_.carrier_names[set[i] - 1]) + " is not in action: nothing to take out", "out-not-in");
    }
  }
  Close();
  for (uint8_t slot : set) {
    Carrier& carrier = carriers_[slot];
    if (carrier.pending && !carrier.in) {
      Warn(op.line, 1, "carrier " + Q(out_.carrier_names[slot - 1]) + " goes out without a stitch since line " +
                           std::to_string(carrier.mark_line),
           "out-without-stitch");
    }
    if (!Park(op, slot)) return false;
    carrier.in = carrier.pending = false;
  }
  if (hook_set_ != 0 && hook_set_ == op.carriers) hook_set_ = 0;
  return true;
}

// At the program's end: carriers brought in and never used, a hook never released.
void Importer::WarnUnfinished() {
  for (size_t slot = 1; slot < carriers_.size(); ++slot) {
    const Carrier& carrier = carriers_[slot];
    if (carrier.pending && !carrier.in) {
      Warn(carrier.mark_line, 1, "carrier " + Q(out_.carrier_names[slot - 1]) + " is brought in but never used",
           "carrier-never-used");
    }
  }
  if (hook_set_ != 0) Warn(hook_line_, 1, "the inserting hook is never released", "hook-not-released");
}

std::variant<KnitoutImport, ParseError> Importer::Run() {
  keep_ops_ = text_.size() <= kept_ops_text_;
  if (keep_ops_) {
    // One operation a line at most: counting the lines first spares the copies of a growing list.
    // About one operation for every 12 bytes; the list grows if a program's lines are shorter.
    ops_.reserve(16 + text_.size() / 12);
  }
  if (!Scan() || !Layout() || !ReadOps()) return error_;
  return std::move(out_);
}

}  // namespace

int RowSource::LineAt(bool back, int column) const {
  for (const Run& r : runs_[back ? 1 : 0]) {
    const int32_t d = column - r.column;
    if (r.column_step == 0) {
      if (d == 0) return r.line;
      continue;
    }
    if (d % r.column_step != 0) continue;
    const int32_t k = d / r.column_step;
    if (k >= 0 && k < r.count) return r.line + k * r.line_step;
  }
  return 0;
}

void RowSource::Lines(bool back, int columns, std::vector<int>* out) const {
  out->assign(static_cast<size_t>(std::max(columns, 0)), 0);
  for (const Run& r : runs_[back ? 1 : 0]) {
    for (int32_t k = 0; k < r.count; ++k) {
      const int64_t c = r.column + static_cast<int64_t>(k) * r.column_step;
      if (c >= 0 && c < columns) (*out)[static_cast<size_t>(c)] = r.line + k * r.line_step;
    }
  }
}

// A run of one column takes the second as its step; otherwise a new run starts.
void RowSource::StartOrTurn(std::vector<Run>& runs, int column, int line) {
  if (!runs.empty()) {
    Run& r = runs.back();
    if (r.count == 1 && column != r.column) {
      r.column_step = column - r.column;
      r.line_step = line - r.line;
      r.count = 2;
      return;
    }
  }
  runs.push_back(Run{line, 0, column, 0, 1});
}

bool LooksLikeKnitout(std::string_view text) { return text.substr(0, 10) == ";!knitout-"; }

std::variant<KnitoutImport, ParseError> ImportKnitout(std::string_view text, const std::string& file,
                                                      size_t kept_ops_text) {
  return Importer(text, file, kept_ops_text).Run();
}

std::string NoteToString(const std::string& file, const SourceNote& note, const char* kind) {
  std::string s = file + ":" + std::to_string(note.line) + ":" + std::to_string(note.column) + ": " + kind + ": " + note.text;
  if (note.count > 1) {
    s += " (" + std::to_string(note.count) + " times; lines " + std::to_string(note.line);
    for (int line : note.lines) s += ", " + std::to_string(line);
    if (note.count > 1 + static_cast<int>(note.lines.size())) s += ", ...";
    s += ")";
  }
  return s;
}

bool ReadsLikeKnitout(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == ';') return true;
    const std::string_view word = line.substr(0, line.find_first_of(" \t"));
    Kind kind;
    return Classify(word, &kind) || word.substr(0, 2) == "x-";
  }
  return false;
}

}  // namespace host
