// A loop-level model of knitout, apart from the knitout import: its own reader of the text and a
// machine that carries out the operations one at a time, in order, keeping every loop that each
// needle and each slider holds, the carriers, the inserting hook, the racking and the settings
// in force. It is the oracle that the import is compared with, and the base of the
// whole-program check: besides stopping at the first fault of the program, it records what it
// sees (a transfer from an empty needle, a float, stacked loops, a carrier left in) as data,
// without judging it.
//
// Racking: at racking R, back needle b.n stands across front needle f.(n+R); at a racking that is
// not whole no two needles are aligned. Sliders fs.n and bs.n stand where f.n and b.n stand and
// hold loops apart from them, but only through transfers: no loop is formed on a slider.
#ifndef CORVALIN_HOST_KNITOUT_MODEL_H_
#define CORVALIN_HOST_KNITOUT_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/program.h"

namespace host::knitout_model {

// Needle numbers past this (either sign) are refused: no machine comes near it, and it bounds
// the model's needle rows (they grow to the span of needles in use, never past it).
inline constexpr int32_t kMaxNeedleNumber = 100000;
// Carrier names of one Carriers header.
inline constexpr size_t kMaxCarriers = 1000;
inline constexpr uint32_t kNoLoop = UINT32_MAX;
inline constexpr uint32_t kNoOperation = UINT32_MAX;
inline constexpr uint16_t kNoCarrier = UINT16_MAX;

enum class Bed : uint8_t { kFront, kBack, kFrontSlider, kBackSlider };
inline constexpr int kBedCount = 4;

const char* BedName(Bed bed);  // "f", "b", "fs", "bs"
inline bool IsSlider(Bed bed) { return bed == Bed::kFrontSlider || bed == Bed::kBackSlider; }
inline bool IsFrontSide(Bed bed) { return bed == Bed::kFront || bed == Bed::kFrontSlider; }

struct Needle {
  Bed bed = Bed::kFront;
  int32_t number = 0;
  std::string ToString() const;  // "f12", "bs-3"
  friend bool operator==(const Needle&, const Needle&) = default;
};

enum class Direction : uint8_t { kNone, kPlus, kMinus };
char DirectionChar(Direction direction);  // '+', '-', ' '

// A racking in quarter needle pitches: R = quarters / 4.
std::string RackingText(int32_t quarters);  // "1", "-0.75", "2.5"
inline bool IsWholeRacking(int32_t quarters) { return quarters % 4 == 0; }

// The operation as written; knit, tuck and split with no carriers act as drop, amiss and xfer.
enum class OpKind : uint8_t {
  kIn, kInhook, kReleasehook, kOut, kOuthook,
  kKnit, kTuck, kSplit, kMiss, kDrop, kAmiss, kXfer,
  kRack, kStitch, kPause,
  kStitchNumber,       // x-stitch-number N
  kSpeedNumber,        // x-speed-number N
  kRollerAdvance,      // x-roller-advance N
  kAddRollerAdvance,   // x-add-roller-advance N
  kPresserMode,        // x-presser-mode on|off|auto
  kExtension,          // any other x- opcode: read, noted, no effect
};
const char* OpName(OpKind kind);  // the opcode as written ("x-" for kExtension)

enum class PresserMode : uint8_t { kOff, kOn, kAuto };

struct Operation {
  OpKind kind = OpKind::kPause;
  Direction direction = Direction::kNone;
  uint16_t carrier_count = 0;
  Needle needle;    // knit, tuck, split, miss, drop, amiss, xfer
  Needle needle2;   // split, xfer
  uint32_t carriers_begin = 0;  // into Program::carrier_pool
  int32_t line = 0;
  int32_t column = 0;            // of the opcode; columns count characters from 1
  int32_t needle_column = 0;
  int32_t needle2_column = 0;
  // kRack: the racking in quarters; kPresserMode: a PresserMode; kExtension: index into
  // Program::extension_names.
  int32_t arg = 0;
  // kStitch: the leading and trailing values; the x- numbers: the value.
  double value = 0;
  double value2 = 0;
};

// What the operation does: kDrop for knit with no carriers and drop alike, and so on.
OpKind ActsAs(const Operation& op);

enum class NoteCode : uint8_t {
  kByteOrderMark,          // a UTF-8 byte-order mark before the magic line
  kCrLf,                   // CR LF line ends (the first line; detail: how many lines)
  kLaterVersion,           // a version later than 2 (detail: the version)
  kNotAHeader,             // a ";;" line of the header that is not "Name: value"; a comment
  kUnknownHeader,          // a header name knitout does not define (detail: the name)
  kExtensionHeader,        // an X- header (detail: the name)
  kRepeatedHeader,         // a header given again; the later value stands (detail: the name)
  kHeaderAfterOperations,  // a ";;Name: value" line after the first operation: a comment
  kExtensionOpcode,        // an x- opcode without a meaning here (detail: the opcode)
  kMissWithoutCarriers,    // a miss that names no carrier moves nothing
};
const char* NoteName(NoteCode code);

struct Note {
  NoteCode code = NoteCode::kCrLf;
  int32_t line = 0;
  int32_t column = 0;
  std::string detail;
};

struct Header {
  std::string name;
  std::string value;
  int32_t line = 0;
};

// A knitout text as read. A program that does not read to its end keeps the operations before
// the first fault, and the fault in `error`; the machine reports it when it gets there.
struct Program {
  std::string file;
  int version = 0;
  std::vector<Header> headers;        // as written, in order
  bool has_carriers_header = false;
  std::vector<std::string> carriers;  // the Carriers header's names, front to back
  std::vector<Operation> ops;
  std::vector<uint16_t> carrier_pool;      // carrier indices of every operation's set, as written
  std::vector<int32_t> carrier_columns;    // the column of each of them
  std::vector<std::string> extension_names;
  std::vector<Note> notes;
  std::optional<ParseError> error;

