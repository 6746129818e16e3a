/*
 * Turns a machine file set into readable text. LoadFileSet reads the index, the five plane images
 * and the text files through a reader function, collecting per-file problems, and parses three
 * texts into Meanings: symbol names, the speed, take-down and density lists, and the needle
 * sections. SummariseRow decodes one row from each plane and pulls control values out of fixed
 * cells; FormatRow and FormatStitches render it as a head line with a stitch line below.
 * WriteSummary feeds a header, a stitch census, the lists and every row to a line callback. The
 * path-only LoadFileSet guards the read against commits that run while it reads.
 */
#include "readback/inspect.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/text_util.h"
#include "readback/file_set.h"

namespace host {
namespace {

// Symbol letters by index, 'a' first; kAlphabetSize must match its 44 characters.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz12345678<>ASMN.U/\\";
constexpr int kAlphabetSize = 44;
// The library's largest image file is about 170 MB; anything larger is not one of its files.
constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

// A carrier plane cell with this value has no carrier, so SummariseRow leaves it out.
constexpr uint8_t kNoCarrier = 39;
constexpr uint8_t kUnwritten = 40;  // a control cell the finishing steps left as it was

// Indexed by plane number; each extension replaces the index file's extension to name the plane
// file.
const PlaneInfo kPlanes[kPlaneCount] = {
    {"D01", "carriers"}, {"D02", "ranges"}, {"D03", "stitches"}, {"D05", "densities"}, {"D06", "tracks"}};

// Indexed by the row state 0 to 5 that SummariseRow takes from cell 49.
const char* const kStates[] = {"knitting",       "transfer",      "knitting without yarn",
                               "no needle action", "carriers only", "transfer and knitting"};

// The "missing" text matters: LoadFileSet lets D10 and D45 be absent only when the error reads
// exactly that.
bool ReadLimited(const std::string& path, std::string* bytes, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    *error = "missing";
    return false;
  }
  auto data = ReadFileBytes(path, kMaxFileBytes + 1);
  if (!data) {
    *error = "cannot read the file";
    return false;
  }
  // Any result longer than kMaxFileBytes is refused, with the limit in the message.
  if (data->size() > kMaxFileBytes) {
    *error = "more than " + std::to_string(kMaxFileBytes) + " bytes, not one of the library's files";
    return false;
  }
  *bytes = std::move(*data);
  return true;
}

std::string Letter(int index) { return std::string(1, SymbolLetter(index)); }

// Looks the slot up by its letter, so slot 2 looks up 'c'; a letter absent from the list gives
// "slot 2 (not in the list)".
std::string Looked(const std::map<char, std::string>& table, int slot, const char* what) {
  const char letter = SymbolLetter(slot);
  const auto it = table.find(letter);
  if (it != table.end()) return it->second;
  return std::string(what) + " " + std::to_string(slot) + " (not in the list)";
}

// The name from the symbol definitions when there is one; otherwise the letter for the first 44
// values and the byte value past them.
std::string StitchName(uint8_t symbol, const Meanings& m) {
  const auto it = m.symbols.find(SymbolLetter(symbol));
  if (it != m.symbols.end()) return it->second;
  return symbol < kAlphabetSize ? std::string("symbol ") + SymbolLetter(symbol) : "byte " + std::to_string(symbol);
}

// A run of one needle prints as "5", a longer one as "5-9".
std::string Needles(const NeedleRun& r) {
  return r.first == r.last ? std::to_string(r.first) : std::to_string(r.first) + "-" + std::to_string(r.last);
}

}  // namespace

// A negative index or one of 44 and up gives '?'.
char SymbolLetter(int index) { return index >= 0 && index < kAlphabetSize ? kAlphabet[index] : '?'; }

// Linear search; -1 for a character outside the alphabet.
int SymbolIndex(char letter) {
  for (int i = 0; i < kAlphabetSize; ++i) {
    if (kAlphabet[i] == letter) return i;
  }
  return -1;
}

// No range check: plane must lie in 0 to kPlaneCount - 1.
const PlaneInfo& PlaneOf(int plane) { return kPlanes[plane]; }

