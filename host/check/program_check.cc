/*
 * Turns a checked program into findings and text. HostFindings walks the rows for yarn used
 * without a carrier stroke, rails out of range and carriers that start away from where they stand.
 * CollisionFindings maps collision records, as ParseCollisionReport reads them, to needles,
 * carriers and knitout lines. AddModelFindings swaps the import warnings the knitout model repeats
 * for the model's own findings. SortFindings puts errors first and then orders by line;
 * FormatFindings collapses findings by code into a table and summary, and ListFindings gives one
 * tab-separated line each. A CheckSource from CheckSourceOf only points into its ProgramSource, so
 * that source must outlive it.
 */
#include "check/program_check.h"

#include <algorithm>
#include <array>
#include <map>

namespace host {
namespace {

// Reads a decimal token followed by one blank.
bool ReadInt(std::string_view t, size_t* i, int* out) {
  // Worked example: "-12 3" from 0 sets negative, reads 12 and finds the blank at 3, so out is -12
  // and *i becomes 4. *i and *out change only on success.
  size_t k = *i;
  bool negative = false;
  if (k < t.size() && t[k] == '-') {
    negative = true;
    ++k;
  }
  const size_t digits = k;
  long v = 0;
  while (k < t.size() && t[k] >= '0' && t[k] <= '9') {
    v = v * 10 + (t[k] - '0');
    // Any longer digit run fails the token, and so the whole report, before v can grow past what
    // fits in an int.
    if (v > 1000000) return false;
    ++k;
  }
  // k == digits rejects a token with no digits, including a lone "-". The required blank means
  // even the last token of a report needs a trailing blank.
  if (k == digits || k >= t.size() || t[k] != ' ') return false;
  *out = static_cast<int>(negative ? -v : v);
  *i = k + 1;
  return true;
}

// A letter is one character, whatever it is, followed by one blank.
bool ReadChar(std::string_view t, size_t* i, char* out) {
  // Needs the character and a blank after it; any character is taken, a digit or a blank included.
  if (*i + 1 >= t.size() || t[*i + 1] != ' ') return false;
  *out = t[*i];
  *i += 2;
  return true;
}

std::string CarrierName(const CheckSource& s, int slot) { return CarrierNameOf(s, slot); }

// The bed letter and the position shifted by needle_offset: bed 'f', position 3 and offset 1 give
// "f4".
std::string NeedleName(const CheckSource& s, char bed, int position) {
  std::string r(1, bed);
  r += std::to_string(position + s.needle_offset);
  return r;
}

// The line of the operation on a column of a row, 0 when none is known.
int LineAt(const CheckSource& s, size_t row_index, bool back, int column) {
  // Sources without rows (not knitout) give 0, and callers fall back to the row's own line.
  if (s.rows == nullptr || row_index >= s.rows->size()) return 0;
  return (*s.rows)[row_index].LineAt(back, column);
}

// The import's warnings that the knitout model says itself.
bool ModelSaysIt(const Finding& f) {
  // These codes are erased before the model's findings are added, so each is reported once and in
  // the model's words.
  static const char* const kCovered[] = {"carrier-never-used", "out-without-stitch", "hook-not-released"};
  return f.kind == FindingKind::kImportWarning &&
         std::any_of(std::begin(kCovered), std::end(kCovered), [&f](const char* c) { return f.code == c; });
}

// First stroke of the slot in the row, or null when the slot has no stroke there.
const CarrierStroke* StrokeOf(const Row& row, int slot) {
  for (const RowAction& a : row.actions) {
    const auto* c = std::get_if<CarrierStroke>(&a);
    if (c != nullptr && c->slot == slot) return c;
  }
  return nullptr;
}

// The column codes HostFindings reports when a row has no carrier stroke.
bool NeedsYarn(uint8_t code) { return code == 'M' || code == 'm' || code == 'F' || code == 'f' || code == 'C'; }

Finding MakeFinding(FindingKind kind, int line, int row, std::string needle, std::string bed, std::string carrier,
                    std::string what) {
  Finding f;
  f.kind = kind;
  f.line = line;
  f.row = row;
  f.needle = std::move(needle);
  f.bed = std::move(bed);
  f.carrier = std::move(carrier);
  f.what = std::move(what);
  return f;
}

// How many lines a collapsed finding names.
constexpr size_t kFindingLines = 5;

}  // namespace

// Slots are 1-based: slot 1 names carrier_names[0]. Slot 0 or less gives "?", a slot past the
// names "slot N".
std::string CarrierNameOf(const CheckSource& s, int slot) {
  if (slot <= 0) return "?";
  if (s.carrier_names != nullptr && slot <= static_cast<int>(s.carrier_names->size())) {
    return (*s.carrier_names)[slot - 1];
  }
  return "slot " + std::to_string(slot);
}

int RowOfLine(const std::vector<RowSource>& rows, int line) {
  const auto it = std::lower_bound(rows.begin(), rows.end(), line,
                                   [](const RowSource& r, int l) { return r.last_line < l; });
  return it != rows.end() && it->first_line <= line ? static_cast<int>(it - rows.begin()) + 1 : 0;
}

void AddModelFindings(const ProgramSource& source, const std::string& text, const CheckLimits& limits,
                      std::vector<Finding>* findings) {
  // Only knitout text can be read by the model.
  if (!source.knitout) return;
  // Erased before the model runs; the model findings pushed below are of kind kModel, which
  // ModelSaysIt never matches.
  std::erase_if(*findings, ModelSaysIt);
  const knitout_model::Program model = knitout_model::ReadKnitout(text, source.path);
  for (const ModelFinding& m : FindModelFindings(model, limits)) {
    findings->push_back(FindingOfModel(m, RowOfLine(source.content.rows, m.line)));
  }
}

void SortFindings(std::vector<Finding>* findings) {
  std::stable_sort(findings->begin(), findings->end(), [](const Finding& a, const Finding& b) {
    const bool error_a = SeverityOf(a) == Severity::kError, error_b = SeverityOf(b) == Severity::kError;
    if (error_a != error_b) return error_a;
    const int line_a = a.line == 0 ? 1 << 30 : a.line, line_b = b.line == 0 ? 1 << 30 : b.line;
    return line_a < line_b;
  });
}

std::string CodeOf(const Finding& f) {
  // A code set by the producer wins; otherwise the kind gives a generic one.
  if (!f.code.empty()) return f.code;
  switch (f.kind) {
    case FindingKind::kFacingNeedles: return "facing-needles";
    case FindingKind::kCarrierOverNeedle: return "carrier-over-needle";
    case FindingKind::kCarriersTooClose: return "carriers-close";
    case FindingKind::kNoCarrier: return "no-carrier";
    case FindingKind::kJump: return "carrier-jump";
    case FindingKind::kMissingRail: return "missing-rail";
    case FindingKind::kImportWarning: return "import";
    case FindingKind::kModel: return "model";
    case FindingKind::kProgramError: return "program";
  }
  return "";
}

// What the machine cannot do is an error; what it does but loses yarn or fabric by, a warning.
Severity SeverityOf(const Finding& f) {
  // Model findings carry their own severity; the rest follow the kind.
  if (f.severity_given) return f.severity;
  switch (f.kind) {
    case FindingKind::kFacingNeedles: case FindingKind::kCarrierOverNeedle: case FindingKind::kNoCarrier:
    case FindingKind::kMissingRail: case FindingKind::kProgramError:
      return Severity::kError;
    default: return Severity::kWarning;
  }
}

// severity_given keeps the model's severity over the kind-based default, which for kModel would
// also be a warning.
Finding FindingOfModel(const ModelFinding& m, int row) {
  Finding f;
  f.kind = FindingKind::kModel;
  f.line = m.line;
  f.row = row;
  f.needle = m.needle;
  f.carrier = m.carrier;
  f.what = m.what;
  f.code = m.code;
  f.severity = m.severity;
  f.severity_given = true;
  return f;
}

// The kind makes it an error under SeverityOf.
Finding FindingOfError(const ParseError& e) {
  Finding f;
  f.kind = FindingKind::kProgramError;
  f.line = e.line;
  f.code = e.code;
  f.what = e.message;
  return f;
}

// Input order is kept; empty needle or carrier shows as "-".
std::string ListFindings(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out += std::to_string(f.line) + "\t" + SeverityName(SeverityOf(f)) + "\t" + CodeOf(f) + "\t" +
           (f.needle.empty() ? "-" : f.needle) + "\t" + (f.carrier.empty() ? "-" : f.carrier) + "\t" + f.what + "\n";
  }
  return out;
}