  std::span<const uint16_t> CarriersOf(const Operation& op) const {
    return {carrier_pool.data() + op.carriers_begin, op.carrier_count};
  }
  // "1 2" for the operation's set, by carrier name.
  std::string CarrierText(const Operation& op) const;
  const Header* FindHeader(std::string_view name) const;  // the last one of that name
};

// Reads a whole knitout text; `file` names it in messages.
Program ReadKnitout(std::string_view text, const std::string& file);

enum class CarrierStatus : uint8_t {
  kNotIn,          // never brought in
  kMarkedIn,       // marked by in: comes into action from the grippers when next used
  kMarkedInhook,   // marked by inhook: comes into action with the inserting hook
  kInAction,
  kOut,            // taken out by out or outhook
};
const char* CarrierStatusName(CarrierStatus status);

struct CarrierState {
  CarrierStatus status = CarrierStatus::kNotIn;
  bool held_by_hook = false;  // in action and its yarn still in the inserting hook
  int32_t marked_line = 0;    // the in or inhook that marked it last
  int32_t in_action_line = 0; // its first use after that
  int32_t out_line = 0;       // the out or outhook that took it out last
  uint32_t loops_made = 0;    // loops formed since it came into action
  // Where its yarn is attached: the needle and direction of its last stitch or miss (kept
  // after out, for what the check may ask).
  bool has_position = false;
  Needle needle;
  Direction direction = Direction::kNone;
  int32_t position_line = 0;
  int32_t position_racking = 0;  // the racking (quarters) at that stitch
};

// The one inserting hook. Between an inhook and its releasehook (or the out or outhook that
// takes one of its carriers away) it is busy with that inhook's carrier set.
struct HookState {
  bool busy = false;
  std::vector<uint16_t> carriers;  // the inhook's set, as written
  int32_t inhook_line = 0;
  int32_t first_stitch_line = 0;   // the first knit, tuck or split with one of them; 0: none yet
};

struct Setting {
  bool set = false;
  double value = 0;
  int32_t line = 0;
};

struct Settings {
  Setting stitch_leading;  // stitch L T
  Setting stitch_trailing;
  Setting stitch_number;
  Setting speed_number;
  Setting roller_advance;
  Setting add_roller_advance;
  bool presser_set = false;
  PresserMode presser = PresserMode::kOff;
  int32_t presser_line = 0;
};

enum class ObservationCode : uint8_t {
  // xfer or split from a needle or slider that holds no loop (needle: the source).
  kTransferFromEmpty,
  // knit, tuck or split with carriers into a needle that holds no loop; other_line: the drop
  // that emptied the needle and after which it received nothing, 0 when none did.
  kStitchOnEmpty,
  // A stitch or miss of a carrier that was in action before it: value is the distance in quarter
  // pitches between the needle now and the needle of the carrier's previous stitch or miss
  // (both where they stand at the racking now); other_line: that previous stitch's line.
  kFloat,
  // A needle or slider that received loops holds value of them, 2 or more, after the operation.
  kLoopsStacked,
  // A carrier taken out by out or outhook that formed no loop since it came into action.
  kOutWithoutStitch,
  // The inserting hook's yarns went out (line: the out or outhook) or the program ended
  // (operation kNoOperation) without a releasehook; other_line: the inhook.
  kHookNotReleased,
  // At the end: a carrier still in action (line: its last stitch or miss; other_line: the line
  // it came into action), or still only marked by in or inhook (line: that in or inhook).
  kCarrierInAtEnd,
  kCarrierMarkedAtEnd,
};
const char* ObservationName(ObservationCode code);

struct Observation {
  ObservationCode code = ObservationCode::kFloat;
  uint16_t carrier = kNoCarrier;
  Needle needle;
  uint32_t op = kNoOperation;  // index into Program::ops; kNoOperation at the end
  int32_t line = 0;
  int32_t other_line = 0;
  int32_t value = 0;
};

// A loop: the operation that formed it gives its line, carriers, direction and needle.
struct Loop {
  uint32_t op = kNoOperation;
  uint32_t next = kNoLoop;  // the loop above it on the same needle
};

// A needle or slider that holds loops.
struct HeldLoops {
  Needle needle;
  uint32_t count = 0;
  uint32_t top = kNoLoop;     // the loop that arrived last
  uint32_t newest = kNoLoop;  // the loop formed last (the highest id)
};

// Carries out a program's operations in order. The machine stops at the first fault of the
// program: an operation that cannot be carried out has no effect and sets error(); a program
// that was not read to its end stops at the reader's fault when it gets there.
class Machine {
 public:
  explicit Machine(const Program& program);  // keeps a reference
  explicit Machine(Program&&) = delete;

