// Knitout import: turns a knitout program (the open exchange format of machine knitting, a
// list of needle and carrier operations) into the host's Program, grouping the operations into
// rows as machine passes. The mapping is described in docs/knitout-import.md.
#ifndef CORVALIN_HOST_KNITOUT_H_
#define CORVALIN_HOST_KNITOUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/program.h"

namespace host {

// Idle columns on either side of the knitting, where carriers park and are drawn.
inline constexpr int kKnitoutMargin = 4;
// A stroke runs this many needles past its last stitch, so that the carrier does not stand
// over a needle it has just served.
inline constexpr int kStrokeOvershoot = 1;
// The largest racking, in whole needles either way, that the machine can do.
inline constexpr int kMaxRacking = 8;

// A warning or a note of the import: the knitout line and column it concerns. A note said of
// many lines is said once: `count` times in all, the first few lines in `lines`.
struct SourceNote {
  int line = 0;
  int column = 1;
  std::string text;
  int count = 1;
  std::vector<int> lines;  // the lines after the first, up to kNoteLines - 1 of them
  const char* code = "";   // of a warning: its kind, as the whole-program check names it
};
// How many lines a collapsed note names.
inline constexpr int kNoteLines = 5;

// The host's settings for rows that a program gives none for (docs/knitout-import.md).
inline constexpr uint16_t kDefaultYarnSpeed = 600;
inline constexpr uint16_t kDefaultBareSpeed = 300;  // transfer and drop rows
inline constexpr int kDefaultRollerAdvance = 100;
inline constexpr int kDefaultStitchNumber = 11;

// Passes that one carriage pass cannot make at once are cut into rows; why, for the notes.
enum class PassSplit : uint8_t {
  kNeedleTwice,     // a needle (or a slider's place) acts twice
  kFacingNeedles,   // two facing needles at a whole racking would act together
  kStitchSettings,  // a third stitch value on one bed
  kSliderBeds,      // slider transfers of both beds at a racking other than 0
  kCount
};

// Where one row of the Program came from: its first and last knitout line, and the line of the
// operation on each needle column, so that a finding at a needle can name its line.
class RowSource {
 public:
  int first_line = 0;
  int last_line = 0;
  bool quarter_pitch = false;

  // The line of the operation on a column of a bed; 0: none.
  int LineAt(bool back, int column) const;
  // The lines of every column 0 to `columns` - 1 of a bed.
  void Lines(bool back, int columns, std::vector<int>* out) const;
  // A column's line; columns come in the order of their operations, each at most once a bed.
  void SetLine(bool back, int column, int line) {
    std::vector<Run>& runs = runs_[back ? 1 : 0];
    if (!runs.empty()) {
      Run& r = runs.back();
      if (r.count >= 2 && column == r.column + r.count * r.column_step && line == r.line + r.count * r.line_step) {
        ++r.count;
        return;
      }
    }
    StartOrTurn(runs, column, line);
  }

 private:
  // A pass's operations step evenly over columns and lines (f0, f1, f2 ... on lines 10, 11, 12
  // ...): the lines are kept as such runs, a few per row, not one number a column.
  struct Run {
    int32_t line = 0;
    int32_t line_step = 0;
    int32_t column = 0;
    int32_t column_step = 0;
    int32_t count = 0;
  };
  static void StartOrTurn(std::vector<Run>& runs, int column, int line);
  std::vector<Run> runs_[2];  // front, back
};

struct KnitoutImport {
  Program program;
  std::vector<RowSource> rows;  // one per Row event, in order
  std::vector<SourceNote> warnings;  // what the program should mend
  std::vector<SourceNote> notes;     // what the import left out or chose: extensions, defaults, splits
  int splits[static_cast<int>(PassSplit::kCount)] = {};
  std::vector<std::string> header_comments;  // headers kept as they stood (unknown ones, yarns)
  std::vector<std::string> carrier_names;    // carrier slot s has the name at index s - 1
  int needle_offset = 0;  // knitout needle n stands at needle position n - needle_offset
};

// True when the text starts with the knitout magic line ";!knitout-".
bool LooksLikeKnitout(std::string_view text);

// Reads a whole knitout text in one pass and groups it into rows. `file` names it in messages.
// A text of up to `kept_ops_text` bytes is read once and its operations kept for the grouping;
// a larger one is read twice, so that nothing of it but its rows stays in memory.
inline constexpr size_t kKeptOpsText = size_t{64} << 20;
std::variant<KnitoutImport, ParseError> ImportKnitout(std::string_view text, const std::string& file,
                                                      size_t kept_ops_text = kKeptOpsText);

// True when a text that is not knitout by its first line still reads like knitout: its first
// line that is not blank starts with ';' or a knitout operation. Such a file is refused.
bool ReadsLikeKnitout(std::string_view text);

// "file:line:column: warning: text" (kind "warning" or "note"), with the count and the lines
// of a collapsed note.
std::string NoteToString(const std::string& file, const SourceNote& note, const char* kind = "warning");

}  // namespace host

#endif  // CORVALIN_HOST_KNITOUT_H_
