// A written machine file set read back for people: per machine row its stitches by name, its
// carriers with their direction, speed, take-down and stitch density as the list text states
// them, and the control-cell settings (racking, repeat, comb, clamps, cutter). The names come
// from the set's own texts: the symbol definitions name the stitches, the list text gives the
// values behind the speed, take-down and density slots the cells point to.
#ifndef CORVALIN_HOST_INSPECT_H_
#define CORVALIN_HOST_INSPECT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "readback/file_set.h"

namespace host {

// "abcdefghijklmnopqrstuvwxyz12345678<>ASMN.U/\": index k is written as its (k + 1)-th character.
char SymbolLetter(int index);
// The index of a letter of that alphabet, or -1.
int SymbolIndex(char letter);

// What the texts of a set say the bytes of its planes mean, each keyed by its letter.
struct Meanings {
  std::map<char, std::string> symbols;    // stitch names, from the symbol definitions
  std::map<char, std::string> speeds;     // speed values, from the list text
  std::map<char, std::string> takedowns;  // take-down texts
  std::map<char, std::string> densities;  // density-set lines, after "]: "
  std::string needle_sections;            // the export head's needle-section list
};
// The symbol definitions: "  [x]" then "  {NAME}=...;"; the carrier-function block (one
// leading blank) names no stitch.
void ParseSymbolDefinitions(const std::string& text, Meanings* meanings);
// The list text: three parts, each after a head line that starts without a blank (speeds,
// take-downs, densities), of lines " word[x]: value" or " word [x]: value".
void ParseListText(const std::string& text, Meanings* meanings);
void ParseExportHead(const std::string& text, Meanings* meanings);

// The planes by the order of their files: D01 carriers, D02 ranges, D03 symbols, D05
// densities, D06 tracks.
enum PlaneIndex { kCarrierPlane, kRangePlane, kSymbolPlane, kDensityPlane, kTrackPlane, kPlaneCount };
struct PlaneInfo {
  const char* ext;
  const char* name;
};
const PlaneInfo& PlaneOf(int plane);

// A file set as read: every file that could be read, and why the others could not.
struct FileSet {
  std::string index_path;
  std::string index_bytes;
  std::vector<IndexRecord> records;
  std::optional<ImageFile> planes[kPlaneCount];
  std::map<std::string, std::string> texts;  // by extension: D09, D11, D12 and, when there, D10, D45
  std::vector<std::string> problems;         // "path: reason", one per file that is missing or damaged
  Meanings meanings;

  // The used needles and the machine rows, from the symbol plane (0 when it is missing).
  uint32_t Needles() const;
  uint32_t Rows() const;
};
// Reads the index file and the files beside it. False when the index itself cannot be read;
// a missing or damaged data file is one of `problems`. No file over 256 MiB is read.
bool LoadFileSet(const std::string& index_path, FileSet* set);
// The same over any source of files: `read` gives a file's bytes, or false with the reason
// ("missing" when there is no such file). Tests and fuzzers hand in files held in memory.
using FileReader = std::function<bool(const std::string& path, std::string* bytes, std::string* error)>;
bool LoadFileSet(const std::string& index_path, const FileReader& read, FileSet* set);

// Cells of a file row: 50 left control cells, a fill, the used needles from byte 150, a fill,
// 50 right control cells.
inline constexpr uint32_t kNeedleStart = 150;
inline constexpr uint32_t kControlCells = 50;
inline constexpr uint32_t kRowOverhead = 300;

// A run of equal bytes over needles first..last (1-based, needle 1 the leftmost in use).
struct NeedleRun {
  uint8_t value = 0;
  uint32_t first = 0;
  uint32_t last = 0;
};
std::vector<NeedleRun> NeedleRuns(const std::vector<uint8_t>& row, uint32_t needles);

// One machine row, read from the control and needle cells of all five planes.
struct RowSummary {
  uint32_t row = 0;
  int state = -1;              // left cell 49 of the symbol plane; -1 unknown
  char direction = 0;          // '<' or '>' for rows with carriers, from the track plane
  int speed_slot = -1;         // slots point into the list text
  int takedown_slot = -1;
  int racking = 0;             // in needles, signed
  int repeat_mark = 0;         // 8 or 9 inside a repeat section
  int repeat_number = 0;       // the repeat number the row carries, 0 none
  bool comb = false;
  std::string clamps;          // four characters: 'O' open, 'C' close, '-' unchanged; empty none
  int cutter = 0;              // 1..4, 0 none
  bool density_change = false; // the density set changes inside the row
  std::vector<NeedleRun> stitches;   // symbol indices
  std::vector<NeedleRun> carriers;   // carrier slots (39, no carrier, left out)
  std::vector<NeedleRun> densities;  // density-set indices
};
// False when a plane the summary needs is missing or the row is past its end.
bool SummariseRow(const FileSet& set, uint32_t row_index, RowSummary* summary);

// The row as text, names and values from `meanings`: a head line and a stitch line.
std::string FormatRow(const RowSummary& row, const Meanings& meanings);
// The stitch runs with periodic groups written once: "1-20: 10 x (STITCH FRONT, STITCH REAR)".
std::string FormatStitches(const std::vector<NeedleRun>& runs, const Meanings& meanings);

// The whole summary, line by line through `line` (no line ends); a set of any size is held
// one row at a time.
void WriteSummary(const FileSet& set, const std::function<void(const std::string&)>& line);

}  // namespace host

#endif  // CORVALIN_HOST_INSPECT_H_
