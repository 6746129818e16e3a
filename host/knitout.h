// Knitout import: turns a knitout program (the open exchange format of machine knitting, a
// list of needle and carrier operations) into the host's Program, grouping the operations into
// rows as machine passes. The mapping is described in docs/knitout-import.md.
#ifndef CORVALIN_HOST_KNITOUT_H_
#define CORVALIN_HOST_KNITOUT_H_

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "program_file.h"

namespace host {

// Idle columns on either side of the knitting, where carriers park and are drawn.
inline constexpr int kKnitoutMargin = 4;
// A stroke runs this many needles past its last stitch, so that the carrier does not stand
// over a needle it has just served.
inline constexpr int kStrokeOvershoot = 1;
// The largest racking, in whole needles either way, that the machine can do.
inline constexpr int kMaxRacking = 8;

// A warning of the import: the knitout line and column it concerns.
struct SourceNote {
  int line = 0;
  int column = 1;
  std::string text;
};

// Where one row of the Program came from. The per-column lines name the knitout line of the
// operation on that needle (0: none), so that a finding at a needle can name its line.
struct RowSource {
  int first_line = 0;
  int last_line = 0;
  bool quarter_pitch = false;
  std::vector<int> front_lines;  // one per column, or empty for rows without needle operations
  std::vector<int> back_lines;
};

struct KnitoutImport {
  Program program;
  std::vector<RowSource> rows;  // one per Row event, in order
  std::vector<SourceNote> warnings;
  std::vector<std::string> header_comments;  // headers kept as they stood (unknown ones, yarns)
  std::vector<std::string> carrier_names;    // carrier slot s has the name at index s - 1
  int needle_offset = 0;  // knitout needle n stands at needle position n - needle_offset
};

// True when the text starts with the knitout magic line ";!knitout-".
bool LooksLikeKnitout(std::string_view text);

// Reads a whole knitout text in one pass and groups it into rows. `file` names it in messages.
std::variant<KnitoutImport, ParseError> ImportKnitout(std::string_view text, const std::string& file);

// "file:line:column: warning: text"
std::string NoteToString(const std::string& file, const SourceNote& note);

}  // namespace host

#endif  // CORVALIN_HOST_KNITOUT_H_