// A definition is a head line of exactly five characters, "  [x]", followed by a line starting "
// {" that holds "}=": the text between the brace and "}=" names symbol x. "  [a]" then "
// {front}=..." stores "front" under 'a'; a later definition of the same letter replaces it.
void ParseSymbolDefinitions(const std::string& text, Meanings* m) {
  const std::vector<std::string> lines = SplitLines(text);
  // Stops one short of the end, as each head needs a line after it.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& head = lines[i];
    const std::string& body = lines[i + 1];
    if (head.size() != 5 || head.compare(0, 3, "  [") != 0 || head[4] != ']') continue;
    if (body.compare(0, 3, "  {") != 0) continue;
    const size_t close = body.find("}=", 3);
    if (close == std::string::npos) continue;
    m->symbols[head[3]] = body.substr(3, close - 3);
  }
}

// Each line not starting with a space opens the next part, in the order speeds, take-downs,
// densities; entries before the first head or past the third part are skipped. An entry reads
// "[x]: value", so " [b]: 0.5" stores "0.5" under 'b'.
void ParseListText(const std::string& text, Meanings* m) {
  std::map<char, std::string>* parts[] = {&m->speeds, &m->takedowns, &m->densities};
  int part = -1;
  for (const std::string& line : SplitLines(text)) {
    if (line.empty() || line == " ") continue;
    if (line[0] != ' ') {  // a head line opens the next part
      ++part;
      continue;
    }
    if (part < 0 || part > 2) continue;
    const size_t open = line.find('[');
    // open + 5 may equal the size, so an entry with an empty value is still kept.
    if (open == std::string::npos || open + 5 > line.size() || line.compare(open + 2, 3, "]: ") != 0) continue;
    (*parts[part])[line[open + 1]] = line.substr(open + 5);
  }
}

void ParseExportHead(const std::string& text, Meanings* m) {
  for (const std::string& line : SplitLines(text)) {
    // The value after " NeedleDev=" (11 characters) with one trailing ';' removed; a later such
    // line replaces it.
    if (line.compare(0, 11, " NeedleDev=") == 0) {
      m->needle_sections = line.substr(11);
      if (!m->needle_sections.empty() && m->needle_sections.back() == ';') m->needle_sections.pop_back();
    }
  }
}

// The symbol plane's width less kRowOverhead; 0 with no symbol plane or one no wider than that.
uint32_t FileSet::Needles() const {
  const auto& p = planes[kSymbolPlane];
  return p && p->width > kRowOverhead ? p->width - kRowOverhead : 0;
}

// One row per encoded row of the symbol plane; 0 when that plane could not be read.
uint32_t FileSet::Rows() const {
  const auto& p = planes[kSymbolPlane];
  return p ? static_cast<uint32_t>(p->row_offsets.size()) : 0;
}

// The intent record is checked before and after the read, and the file times are taken before it
// and compared after it. A commit under way at the start refuses at once, one that begins during
// the read is caught by its record, and a moved modification time means the set was replaced. Only
// when every check passes does the read's own result count.
bool LoadFileSet(const std::string& index_path, FileSet* set) {
  set->index_path = index_path;
  std::string interrupted;
  if (InterruptedCommit(index_path, &interrupted)) {
    set->problems.push_back(index_path + ": " + interrupted);
    return false;
  }
  // A commit that runs while the files are read would give some old files and some new ones:
  // the set is taken only when no file of it changed meanwhile and no commit began.
  const std::vector<std::string> files = MachineFiles(index_path, true);
  // The parameter files are included, so a change to D10 or D45 is noticed too; a file missing
  // both before and after compares equal.
  const FileTimes before = FileTimesOf(files);
  const bool read = LoadFileSet(index_path, ReadLimited, set);
  if (InterruptedCommit(index_path, &interrupted)) {
    set->problems.push_back(index_path + ": " + interrupted);
    return false;
  }
  if (FileTimesOf(files) != before) {
    set->problems.push_back(index_path + ": the set was replaced while it was read; read it again");
    return false;
  }
  return read;
}