// With strict, warnings count as errors too, so every finding counts.
int ErrorCount(const std::vector<Finding>& findings, bool strict) {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(), [strict](const Finding& f) {
    return strict || SeverityOf(f) == Severity::kError;
  }));
}

// Each record is its type and then: 1 a needle; 2 bed, rail, letter, position; 3 rail, letter,
// second rail, second letter, position. An unknown type or a bad field fails the whole text,
// though records read before stay in out. Empty text gives true and no records.
bool ParseCollisionReport(std::string_view t, std::vector<CollisionRecord>* out) {
  size_t i = 0;
  while (i < t.size()) {
    CollisionRecord r;
    if (!ReadInt(t, &i, &r.type)) return false;
    bool ok = false;
    switch (r.type) {
      case 1: ok = ReadInt(t, &i, &r.needle); break;
      case 2:
        ok = ReadInt(t, &i, &r.bed) && ReadInt(t, &i, &r.rail) && ReadChar(t, &i, &r.letter) &&
             ReadInt(t, &i, &r.position);
        break;
      case 3:
        ok = ReadInt(t, &i, &r.rail) && ReadChar(t, &i, &r.letter) && ReadInt(t, &i, &r.rail_b) &&
             ReadChar(t, &i, &r.letter_b) && ReadInt(t, &i, &r.position);
        break;
      default: return false;
    }
    if (!ok) return false;
    out->push_back(r);
  }
  return true;
}

