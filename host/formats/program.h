// The program model of the stand-in host: one job as the host drives it (the job header, then
// rows with their selections and carrier strokes, repeat and needle sections, bar commands).
// Every reader fills it (the knitting program file, the knitout import) and every part that
// drives or checks a job reads it; it holds no file syntax and calls nothing.
#ifndef CORVALIN_HOST_FORMATS_PROGRAM_H_
#define CORVALIN_HOST_FORMATS_PROGRAM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace host {

// Selection codes that have no printable character of their own.
inline constexpr uint8_t kTransferCode = 24;  // written 'T' in a code string
inline constexpr uint8_t kReceiveCode = 25;   // written 'R'
inline constexpr uint8_t kNoCombRequest = 255;
inline constexpr uint8_t kCombNow = 254;
inline constexpr uint16_t kNoRackingChange = 65535;
inline constexpr uint8_t kChooseSlot = 255;
// The largest needle count the host accepts; the picture stays a sensible size.
inline constexpr int kMaxNeedles = 2000;
// Groups of a code string nest at most this deep.
inline constexpr int kMaxGroupDepth = 16;
// The largest program file the parser takes; its lines and columns stay well inside an int.
inline constexpr size_t kMaxProgramBytes = size_t{1} << 30;

// Every field of the job-start block that the program states; callbacks and the message
// context are the host's own and are filled in when the job is driven.
struct JobHeader {
  uint16_t needles = 0;  // required
  uint16_t kopp = 0;
  uint16_t comb_margin = 0;
  std::string comb_pattern = "01";
  std::string clamp_positions;
  uint8_t racking_bed = 1;  // 0: the front bed racks, 1: the back bed
  std::string stitch_codes;
  bool simulation = true;
  bool model_image = true;
  bool read_yarn_line = false;
  uint8_t gauge = 0;
  uint16_t left_margin = 0;
  std::string output;        // empty: named after the program file by the host
  std::string machine_file;  // empty: no machine parameter set
  // Where the program names them (line and column; 0 unknown), for a path that leaves its
  // folder (program_paths.h). Not part of the job: two programs may name them on other lines.
  int output_line = 0, output_column = 0;
  int machine_file_line = 0, machine_file_column = 0;
  std::string machine_name;
  uint16_t rails = 0;
  uint16_t carrier_width = 1;      // kind 0
  uint16_t carrier_width_fed = 1;  // kinds 1 to 3
  uint16_t feed_offset = 0;
  bool letter_order = false;
  uint16_t tz = 100;
  uint16_t tz_u = 0;
  uint16_t tz_n = 0;
  uint16_t wa = 0;
  std::string program_name;
  uint32_t message_context = 0;
  uint16_t first_output_row = 0;
  uint16_t last_output_row = 0;  // 0: no upper limit
  uint16_t needle_dev_reduce = 0;  // sent with the job end
  bool bar_zone_shown = false;   // shown right after the job start
};

struct DensitySetting {
  int16_t value = 0;
  std::string name;
};

struct CarrierStroke {
  int line = 0;
  std::string id;  // optional name for a later end-position change
  uint8_t rail = 1;
  uint8_t attribute = 0;
  uint8_t slot = kChooseSlot;
  int16_t from = 0;
  int16_t to = 0;
  bool flags[3] = {false, false, false};
  uint8_t start_type = 0;
  uint8_t end_type = 0;
};

struct CollisionTest {
  int line = 0;
  bool needle_pairs = true;
  uint8_t min_distance = 0;
  uint8_t tolerance = 0;
};

struct EndPositionChange {
  int line = 0;
  std::string stroke;  // id of an earlier carrier stroke
  bool right_end = true;
  int16_t position = 0;
};

using RowAction = std::variant<CarrierStroke, CollisionTest, EndPositionChange>;

struct Row {
  int line = 0;
  char direction = '>';
  int8_t racking = 0;
  int8_t front_offset = 0;
  int8_t move_distance = 0;
  uint8_t reserved = 0;
  std::optional<int8_t> racking_after;  // defaults to `racking`
  uint8_t flag = 0;
  uint16_t speed = 0;
  std::string takedown;
  uint8_t comb = kNoCombRequest;
  DensitySetting densities[4];  // front 1, front 2, back 1, back 2
  char clamps[4] = {' ', ' ', ' ', ' '};
  int16_t clamp_delay = 0;
  uint8_t cutter_sides = 0;  // bit 1 left, bit 0 right
  uint8_t cutter_extra = 0;
  int16_t cutter_delay = 0;
  bool highlight = false;
  std::string comment;
  bool exclude = false;
  bool counted = true;
  std::vector<uint8_t> front;  // NeedleCount codes each; empty rows are all 0
  std::vector<uint8_t> back;
  uint16_t racking_change = kNoRackingChange;  // with the flag in bit 15
  std::vector<int16_t> front_densities;        // empty: none given
  std::vector<int16_t> back_densities;
  std::vector<RowAction> actions;  // in file order, after the selection
};

struct RepeatBegin {
  int line = 0;
  uint16_t number = 0;
  uint16_t count = 0;
  std::string comment;
};
struct RepeatEnd {
  int line = 0;
};
struct NeedleSection {
  int line = 0;
  uint16_t needles = 0;
  uint16_t first = 0;
  uint16_t second = 0;
  std::string text;
};
// Shows or hides the carrier-bar zone, or redraws it as of a row (`row` > 0).
struct BarCommand {
  int line = 0;
  bool show = false;
  uint16_t row = 0;
};

using Event = std::variant<Row, RepeatBegin, RepeatEnd, NeedleSection, BarCommand>;

struct Program {
  JobHeader job;
  std::vector<Event> events;
  int row_count = 0;  // rows of the file (the library may add special rows)
};

struct ParseError {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;
  // What kind of fault it is, for the whole-program check: "syntax" (the text cannot be read as
  // a program) or the stable code of a fault of the program itself ("not-facing", ...).
  std::string code = "syntax";
  // "file:line:column: message"
  std::string ToString() const;
};

}  // namespace host

#endif  // CORVALIN_HOST_FORMATS_PROGRAM_H_