// Only an unreadable or bad index makes the result false. A plane or text that fails is noted in
// problems and left unset, so callers check planes and texts before use; the texts are parsed only
// after every read.
bool LoadFileSet(const std::string& index_path, const FileReader& read, FileSet* set) {
  set->index_path = index_path;
  std::string error;
  if (!read(index_path, &set->index_bytes, &error) ||
      !ReadIndexFile(set->index_bytes, &set->records, &error)) {
    set->problems.push_back(index_path + ": " + error);
    return false;
  }
  // Drops the three-letter extension but keeps the dot: "MUSTER.IDX" gives "MUSTER.", then
  // "MUSTER.D01".
  const std::string base = index_path.substr(0, index_path.size() >= 3 ? index_path.size() - 3 : 0);
  for (int p = 0; p < kPlaneCount; ++p) {
    const std::string path = base + kPlanes[p].ext;
    std::string bytes;
    ImageFile image;
    if (!read(path, &bytes, &error) || !ReadImageFile(std::move(bytes), &image, &error)) {
      set->problems.push_back(path + ": " + error);
      continue;
    }
    set->planes[p] = std::move(image);
  }
  for (const char* ext : {"D09", "D10", "D11", "D12", "D45"}) {
    const std::string path = base + ext;
    std::string text;
    if (!read(path, &text, &error)) {
      // The working parameter and program files exist only when the job named a parameter set.
      const bool optional = std::strcmp(ext, "D10") == 0 || std::strcmp(ext, "D45") == 0;
      // Relies on the reader's "missing" word; any other failure of an optional file is still a
      // problem.
      if (!optional || error != "missing") set->problems.push_back(path + ": " + error);
      continue;
    }
    set->texts[ext] = std::move(text);
  }
  if (set->texts.count("D12")) ParseSymbolDefinitions(set->texts["D12"], &set->meanings);
  if (set->texts.count("D09")) ParseListText(set->texts["D09"], &set->meanings);
  if (set->texts.count("D11")) ParseExportHead(set->texts["D11"], &set->meanings);
  return true;
}

// Needle i sits at cell kNeedleStart + i; runs count needles from 1 and merge neighbouring equal
// cells, so values 3 3 5 on needles 1 to 3 give {3, 1, 2} and {5, 3, 3}. A row too short for all
// needles ends the scan early.
std::vector<NeedleRun> NeedleRuns(const std::vector<uint8_t>& row, uint32_t needles) {
  std::vector<NeedleRun> runs;
  for (uint32_t i = 0; i < needles && kNeedleStart + i < row.size(); ++i) {
    const uint8_t v = row[kNeedleStart + i];
    // last == i means the previous needle, in 1-based counting, ends that run.
    if (!runs.empty() && runs.back().value == v && runs.back().last == i) {
      runs.back().last = i + 1;
    } else {
      runs.push_back(NeedleRun{v, i + 1, i + 1});
    }
  }
  return runs;
}