std::vector<Finding> HostFindings(const CheckSource& s) {
  const Program& p = *s.program;
  std::vector<Finding> out;
  // Where a carrier slot stands after its latest stroke, and which way that stroke went.
  struct Slot {
    bool known = false;
    int pos = 0;
    std::string last_id;  // id of its latest stroke, for end-position changes
    char dir = '>';
  };
  // Indexed directly by the slot number of each stroke.
  std::array<Slot, 256> slots{};
  // Stroke id to slot, so an EndPositionChange naming a stroke finds its carrier.
  std::map<std::string, int> id_slot;
  size_t row_index = 0;
  for (const Event& e : p.events) {
    const auto* row = std::get_if<Row>(&e);
    if (row == nullptr) continue;
    // Counts only Row events, from 1, so row numbers skip other events.
    const int row_number = static_cast<int>(row_index) + 1;
    const bool stroke = std::any_of(row->actions.begin(), row->actions.end(),
                                    [](const RowAction& a) { return std::holds_alternative<CarrierStroke>(a); });
    // Reports the first yarn-using column only, front before back, and at most one finding per row
    // because of the break.
    if (!stroke) {
      for (int back = 0; back < 2; ++back) {
        const std::vector<uint8_t>& codes = back ? row->back : row->front;
        const auto it = std::find_if(codes.begin(), codes.end(), NeedsYarn);
        if (it == codes.end()) continue;
        const int column = static_cast<int>(it - codes.begin());
        // The column includes the left margin; the needle name subtracts it.
        const int line = LineAt(s, row_index, back != 0, column);
        out.push_back(MakeFinding(FindingKind::kNoCarrier, line != 0 ? line : row->line, row_number,
                              NeedleName(s, back ? 'b' : 'f', column - p.job.left_margin), back ? "back" : "front", "-",
                              "knits, tucks or splits without a carrier stroke in the row"));
        break;
      }
    }
    for (const RowAction& a : row->actions) {
      if (const auto* c = std::get_if<CarrierStroke>(&a)) {
        const std::string name = c->slot == kChooseSlot ? "auto" : CarrierName(s, c->slot);
        // A rail of 0 is always reported; a rail above the count only when the job states a count.
        if (c->rail == 0 || (p.job.rails > 0 && c->rail > p.job.rails)) {
          out.push_back(MakeFinding(FindingKind::kMissingRail, c->line, row_number, "-", "-", name,
                                "runs on rail " + std::to_string(c->rail) + "; the machine has " +
                                    std::to_string(p.job.rails) + (p.job.rails == 1 ? " rail" : " rails")));
        }
        if (c->slot == kChooseSlot) continue;  // the library picks a slot standing at the start
        Slot& slot = slots[c->slot];
        const int lo = std::min(c->from, c->to), hi = std::max(c->from, c->to);
        // A rightward row starts at the lower end: from 10 to 4 in a '>' row starts at 4 and
        // leaves the carrier standing at 10.
        const int start = row->direction == '>' ? lo : hi;
        // The first stroke of a slot only sets its place; later ones must start where the last one
        // ended.
        if (slot.known && start != slot.pos) {
          out.push_back(MakeFinding(FindingKind::kJump, c->line, row_number, std::to_string(start + s.needle_offset), "-",
                                name,
                                "starts its stroke at " + std::to_string(start + s.needle_offset) + " but stands at " +
                                    std::to_string(slot.pos + s.needle_offset)));
        }
        slot.known = true;
        slot.pos = row->direction == '>' ? hi : lo;
        slot.dir = row->direction;
        slot.last_id = c->id;
        if (!c->id.empty()) id_slot[c->id] = c->slot;
      } else if (const auto* ep = std::get_if<EndPositionChange>(&a)) {
        // Changes to strokes without an id, or with an unknown id, are ignored.
        const auto it = id_slot.find(ep->stroke);
        if (it == id_slot.end()) continue;
        // Only a change to the slot's latest stroke, at the end it stopped at, moves it.
        Slot& slot = slots[it->second];
        // Only the end where the carrier stopped moves it.
        if (slot.last_id == ep->stroke && ep->right_end == (slot.dir == '>')) slot.pos = ep->position;
      }
    }
    ++row_index;
  }
  // Each import warning gets the first row whose line span holds it, or row 0.
  if (s.warnings != nullptr) {
    for (const SourceNote& w : *s.warnings) {
      int row = 0;
      if (s.rows != nullptr) {
        for (size_t k = 0; k < s.rows->size(); ++k) {
          if ((*s.rows)[k].first_line <= w.line && w.line <= (*s.rows)[k].last_line) {
            row = static_cast<int>(k) + 1;
            break;
          }
        }
      }
      Finding f = MakeFinding(FindingKind::kImportWarning, w.line, row, "-", "-", "-", w.text);
      // An empty or null code leaves the finding to CodeOf's "import".
      if (w.code != nullptr && w.code[0] != 0) f.code = w.code;
      out.push_back(std::move(f));
    }
  }
  return out;
}