  // Carries out the next operation; false when there is none left or the machine stopped.
  // Once the operations run out, the call ends the program: its end observations, or the
  // reader's fault.
  bool Step();
  // Every operation on the lines up to `line`; at `line` past the last operation, also the end.
  void RunThroughLine(int32_t line);
  void RunToEnd();

  const Program& program() const { return program_; }
  size_t next_op() const { return next_; }  // the index of the operation Step carries out next
  bool finished() const { return finished_; }  // ended, cleanly or at a fault
  const std::optional<ParseError>& error() const { return error_; }

  int32_t racking() const { return racking_; }  // quarters
  int32_t racking_line() const { return racking_line_; }
  const Settings& settings() const { return settings_; }
  const CarrierState& carrier(uint16_t index) const { return carriers_[index]; }
  const HookState& hook() const { return hook_; }
  const std::vector<Observation>& observations() const { return observations_; }

  // Every needle and slider that holds loops: front, back, front sliders, back sliders, each in
  // rising needle number.
  std::vector<HeldLoops> Holding() const;
  void Holding(std::vector<HeldLoops>* out) const;
  uint32_t LoopCount(Needle needle) const;
  // The loops of a needle, the one that arrived first first.
  std::vector<uint32_t> LoopsAt(Needle needle) const;
  size_t loop_total() const { return loops_.size(); }  // loop ids are 0 to this - 1
  const Operation& LoopOrigin(uint32_t loop) const { return program_.ops[loops_[loop].op]; }

 private:
  struct Slot {
    uint32_t head = kNoLoop;
    uint32_t tail = kNoLoop;
    uint32_t newest = kNoLoop;
    uint32_t count = 0;
    int32_t drop_line = 0;  // the drop that emptied it, while it has received nothing since
  };
  // The slots of one bed over the span of needle numbers in use.
  struct BedRow {
    int32_t base = 0;
    std::vector<Slot> slots;
  };

  Slot& SlotAt(Needle needle);
  const Slot* FindSlot(Needle needle) const;
  bool Fail(int32_t line, int32_t column, std::string message);
  void Finish();
  void Observe(ObservationCode code, uint32_t op, const Operation& o, Needle needle, uint16_t carrier,
               int32_t other_line, int32_t value);
  int32_t Lateral(Needle needle) const;  // quarters, in the front bed's numbering at the racking now

  std::string CarrierListText(const std::vector<uint16_t>& set) const;
  bool CheckCarriersUsable(const Operation& op);
  void UseCarriers(uint32_t index, const Operation& op, bool forms_loop);
  bool CheckTransfer(const Operation& op);
  void AddLoop(Slot& slot, uint32_t loop);
  void MoveLoops(Slot& from, Slot& to);
  void ClearLoops(Slot& slot);
  uint32_t NewLoop(uint32_t op);

  bool DoCarrierOp(uint32_t index, const Operation& op);
  bool DoStitch(uint32_t index, const Operation& op);

  const Program& program_;
  size_t next_ = 0;
  bool finished_ = false;
  std::optional<ParseError> error_;
  int32_t racking_ = 0;
  int32_t racking_line_ = 0;
  Settings settings_;
  std::vector<CarrierState> carriers_;
  HookState hook_;
  std::vector<Loop> loops_;
  BedRow beds_[kBedCount];
  std::vector<Observation> observations_;
  std::vector<uint8_t> seen_;  // per carrier, scratch for one operation's set
};

}  // namespace host::knitout_model

#endif  // CORVALIN_HOST_KNITOUT_MODEL_H_