// Fails only when the symbol row cannot be had or is shorter than kRowOverhead; a missing track,
// carrier or density plane leaves those fields at their defaults. One row buffer serves every
// plane, so the stitches are taken from the symbol row before the other planes overwrite it.
bool SummariseRow(const FileSet& set, uint32_t index, RowSummary* s) {
  *s = RowSummary{};
  s->row = index + 1;
  const auto& symbols = set.planes[kSymbolPlane];
  std::vector<uint8_t> row;
  if (!symbols || !symbols->Row(index, &row) || row.size() < kRowOverhead) return false;
  const uint32_t needles = set.Needles();
  // j counts from the first of the kControlCells cells at the row's right end.
  const auto right = [&](uint32_t j) { return row[row.size() - kControlCells + j]; };
  s->state = row[49] <= 5 ? row[49] : -1;
  if (row[19] != kUnwritten) s->speed_slot = row[19];
  if (row[21] != kUnwritten) s->takedown_slot = row[21];
  // Cell 23 gives the sign (34 negative, 35 positive) and cell 24 the amount less one: 35 with 2
  // gives +3.
  if (row[23] == 34 || row[23] == 35) s->racking = (row[24] + 1) * (row[23] == 34 ? -1 : 1);
  if (row[4] == 8 || row[4] == 9) s->repeat_mark = row[4];
  // Cell 8 read as a signed byte: 31 gives 1, and 250 (-6) gives 38.
  if (row[8] != kUnwritten) s->repeat_number = 32 - static_cast<int8_t>(row[8]);
  s->comb = right(4) == 0;
  std::string clamps;
  // One letter for each of right cells 6 to 9: 0 gives 'O', 2 gives 'C', anything else '-'; four
  // '-' leave clamps empty.
  for (uint32_t j = 6; j <= 9; ++j) clamps += right(j) == 0 ? 'O' : right(j) == 2 ? 'C' : '-';
  if (clamps != "----") s->clamps = clamps;
  // A cutter of 0 means none, so the cell value 0 maps to 4.
  switch (right(5)) {
    case 17: s->cutter = 1; break;
    case 11: s->cutter = 2; break;
    case 1: s->cutter = 3; break;
    case 0: s->cutter = 4; break;
    default: break;
  }
  // Only for a row whose state is known.
  s->density_change = row[15] != 0 && s->state >= 0;
  s->stitches = NeedleRuns(row, needles);

  if (const auto& tracks = set.planes[kTrackPlane]; tracks && tracks->Row(index, &row) && row.size() > 29) {
    if (row[29] == 34) s->direction = '<';
    if (row[29] == 35) s->direction = '>';
  }
  if (const auto& carriers = set.planes[kCarrierPlane]; carriers && carriers->Row(index, &row)) {
    for (const NeedleRun& r : NeedleRuns(row, needles)) {
      if (r.value != kNoCarrier) s->carriers.push_back(r);
    }
  }
  if (const auto& densities = set.planes[kDensityPlane]; densities && densities->Row(index, &row)) {
    s->densities = NeedleRuns(row, needles);
  }
  return true;
}

// Groups runs left to right. At each run it tries periods of 2 to 4 runs, counts how often the
// first period repeats exactly (same values and widths), and keeps the one covering the most runs,
// smaller periods winning ties. Runs from NeedleRuns never repeat a value side by side, so period
// 1 is not tried. a(1), b(2-3), a(4), b(5-6), c(7) gives "1-6: 2 x (a, 2 b); 7: c", with names for
// a, b and c.
std::string FormatStitches(const std::vector<NeedleRun>& runs, const Meanings& m) {
  const auto width = [](const NeedleRun& r) { return r.last - r.first + 1; };
  const auto same = [&](size_t a, size_t b) { return runs[a].value == runs[b].value && width(runs[a]) == width(runs[b]); };
  const auto item = [&](const NeedleRun& r) {
    return (width(r) > 1 ? std::to_string(width(r)) + " " : "") + StitchName(r.value, m);
  };
  std::string out;
  for (size_t i = 0; i < runs.size();) {
    // The period of up to four runs that covers the most runs from here on.
    size_t best_period = 1, best_count = 1;
    // Two whole periods must fit in what is left.
    for (size_t p = 2; p <= 4 && i + 2 * p <= runs.size(); ++p) {
      size_t k = 1;
      while (i + (k + 1) * p <= runs.size()) {
        bool all = true;
        for (size_t j = 0; j < p && all; ++j) all = same(i + j, i + k * p + j);
        if (!all) break;
        ++k;
      }
      // Needs two repeats and strictly more runs than the best so far, so with no repeat both
      // best_count and best_period stay 1.
      if (k >= 2 && k * p > best_count * best_period) best_period = p, best_count = k;
    }
    if (!out.empty()) out += "; ";
    const NeedleRun& first = runs[i];
    const NeedleRun& last = runs[i + best_period * best_count - 1];
    // The needles the group covers, from its first run to its last.
    out += Needles(NeedleRun{0, first.first, last.last}) + ": ";
    if (best_count == 1) {
      out += StitchName(first.value, m);
    } else {
      out += std::to_string(best_count) + " x (";
      for (size_t j = 0; j < best_period; ++j) out += (j ? ", " : "") + item(runs[i + j]);
      out += ")";
    }
    i += best_period * best_count;
  }
  return out;
}