void CollisionFindings(const CheckSource& s, size_t row_index, const Row& row,
                       const std::vector<CollisionRecord>& records,
                       const std::function<int(int rail, char letter)>& slot_of, std::vector<Finding>* out) {
  const JobHeader& job = s.program->job;
  const int lm = job.left_margin;
  // Record positions are machine positions: subtracting each bed's shift (racking on the racking
  // bed, plus the front offset) gives bed positions, and adding the left margin gives the row's
  // column.
  const int front_shift = (job.racking_bed == 0 ? row.racking : 0) + row.front_offset;
  const int back_shift = job.racking_bed == 1 ? row.racking : 0;
  const int row_number = static_cast<int>(row_index) + 1;
  for (const CollisionRecord& r : records) {
    Finding f;
    f.row = row_number;
    if (r.type == 1) {
      // With needle 10, front shift 2 and back shift 0, the pair is f8/b10 before the needle
      // offset.
      const int fpos = r.needle - front_shift, bpos = r.needle - back_shift;
      f.kind = FindingKind::kFacingNeedles;
      // The later of the two needles' lines; 0 when neither is known, filled from the row below.
      f.line = std::max(LineAt(s, row_index, false, fpos + lm), LineAt(s, row_index, true, bpos + lm));
      f.needle = NeedleName(s, 'f', fpos) + "/" + NeedleName(s, 'b', bpos);
      f.bed = "both";
      f.carrier = "-";
      f.what = "facing needles act together and are no transfer pair";
    } else if (r.type == 2) {
      // slot_of turns a rail and letter into a carrier slot.
      const int slot = slot_of(r.rail, r.letter);
      const bool back = r.bed == 2;
      const int pos = r.position - (back ? back_shift : front_shift);
      const CarrierStroke* stroke = StrokeOf(row, slot);
      f.kind = FindingKind::kCarrierOverNeedle;
      f.line = stroke != nullptr ? stroke->line : LineAt(s, row_index, back, pos + lm);
      f.needle = NeedleName(s, back ? 'b' : 'f', pos);
      f.bed = back ? "back" : "front";
      f.carrier = CarrierName(s, slot);
      std::string where = "parked carrier stands";
      if (stroke != nullptr) {
        const int lo = std::min(stroke->from, stroke->to), hi = std::max(stroke->from, stroke->to);
        const bool right = row.direction == '>';
        where = r.position == (right ? lo : hi)   ? "carrier starts its stroke"
                : r.position == (right ? hi : lo) ? "carrier ends its stroke"
                                                  : "carrier stands";
      }
      f.what = where + " at " + std::to_string(r.position + s.needle_offset) + ", over a selected needle";
    } else {
      const int a = slot_of(r.rail, r.letter), b = slot_of(r.rail_b, r.letter_b);
      const CarrierStroke* stroke = StrokeOf(row, a);
      f.kind = FindingKind::kCarriersTooClose;
      // The stroke of the first carrier gives the line; without one the row's line is used below.
      f.line = stroke != nullptr ? stroke->line : 0;
      f.needle = std::to_string(r.position + s.needle_offset);
      f.bed = "-";
      f.carrier = CarrierName(s, a);
      f.carrier += '/';
      f.carrier += CarrierName(s, b);
      f.what = "carriers closer than the minimum distance";
    }
    if (f.line == 0) f.line = row.line;
    out->push_back(std::move(f));
  }
}

// One row per code, shown by its first finding; with sorted input that is the most severe and
// earliest. Later findings only add their count and up to kFindingLines distinct lines.
std::string FormatFindings(const std::vector<Finding>& findings, const std::vector<std::string>& notes) {
  // One line a code, at its first finding (the findings come sorted); later ones add their line.
  struct Group {
    const Finding* first = nullptr;
    int count = 0;
    std::vector<int> lines;
  };
  std::vector<Group> groups;
  std::map<std::string, size_t> index;
  for (const Finding& f : findings) {
    const auto [it, fresh] = index.emplace(CodeOf(f), groups.size());
    if (fresh) groups.push_back(Group{&f, 0, {}});
    Group& g = groups[it->second];
    ++g.count;
    // Repeated lines are listed once.
    if (g.lines.size() < kFindingLines && std::find(g.lines.begin(), g.lines.end(), f.line) == g.lines.end()) {
      g.lines.push_back(f.line);
    }
  }
  const char* const heads[8] = {"line", "row", "needle", "bed", "carrier", "severity", "code", "finding"};
  std::vector<std::array<std::string, 8>> cells;
  size_t width[8];
  for (int k = 0; k < 8; ++k) width[k] = std::char_traits<char>::length(heads[k]);
  for (const Group& g : groups) {
    const Finding& f = *g.first;
    std::string what = f.what;
    if (g.count > 1) {
      what += " (" + std::to_string(g.count) + " times; lines";
      for (size_t k = 0; k < g.lines.size(); ++k) what += (k == 0 ? " " : ", ") + std::to_string(g.lines[k]);
      if (g.count > static_cast<int>(g.lines.size())) what += ", ...";
      what += ")";
    }
    std::array<std::string, 8> c = {std::to_string(f.line), f.row > 0 ? std::to_string(f.row) : "-",
                                    f.needle.empty() ? "-" : f.needle, f.bed.empty() ? "-" : f.bed,
                                    f.carrier.empty() ? "-" : f.carrier, SeverityName(SeverityOf(f)), CodeOf(f),
                                    what};
    // The finding column is last and left unpadded, so only seven widths matter.
    for (int k = 0; k < 7; ++k) width[k] = std::max(width[k], c[k].size());
    cells.push_back(std::move(c));
  }
  std::string out;
  auto line = [&](const std::array<std::string, 8>& c) {
    for (int k = 0; k < 7; ++k) {
      // Numbers to the right, words to the left.
      const std::string pad(width[k] - c[k].size(), ' ');
      // Line and row numbers are right-aligned, the rest left-aligned.
      out += k < 2 ? pad + c[k] : c[k] + pad;
      out += "  ";
    }
    out += c[7] + "\n";
  };
  // No header without findings; notes still follow.
  if (!groups.empty()) {
    line({heads[0], heads[1], heads[2], heads[3], heads[4], heads[5], heads[6], heads[7]});
    for (const auto& c : cells) line(c);
  }
  for (const std::string& n : notes) out += n + "\n";
  // Non-strict count, so warnings are every finding that is not an error.
  const int errors = ErrorCount(findings, false);
  const int warnings = static_cast<int>(findings.size()) - errors;
  if (findings.empty()) {
    out += "no findings\n";
  } else {
    auto count = [](int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); };
    out += count(errors, "error") + ", " + count(warnings, "warning") + ":";
    bool first = true;
    for (const Group& g : groups) {
      // Codes appear in group order, that of their first finding.
      out += std::string(first ? " " : ", ") + CodeOf(*g.first) + " " + std::to_string(g.count);
      first = false;
    }
    out += "\n";
  }
  return out;
}

// For a non-knitout source, rows, names and warnings stay null and the offset 0: lines fall back
// to rows, carriers show as "slot N", and there are no import warnings.
CheckSource CheckSourceOf(const ProgramSource& source) {
  CheckSource s;
  s.program = &source.content.program;
  if (source.knitout) {
    s.rows = &source.content.rows;
    s.carrier_names = &source.content.carrier_names;
    s.warnings = &source.content.warnings;
    s.needle_offset = source.content.needle_offset;
  }
  return s;
}

}  // namespace host