// Each part shows only when known: direction, carriers, slots, racking, repeat, comb, clamps and
// cutter are skipped at their defaults. One density run prints as a bare letter, several with
// their needles, none not at all.
std::string FormatRow(const RowSummary& s, const Meanings& m) {
  std::string head = "row " + std::to_string(s.row);
  if (s.direction) head += std::string(" ") + s.direction;
  head += ": ";
  head += s.state >= 0 ? kStates[s.state] : "row state unknown";
  for (const NeedleRun& c : s.carriers) {
    head += ", carrier " + std::to_string(c.value) + (s.direction ? std::string(" ") + s.direction : "") +
            " over " + (c.first == c.last ? "needle " : "needles ") + Needles(c);
  }
  if (s.speed_slot >= 0) head += ", speed " + Looked(m.speeds, s.speed_slot, "slot");
  if (s.takedown_slot >= 0) head += ", take-down " + Looked(m.takedowns, s.takedown_slot, "slot");
  if (s.densities.size() == 1) {
    head += ", density " + Letter(s.densities[0].value);
  } else {
    for (const NeedleRun& d : s.densities) head += ", density " + Letter(d.value) + " on " + Needles(d);
  }
  if (s.density_change) head += " (changes within the row)";
  if (s.racking != 0) head += ", racking " + std::string(s.racking > 0 ? "+" : "") + std::to_string(s.racking);
  if (s.repeat_mark) {
    head += ", repeat section " + std::to_string(s.repeat_mark);
    // A repeat number is shown only with a repeat mark.
    if (s.repeat_number) head += " number " + std::to_string(s.repeat_number);
  }
  if (s.comb) head += ", comb";
  if (!s.clamps.empty()) head += ", clamps " + s.clamps;
  if (s.cutter) head += ", cutter " + std::to_string(s.cutter);
  return head + "\n  stitches " + FormatStitches(s.stitches, m);
}

// Lines come in a fixed order: the set, how needles and rows are counted, the needle sections if
// known, the stitch census, the speed and take-down lists on one line each, the density sets one
// per line, then one entry per readable row.
void WriteSummary(const FileSet& set, const std::function<void(const std::string&)>& line) {
  const Meanings& m = set.meanings;
  line("file set " + set.index_path + ": " + std::to_string(set.Needles()) + " needles in use, " +
       std::to_string(set.Rows()) + " machine rows");
  line("needles are counted from the leftmost needle in use (needle 1); row 1 is knitted first");
  if (!m.needle_sections.empty()) line("needle sections: " + m.needle_sections);

  // Stitches by use, as the symbol definitions list them.
  std::vector<uint32_t> counts(256, 0);
  std::vector<uint8_t> row;
  const uint32_t needles = set.Needles();
  // Counts each symbol value over the needle cells of every row, skipping rows that do not decode.
  if (const auto& symbols = set.planes[kSymbolPlane]) {
    for (uint32_t y = 0; y < set.Rows(); ++y) {
      if (!symbols->Row(y, &row)) continue;
      for (uint32_t i = 0; i < needles; ++i) ++counts[row[kNeedleStart + i]];
    }
  }
  std::vector<int> used;
  for (int v = 0; v < 256; ++v) {
    if (counts[v]) used.push_back(v);
  }
  // Most used first; equal counts in value order.
  std::sort(used.begin(), used.end(), [&](int a, int b) { return counts[a] != counts[b] ? counts[a] > counts[b] : a < b; });
  line("stitches in use (letter, name, needle cells):");
  for (int v : used) {
    line("  " + std::string(1, SymbolLetter(v)) + " " + StitchName(static_cast<uint8_t>(v), m) + ": " +
         std::to_string(counts[v]));
  }
  // Entries joined as "title a x; b y"; pop_back drops the last ';', and an empty table prints the
  // title alone.
  const auto list = [&](const char* title, const std::map<char, std::string>& table) {
    std::string text = title;
    for (const auto& [letter, value] : table) text += std::string(" ") + letter + " " + value + ";";
    if (!table.empty()) text.pop_back();
    line(text);
  };
  list("speeds:", m.speeds);
  list("take-downs:", m.takedowns);
  line("density sets:");
  for (const auto& [letter, value] : m.densities) line(std::string("  ") + letter + " " + value);

  RowSummary s;
  for (uint32_t y = 0; y < set.Rows(); ++y) {
    // A row whose symbol row fails is left out without a note.
    if (SummariseRow(set, y, &s)) line(FormatRow(s, m));
  }
}

}  // namespace host
