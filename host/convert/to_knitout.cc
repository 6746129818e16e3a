#include "convert/to_knitout.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "base/text_util.h"
#include "formats/knitout.h"
#include "formats/program.h"
#include "readback/fabric_rows.h"

namespace host {
namespace {

enum class PassKind : uint8_t { kKnit, kSplit, kXfer, kDrop };

struct KnitOp {
  enum Kind : uint8_t { kKnitLoop, kTuck, kMiss, kSplit, kXfer, kDrop, kAmiss } kind = kKnitLoop;
  bool back = false;  // the bed of `needle`
  int needle = 0;
  int partner = 0;    // the needle of the other bed a transfer or split goes to
  int quarter = 0;    // where the needle stands in the pass, in quarter needles
  int setting = 0;    // 0 or 1: the bed's first or second density
  Density stitch;  // of a knit or tuck
};

struct Pass {
  PassKind kind = PassKind::kKnit;
  char dir = '>';
  std::vector<int> carriers;
  int rack_q = 0;  // quarter needles
  std::vector<KnitOp> ops;
  // The stitch value in force when the pass opens, for a pass without yarn.
  bool has_stitch = false;
  Density stitch;
};

constexpr int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::string RackText(int quarters) {
  if (quarters % 4 == 0) return std::to_string(quarters / 4);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", quarters / 4.0);
  return buf;
}

// The family whose take-down form a text has, and its roller advance: "WA:NNN%" family 2,
// "WA: NNN" family 3, "W" and a number every other family (0 here). False for any other text.
bool RollerAdvanceOf(const std::string& text, int* family, int* advance) {
  const auto digits = [](const std::string& s, size_t from, size_t count) {
    if (s.size() < from + count) return -1;
    int v = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  if (text.size() == 7 && text.compare(0, 3, "WA:") == 0 && text[6] == '%' && digits(text, 3, 3) >= 0) {
    *family = 2;
    *advance = digits(text, 3, 3);
    return true;
  }
  if (text.size() == 7 && text.compare(0, 4, "WA: ") == 0 && digits(text, 4, 3) >= 0) {
    *family = 3;
    *advance = digits(text, 4, 3);
    return true;
  }
  if (text.size() >= 2 && text.size() <= 4 && text[0] == 'W') {
    const int v = digits(text, 1, text.size() - 1);
    if (v >= 0 && std::to_string(v) == text.substr(1)) {
      *family = 0;
      *advance = v;
      return true;
    }
  }
  return false;
}

// The value of a key line "!KEY    :value;" of a parameter file, or empty.
std::string KeyValue(const std::string& text, const std::string& key) {
  for (const std::string& line : SplitLines(text)) {
    if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() || line[key.size()] != ' ') continue;
    const size_t colon = line.find(':');
    const size_t semi = line.find(';', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || semi == std::string::npos) return std::string();
    return line.substr(colon + 1, semi - colon - 1);
  }
  return std::string();
}

bool Unset(const Density& s) { return s.value == 0 && s.name.empty(); }
bool Same(const Density& a, const Density& b) { return a.value == b.value && a.name == b.name; }

// The library's density sets as the import's rows fill them: a row's working densities (the
// settings of the beds that knit) go into the first compatible set, which takes them over.
class DensitySets {
 public:
  static bool Compatible(const Density& a, const Density& b) {
    return (a.value == b.value || a.value == 0 || b.value == 0) && (a.name == b.name || a.name.empty() || b.name.empty());
  }
  static bool Compatible(const DensityValues& set, const DensityValues& working) {
    for (int k = 0; k < 4; ++k) {
      if (!Compatible(set.v[k], working.v[k])) return false;
    }
    return true;
  }
  // The set a row takes (0 when none is compatible), as the library chooses it.
  int Enter(const DensityValues& working) {
    int chosen = -1;
    for (int s = 0; s < kSets && chosen < 0; ++s) {
      if (Compatible(sets_[s], working)) chosen = s;
    }
    if (chosen < 0) return 0;
    for (int k = 0; k < 4; ++k) {
      if (working.v[k].value != 0) sets_[chosen].v[k].value = working.v[k].value;
      if (!working.v[k].name.empty()) sets_[chosen].v[k].name = working.v[k].name;
    }
    return chosen;
  }
  const DensityValues& Set(int s) const { return sets_[s]; }

 private:
  static constexpr int kSets = 19;
  DensityValues sets_[kSets];
};

// Where the set's needles stand on the knitout's bed: set needle i (0-based) is knitout needle
// i + offset, on a bed of `width` needles.
struct Bed {
  int offset = 0;
  int width = 1;
  int Left() const { return -1 - offset; }  // where `out` parks to the left, in set needles
  int Right() const { return width - offset; }
  bool ParksLeft(int pos) const { return 2 * (pos + offset) < width - 1; }
  bool Holds(int needle) const { return needle + offset >= 0 && needle + offset < width; }
};

// The carriers as the import moves them (docs/knitout-import.md, "Carriers"): where each
// stands, and the rows of carrier moves it puts in front of a pass (a kickback of the pass's
// own carriers, then carriers of other sets that stand over its needles). The writer needs it
// to know which rows of moves the import makes again by itself and which it must write.
class CarrierSim {
 public:
  struct Carrier {
    bool known = false;
    int pos = 0;
    char dir = '>';
  };
  // A row of moves the import makes: its direction and its carriers.
  struct MoveRow {
    char dir = '>';
    std::vector<int> slots;
  };

  explicit CarrierSim(const Bed& bed) : bed_(bed) {}

  // Runs a pass through the import's carrier rules; returns the rows of moves put before it.
  std::vector<MoveRow> Pass(const Pass& pass) {
    std::vector<MoveRow> rows;
    const int racking = FloorDiv(pass.rack_q, 4);
    Row self;
    self.dir = pass.dir;
    if (pass.kind == PassKind::kKnit || pass.kind == PassKind::kSplit) {
      int min_q = 0, max_q = 0;
      bool any = false, back_codes = false;
      for (const KnitOp& op : pass.ops) {
        min_q = any ? std::min(min_q, op.quarter) : op.quarter;
        max_q = any ? std::max(max_q, op.quarter) : op.quarter;
        any = true;
        if (op.kind != KnitOp::kMiss && (op.back || op.kind == KnitOp::kSplit)) back_codes = true;
      }
      const int hi = FloorDiv(max_q, 4);
      const int lo = FloorDiv(min_q, 4) - (pass.kind == PassKind::kSplit && back_codes && racking > 0 ? racking : 0);
      const bool right = pass.dir == '>';
      MoveRow moves{right ? '<' : '>', {}};
      const int target = right ? lo - 1 : hi + 1;
      for (int slot : pass.carriers) {
        const Carrier& c = At(slot);
        if (!c.known || !(right ? c.pos >= lo : c.pos <= hi) || RunOn(slot, moves.dir, target)) continue;
        moves.slots.push_back(slot);
      }
      if (!moves.slots.empty()) {
        Move(moves, std::vector<int>(moves.slots.size(), target));
        rows.push_back(moves);
      }
      for (int slot : pass.carriers) {
        Carrier& c = At(slot);
        c.known = true;
        c.pos = right ? hi + 1 : lo - 1;
        c.dir = pass.dir;
        self.strokes.emplace_back(slot, c.pos);
      }
    }
    // Carriers of other sets standing over a needle the pass works on go back towards their
    // yarn, in rows put in front of the pass.
    std::set<int> front, back;
    for (const KnitOp& op : pass.ops) {
      if (op.kind == KnitOp::kMiss) continue;
      (op.back ? back : front).insert(op.needle);
      if (op.kind == KnitOp::kXfer || op.kind == KnitOp::kSplit) (op.back ? front : back).insert(op.partner);
    }
    const auto occupied = [&](int pos) { return front.count(pos) > 0 || back.count(pos - racking) > 0; };
    MoveRow left{'<', {}}, right{'>', {}};
    std::vector<int> left_to, right_to;
    for (int slot = 1; slot < static_cast<int>(carriers_.size()); ++slot) {
      const Carrier& c = carriers_[slot];
      if (!c.known || std::find(pass.carriers.begin(), pass.carriers.end(), slot) != pass.carriers.end() ||
          !occupied(c.pos)) {
        continue;
      }
      const int step = c.dir == '>' ? -1 : 1;
      int place = c.pos + step;
      while (occupied(place)) place += step;
      (step < 0 ? left : right).slots.push_back(slot);
      (step < 0 ? left_to : right_to).push_back(place);
    }
    if (!left.slots.empty()) {
      Move(left, left_to);
      rows.push_back(left);
    }
    if (!right.slots.empty()) {
      Move(right, right_to);
      rows.push_back(right);
    }
    last_ = std::move(self);
    have_last_ = true;
    return rows;
  }

  // `out`: the carrier goes to its parking place beside the nearer edge; true when that is a
  // row of its own.
  bool Park(int slot) {
    Carrier& c = At(slot);
    if (!c.known) return false;
    MoveRow row;
    int target = 0;
    if (bed_.ParksLeft(c.pos)) {
      if (c.pos <= bed_.Left()) return false;
      row.dir = '<';
      target = bed_.Left();
    } else {
      if (c.pos >= bed_.Right()) return false;
      row.dir = '>';
      target = bed_.Right();
    }
    row.slots.push_back(slot);
    Move(row, {target});
    return true;
  }

  // Where `out` would send the carrier, by direction: '<' to the left edge, '>' to the right.
  char ParkDirection(int slot) {
    const Carrier& c = At(slot);
    return bed_.ParksLeft(c.pos) ? '<' : '>';
  }

  const Carrier& Of(int slot) { return At(slot); }

 private:
  struct Row {
    char dir = 0;
    std::vector<std::pair<int, int>> strokes;  // slot, where the stroke ends
  };

  Carrier& At(int slot) {
    if (slot >= static_cast<int>(carriers_.size())) carriers_.resize(slot + 1);
    return carriers_[slot];
  }

  // The carrier's stroke in the last row runs on to `target`, as the import lets a kickback be
  // done in the pass before.
  bool RunOn(int slot, char dir, int target) {
    if (!have_last_ || last_.dir != dir) return false;
    for (auto it = last_.strokes.rbegin(); it != last_.strokes.rend(); ++it) {
      if (it->first != slot) continue;
      Carrier& c = At(slot);
      if (it->second != c.pos || (dir == '>' ? target < it->second : target > it->second)) return false;
      it->second = target;
      c.pos = target;
      return true;
    }
    return false;
  }

  // A row of moves: each carrier goes to its place; the row is the import's last.
  void Move(const MoveRow& row, const std::vector<int>& to) {
    last_ = Row{};
    last_.dir = row.dir;
    for (size_t i = 0; i < row.slots.size(); ++i) {
      Carrier& c = At(row.slots[i]);
      c.known = true;
      c.pos = to[i];
      c.dir = row.dir;
      last_.strokes.emplace_back(row.slots[i], c.pos);
    }
    have_last_ = true;
  }

  Bed bed_;
  std::vector<Carrier> carriers_;
  Row last_;
  bool have_last_ = false;
};

// What the writer knows of every machine row before it writes any, to look ahead: which
// carriers run in it, and where a pass of it reaches.
struct RowPlan {
  int state = -1;
  char dir = 0;
  std::vector<int> slots;  // carriers that run in the row, by slot
  bool move = false;       // carriers only, no needle works
  bool inserted = false;   // a move the job end puts in (its density cells keep the new row's 6)
  int lo = 0, hi = 0;      // a move's run; a pass's first and last needle in the racked frame
  int racking = 0;
  int speed_slot = -1, takedown_slot = -1;
  std::map<int, std::pair<int, int>> runs;  // per carrier: the needles it runs over, first and last
  // Where the row's needles work, in the racked frame from kReachMargin left of needle 0, a
  // bit a place.
  std::vector<uint64_t> occupied;
};
inline constexpr int kReachMargin = 16;
// Rows a carrier's stop is checked against before its next use: a carrier idle longer than
// this is taken to stand where its pass left it.
inline constexpr size_t kReachRows = 256;

class Writer {
 public:
  // `bed`: where the knitout's needles stand, which decides where `out` parks a carrier.
  Writer(const FileSet& set, const FabricTables& tables, ToKnitoutResult* result, const Bed& bed)
      : set_(set), tables_(tables), result_(result), needles_(static_cast<int>(set.Needles())), bed_(bed),
        sim_(bed) {
    for (auto& bed : loops_) bed.assign(needles_, false);
  }

  int family = 0;  // of the Machine header: how a take-down text reads

  bool Run(std::string* error);
  const std::string& Body() const { return out_; }
  int HighestSlot() const { return highest_slot_; }
  // A carrier's last move runs to the right edge, where it stands already on this bed: a bed
  // one needle wider parks it there in a row of its own.
  bool WantsWiderBed() const { return wants_wider_; }
  const std::set<int>& StillIn() const { return in_; }

 private:
  bool Plan(std::string* error);
  // The passes of a machine row, in the order the knitout gives them.
  std::vector<Pass> Passes(const FabricRow& row);
  Pass YarnPass(const FabricRow& row);
  Pass TransferPass(const FabricRow& row, bool merged);
  Pass DropPass(const FabricRow& row, bool merged);
  // The rows of moves before a pass (or the end): those the import makes again by itself are
  // left to it, the others written.
  void Moves(const Pass* next, size_t next_row);
  Pass MovePass(const RowPlan& move) const;
  bool Parks(size_t index, CarrierSim& sim) const;
  bool LastUse(size_t index, int slot) const;
  // A miss at the far end of a pass, where the carrier must stand beyond the start of its next
  // pass the other way: else the import would put a kickback in that the set does not have.
  void Reach(size_t index, Pass* pass);
  bool Occupied(size_t row, int pos) const;
  bool Meets(int pos, size_t index, size_t next) const;
  void Settings(const FabricRow& row);
  void Settings(size_t index);
  void Emit(Pass pass, uint32_t row);
  void Stitch(const Density& s, uint32_t row);
  void Note(const std::string& text, uint32_t row);
  void ControlNotes(const FabricRow& row);
  void Line(const std::string& text) {
    out_ += text;
    out_ += '\n';
  }
  static bool FacingConflict(const std::vector<KnitOp>& ops, int racking);
  static void Place(Pass* pass);
  bool Holds(bool back, int n) const { return n >= 0 && n < needles_ && loops_[back ? 1 : 0][n]; }
  void SetLoops(bool back, int n, bool v) {
    if (n >= 0 && n < needles_) loops_[back ? 1 : 0][n] = v;
  }
  void Loops(const KnitOp& op);

  const FileSet& set_;
  const FabricTables& tables_;
  ToKnitoutResult* result_;
  int needles_;
  Bed bed_;
  mutable bool wants_wider_ = false;
  bool quiet_ = false;  // while planning: the notes come when the rows are written
  std::vector<RowPlan> plans_;
  std::vector<size_t> pending_;  // moves not yet written, by row index
  std::string out_;
  std::vector<bool> loops_[2];
  std::set<int> in_;
  int highest_slot_ = 0;
  // What the knitout has said so far.
  bool have_speed_ = false, have_advance_ = false, have_stitch_ = false, have_pass_ = false;
  std::string speed_;
  int advance_ = 0;
  Density stitch_;
  int rack_q_ = 0;
  Pass last_;
  std::map<std::string, size_t> note_index_;
  DensitySets density_sets_;
  CarrierSim sim_;
};

void Writer::Note(const std::string& text, uint32_t row) {
  if (quiet_) return;
  const auto [it, fresh] = note_index_.emplace(text, result_->notes.size());
  if (fresh) result_->notes.push_back(ToKnitoutNote{text, 0, {}});
  ToKnitoutNote& note = result_->notes[it->second];
  // Counted once a row.
  if (!note.rows.empty() && note.rows.back() == row) return;
  ++note.count;
  if (note.rows.size() < 5) note.rows.push_back(row);
}

// What the control cells of a row hold that no knitout operation gives: the job's events and
// repeat sections, the carriers' flags.
void Writer::ControlNotes(const FabricRow& row) {
  if (row.right[4] == 0) Note("a comb", row.row);
  if (row.right[6] != 40 || row.right[7] != 40 || row.right[8] != 40 || row.right[9] != 40) Note("clamps", row.row);
  if (row.right[5] != 40) Note("a cutter", row.row);
  if (row.left[4] != 40 || row.left[6] != 40 || row.left[8] != 40) Note("a repeat section", row.row);
  if (row.right[10] != 40 || row.right[21] != 40) Note("flags of a carrier stroke", row.row);
  if (row.left[40] != (row.row == 1 ? 6 : 21)) Note("a comb in the job", row.row);
}

void Writer::Settings(size_t index) {
  FabricRow row;
  row.row = static_cast<uint32_t>(index + 1);
  row.speed_slot = plans_[index].speed_slot;
  row.takedown_slot = plans_[index].takedown_slot;
  Settings(row);
}

void Writer::Settings(const FabricRow& row) {
  const auto speed = tables_.speeds.find(row.speed_slot);
  if (speed == tables_.speeds.end()) {
    Note("a speed slot that the list text does not name", row.row);
  } else if (speed->second.empty() || speed->second.size() > 5 ||
             speed->second.find_first_not_of("0123456789") != std::string::npos || std::stol(speed->second) > 65535) {
    Note("a speed that is no x-speed-number: " + speed->second, row.row);
  } else if (!have_speed_ || speed->second != speed_) {
    Line("x-speed-number " + speed->second);
    speed_ = speed->second;
    have_speed_ = true;
    have_pass_ = false;
  }
  const auto takedown = tables_.takedowns.find(row.takedown_slot);
  int form = 0, advance = 0;
  if (takedown == tables_.takedowns.end()) {
    Note("a take-down slot that the list text does not name", row.row);
  } else if (!RollerAdvanceOf(takedown->second, &form, &advance) || (form != 0 && form != family) ||
             (form == 0 && (family == 2 || family == 3))) {
    Note("a take-down text that no roller advance gives on this machine: " + takedown->second, row.row);
  } else if (!have_advance_ || advance != advance_) {
    Line("x-roller-advance " + std::to_string(advance));
    advance_ = advance;
    have_advance_ = true;
    have_pass_ = false;
  }
}

void Writer::Stitch(const Density& s, uint32_t row) {
  if (have_stitch_ && Same(s, stitch_)) return;
  if (s.value >= 0 && s.value % 100 == 0 && s.name == "N" + std::to_string(s.value / 100)) {
    Line("x-stitch-number " + std::to_string(s.value / 100));
  } else if (s.name.empty()) {
    const int magnitude = std::abs(static_cast<int>(s.value));
    char buf[48];
    std::snprintf(buf, sizeof buf, "stitch %s%d.%02d 0", s.value < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    Line(buf);
  } else {
    Note("a stitch density that knitout cannot name: " + std::to_string(s.value) + " " + s.name, row);
    return;
  }
  stitch_ = s;
  have_stitch_ = true;
}

bool Writer::FacingConflict(const std::vector<KnitOp>& ops, int racking) {
  std::set<int> front, back;
  for (const KnitOp& op : ops) {
    if (op.kind == KnitOp::kMiss) continue;
    (op.back ? back : front).insert(op.needle);
  }
  for (int m : back) {
    if (front.count(m + racking)) return true;
  }
  return false;
}

// Each operation's place in the racked frame, and the pass's operations in its order.
void Writer::Place(Pass* pass) {
  for (KnitOp& op : pass->ops) op.quarter = 4 * op.needle + (op.back ? pass->rack_q : 0);
  if (pass->kind != PassKind::kKnit && pass->kind != PassKind::kSplit) return;
  std::stable_sort(pass->ops.begin(), pass->ops.end(), [&](const KnitOp& a, const KnitOp& b) {
    return pass->dir == '>' ? a.quarter < b.quarter : a.quarter > b.quarter;
  });
}

void Writer::Loops(const KnitOp& op) {
  switch (op.kind) {
    case KnitOp::kKnitLoop: case KnitOp::kTuck: SetLoops(op.back, op.needle, true); break;
    case KnitOp::kDrop: SetLoops(op.back, op.needle, false); break;
    case KnitOp::kSplit:
      if (Holds(op.back, op.needle)) SetLoops(!op.back, op.partner, true);
      SetLoops(op.back, op.needle, true);
      break;
    case KnitOp::kXfer:
      if (Holds(op.back, op.needle)) SetLoops(!op.back, op.partner, true);
      SetLoops(op.back, op.needle, false);
      break;
    default: break;
  }
}

void Writer::Emit(Pass pass, uint32_t row) {
  // The import would take a pass of the same kind, racking, direction and carriers into the
  // open row: a pass of its own needs the row closed.
  if (have_pass_ && last_.kind == pass.kind && last_.rack_q == pass.rack_q &&
      ((pass.kind != PassKind::kKnit && pass.kind != PassKind::kSplit) ||
       (last_.dir == pass.dir && last_.carriers == pass.carriers))) {
    Line("x-add-roller-advance 0");
  }
  if (pass.rack_q != rack_q_) {
    Line("rack " + RackText(pass.rack_q));
    rack_q_ = pass.rack_q;
  }
  std::string cs;
  for (int c : pass.carriers) {
    if (!in_.count(c)) {
      Line("in " + std::to_string(c));
      in_.insert(c);
    }
    cs += " " + std::to_string(c);
    highest_slot_ = std::max(highest_slot_, c);
  }
  if (pass.has_stitch) Stitch(pass.stitch, row);
  const std::string d = pass.dir == '>' ? "+" : "-";
  const int offset = bed_.offset;
  const auto needle = [offset](bool back, int n) { return std::string(back ? "b" : "f") + std::to_string(n + offset); };
  // The row's densities as the import gives them: setting 1 of both beds is the stitch value in
  // force when the row opens, a setting is taken over by the first knit or tuck that claims it.
  DensityValues settings;
  bool claimed[2][2] = {{false, false}, {false, false}};
  bool knits[2] = {false, false};
  bool opened = false;
  for (const KnitOp& op : pass.ops) {
    if (op.kind == KnitOp::kKnitLoop || op.kind == KnitOp::kTuck) Stitch(op.stitch, row);
    if (!opened) {
      settings.v[0] = settings.v[2] = stitch_;
      opened = true;
    }
    const int bed = op.back ? 1 : 0;
    if (op.kind == KnitOp::kKnitLoop || op.kind == KnitOp::kTuck) {
      int setting = -1;
      for (int k = 0; k < 2 && setting < 0; ++k) {
        if (!claimed[bed][k] || Same(settings.v[2 * bed + k], stitch_)) setting = k;
      }
      if (setting != op.setting) Note("a stitch whose density setting the pass cannot give", row);
      if (setting >= 0 && !claimed[bed][setting]) {
        claimed[bed][setting] = true;
        settings.v[2 * bed + setting] = stitch_;
      }
    }
    if (op.kind == KnitOp::kKnitLoop || op.kind == KnitOp::kTuck || op.kind == KnitOp::kDrop ||
        op.kind == KnitOp::kAmiss || (op.kind == KnitOp::kSplit && !Holds(op.back, op.needle))) {
      knits[bed] = true;
    }
    switch (op.kind) {
      case KnitOp::kKnitLoop: Line("knit " + d + " " + needle(op.back, op.needle) + cs); break;
      case KnitOp::kTuck: Line("tuck " + d + " " + needle(op.back, op.needle) + cs); break;
      case KnitOp::kMiss: Line("miss " + d + " " + needle(op.back, op.needle) + cs); break;
      case KnitOp::kSplit:
        Line("split " + d + " " + needle(op.back, op.needle) + " " + needle(!op.back, op.partner) + cs);
        break;
      case KnitOp::kXfer: Line("xfer " + needle(op.back, op.needle) + " " + needle(!op.back, op.partner)); break;
      case KnitOp::kDrop: Line("drop " + needle(op.back, op.needle)); break;
      case KnitOp::kAmiss: Line("amiss " + needle(op.back, op.needle)); break;
    }
    Loops(op);
  }
  DensityValues working;
  for (int bed = 0; bed < 2; ++bed) {
    if (!knits[bed]) continue;
    working.v[2 * bed] = settings.v[2 * bed];
    working.v[2 * bed + 1] = settings.v[2 * bed + 1];
  }
  density_sets_.Enter(working);
  sim_.Pass(pass);
  last_ = std::move(pass);
  have_pass_ = true;
  ++result_->passes;
}

Pass Writer::YarnPass(const FabricRow& row) {
  Pass pass;
  pass.dir = row.direction == '<' ? '<' : '>';
  if (row.direction == 0) Note("a row with carriers and no direction", row.row);
  for (uint8_t c : row.carriers) {
    if (c != kNoCarrierCell && std::find(pass.carriers.begin(), pass.carriers.end(), c) == pass.carriers.end()) {
      pass.carriers.push_back(c);
    }
  }
  std::sort(pass.carriers.begin(), pass.carriers.end());
  if (pass.carriers.empty()) Note("a row with carriers whose carriers run over no needle", row.row);
  bool split = false;
  for (int n = 0; n < needles_; ++n) {
    const uint8_t symbol = row.symbols[n];
    if (symbol == kEmptySymbol) continue;
    const DensityValues d = DensityOf(tables_, row.densities[n]);
    if (symbol == 6 && !(row.state == kStateKnitCarrier && !Unset(d.v[1]))) {
      // Not a pair of the symbol table: a split, as the import writes one. The bed whose needle
      // holds loops splits; the set does not say which.
      KnitOp op;
      op.kind = KnitOp::kSplit;
      op.back = !Holds(false, n) && Holds(true, n);
      op.needle = n;
      op.partner = op.back ? n + row.racking : n - row.racking;
      pass.ops.push_back(op);
      split = true;
      continue;
    }
    uint8_t front = 0, back = 0;
    if (!CodesOfSymbol(symbol, &front, &back) || front == 24 || back == 24 || front == 'G' || front == 'S' ||
        back == 'G' || back == 'S' || front == 'g' || back == 'g') {
      Note("a stitch that no knitout operation with yarn gives: symbol " + std::string(1, SymbolLetter(symbol)),
           row.row);
      continue;
    }
    for (int bed = 0; bed < 2; ++bed) {
      const uint8_t code = bed == 0 ? front : back;
      if (code == 0) continue;
      KnitOp op;
      op.kind = code == 'M' || code == 'm' ? KnitOp::kKnitLoop : KnitOp::kTuck;
      op.back = bed == 1;
      op.needle = n;
      op.setting = code == 'm' || code == 'f' ? 1 : 0;
      op.stitch = d.v[2 * bed + op.setting];
      pass.ops.push_back(op);
    }
  }
  pass.kind = split ? PassKind::kSplit : PassKind::kKnit;
  pass.rack_q = 4 * row.racking;
  // Facing needles act together only at a quarter pitch, where the set keeps the whole racking.
  if (!split && FacingConflict(pass.ops, row.racking)) pass.rack_q += 1;
  Place(&pass);
  // The first stitch value a bed meets in the pass becomes its first density.
  bool claimed[2] = {false, false};
  for (const KnitOp& op : pass.ops) {
    if (op.kind != KnitOp::kKnitLoop && op.kind != KnitOp::kTuck) continue;
    if (!claimed[op.back ? 1 : 0] && op.setting == 1) {
      Note("a bed's second density comes before its first in the pass", row.row);
    }
    claimed[op.back ? 1 : 0] = true;
  }
  return pass;
}

Pass Writer::TransferPass(const FabricRow& row, bool merged) {
  Pass pass;
  pass.kind = PassKind::kXfer;
  pass.rack_q = 4 * row.racking;
  for (int n = 0; n < needles_; ++n) {
    const uint8_t symbol = row.symbols[n];
    if (symbol == kEmptySymbol) continue;
    KnitOp op;
    op.kind = KnitOp::kXfer;
    op.needle = n;
    if (symbol == 18) {  // 's', to the back
      op.partner = n - row.racking;
    } else if (symbol == 19) {  // 't', to the front
      op.back = true;
      op.partner = n + row.racking;
    } else {
      if (!merged) Note("a stitch in a transfer row: symbol " + std::string(1, SymbolLetter(symbol)), row.row);
      continue;
    }
    pass.ops.push_back(op);
  }
  Place(&pass);
  return pass;
}

Pass Writer::DropPass(const FabricRow& row, bool merged) {
  Pass pass;
  pass.kind = PassKind::kDrop;
  std::vector<bool> free_bed;  // per operation: a press-off whose bed the set does not say
  for (int n = 0; n < needles_; ++n) {
    const uint8_t symbol = row.symbols[n];
    if (symbol == kEmptySymbol || (merged && (symbol == 18 || symbol == 19))) continue;
    KnitOp op;
    op.needle = n;
    switch (symbol) {
      case 32:  // '7': a loop pressed off, the bed not said
        op.kind = KnitOp::kDrop;
        op.back = !Holds(false, n) && Holds(true, n);
        pass.ops.push_back(op);
        free_bed.push_back(true);
        break;
      case 34: case 35: case 42: case 43: {  // '<' '>' '/' '\': one bed drops, the other is selected
        const bool front_drops = symbol == 34 || symbol == 35;
        if (symbol == 35 || symbol == 42) Note("a second density without yarn, written as the first", row.row);
        op.kind = front_drops ? KnitOp::kDrop : KnitOp::kAmiss;
        pass.ops.push_back(op);
        op.kind = front_drops ? KnitOp::kAmiss : KnitOp::kDrop;
        op.back = true;
        pass.ops.push_back(op);
        free_bed.push_back(false);
        free_bed.push_back(false);
        break;
      }
      default:
        Note("a stitch without yarn that knitout has no operation for: symbol " +
                 std::string(1, SymbolLetter(symbol)) + ", written as a drop",
             row.row);
        op.kind = KnitOp::kDrop;
        pass.ops.push_back(op);
        free_bed.push_back(true);
        break;
    }
  }
  // Without yarn each bed that drops takes the stitch value in force as its first density. A
  // press-off does not say its bed: of the loops' bed, all front and all back, the one that
  // gives the row its density set and fills what the set holds in the end.
  int target = -1;
  for (const KnitOp& op : pass.ops) {
    if (target < 0) target = row.densities[op.needle];
    if (row.densities[op.needle] != target) Note("density sets that change within a row without yarn", row.row);
  }
  const DensityValues final_set = DensityOf(tables_, std::max(target, 0));
  std::vector<KnitOp> best;
  Density best_stitch;
  int best_score = -1;
  for (int choice = 0; choice < 3; ++choice) {
    std::vector<KnitOp> ops = pass.ops;
    bool beds[2] = {false, false};
    for (size_t i = 0; i < ops.size(); ++i) {
      if (free_bed[i] && choice > 0) ops[i].back = choice == 2;
      beds[ops[i].back ? 1 : 0] = true;
    }
    if (beds[0] && beds[1] && !Same(final_set.v[0], final_set.v[2])) continue;
    const Density stitch = beds[0] ? final_set.v[0] : final_set.v[2];
    DensityValues working;
    if (beds[0]) working.v[0] = stitch;
    if (beds[1]) working.v[2] = stitch;
    DensitySets trial = density_sets_;
    const DensityValues before = trial.Set(std::max(target, 0));
    int score = trial.Enter(working) == target ? 100 : 0;
    for (int k : {0, 2}) {
      if (Unset(before.v[k]) && !Unset(working.v[k])) score += 10;
    }
    if (choice == 0) score += 1;
    if (score > best_score) {
      best_score = score;
      best = std::move(ops);
      best_stitch = stitch;
    }
  }
  if (best_score < 0) {
    Note("a row without yarn whose beds have different densities", row.row);
  } else {
    pass.ops = std::move(best);
    pass.stitch = best_stitch;
    pass.has_stitch = !pass.ops.empty();
  }
  pass.rack_q = 4 * row.racking;
  if (FacingConflict(pass.ops, row.racking)) pass.rack_q += 1;
  Place(&pass);
  return pass;
}

std::vector<Pass> Writer::Passes(const FabricRow& row) {
  std::vector<Pass> passes;
  switch (row.state) {
    case kStateKnitCarrier: case kStateCarrierOnly: {
      // Density sets that change along a row without densities of its own needles come from a
      // later pass the job end folded into the row: a pass each, in the pass's order.
      Pass whole = YarnPass(row);
      if (row.left[15] != 0) {
        Note("stitch densities of single needles (a density change within the row)", row.row);
        passes.push_back(std::move(whole));
        break;
      }
      Pass part = whole;
      part.ops.clear();
      int set = -1;
      for (const KnitOp& op : whole.ops) {
        const int s = op.kind == KnitOp::kMiss ? set : row.densities[op.needle];
        if (set >= 0 && s != set && !part.ops.empty()) {
          passes.push_back(part);
          part.ops.clear();
        }
        set = s;
        part.ops.push_back(op);
      }
      passes.push_back(std::move(part));
      break;
    }
    case kStateTransfer: passes.push_back(TransferPass(row, false)); break;
    case kStateKnit: passes.push_back(DropPass(row, false)); break;
    case kStateMerged:
      passes.push_back(TransferPass(row, true));
      passes.push_back(DropPass(row, true));
      break;
    default: Note("a row whose state the set does not name", row.row); break;
  }
  passes.erase(std::remove_if(passes.begin(), passes.end(),
                              [](const Pass& p) { return p.ops.empty() || (p.kind <= PassKind::kSplit && p.carriers.empty()); }),
               passes.end());
  return passes;
}

bool Writer::Plan(std::string* error) {
  quiet_ = true;
  FabricRow row;
  plans_.assign(set_.Rows(), RowPlan{});
  for (uint32_t y = 0; y < set_.Rows(); ++y) {
    if (!ReadFabricRow(set_, y, &row)) {
      *error = "machine row " + std::to_string(y + 1) + " cannot be read";
      return false;
    }
    RowPlan& p = plans_[y];
    p.state = row.state;
    p.dir = row.direction;
    p.racking = row.racking;
    p.speed_slot = row.speed_slot;
    p.takedown_slot = row.takedown_slot;
    for (uint8_t c : row.carriers) {
      if (c != kNoCarrierCell && std::find(p.slots.begin(), p.slots.end(), c) == p.slots.end()) p.slots.push_back(c);
    }
    std::sort(p.slots.begin(), p.slots.end());
    for (int n = 0; n < needles_; ++n) {
      const uint8_t c = row.carriers[n];
      if (c == kNoCarrierCell) continue;
      auto [it, fresh] = p.runs.emplace(c, std::make_pair(n, n));
      if (!fresh) it->second.second = n;
    }
    // Front needle n works at n, back needle n at n + racking; a stitch the set does not give
    // the bed of is taken on the front.
    const int places = needles_ + 2 * kReachMargin;
    p.occupied.assign((places + 63) / 64, 0);
    const auto mark = [&](int place) {
      if (place >= 0 && place < places) p.occupied[place / 64] |= uint64_t{1} << (place % 64);
    };
    for (int n = 0; n < needles_; ++n) {
      const uint8_t symbol = row.symbols[n];
      if (symbol == kEmptySymbol) continue;
      uint8_t front = 'M', back = 0;
      CodesOfSymbol(symbol, &front, &back);
      if (front != 0) mark(n + kReachMargin);
      if (back != 0) mark(n + row.racking + kReachMargin);
    }
    if (!row.HasCarriers() || p.slots.empty()) continue;
    p.move = std::all_of(row.symbols.begin(), row.symbols.end(), [](uint8_t s) { return s == kEmptySymbol; });
    if (p.move) {
      p.inserted = std::all_of(row.densities.begin(), row.densities.end(), [](uint8_t d) { return d == 6; });
      bool any = false;
      for (int n = 0; n < needles_; ++n) {
        if (row.carriers[n] != p.slots[0]) continue;
        if (!any) p.lo = n;
        p.hi = n;
        any = true;
      }
      continue;
    }
    const Pass pass = YarnPass(row);
    bool any = false;
    for (const KnitOp& op : pass.ops) {
      p.lo = any ? std::min(p.lo, FloorDiv(op.quarter, 4)) : FloorDiv(op.quarter, 4);
      p.hi = any ? std::max(p.hi, FloorDiv(op.quarter, 4)) : FloorDiv(op.quarter, 4);
      any = true;
    }
  }
  quiet_ = false;
  return true;
}

bool Writer::LastUse(size_t index, int slot) const {
  for (size_t j = index + 1; j < plans_.size(); ++j) {
    if (std::find(plans_[j].slots.begin(), plans_[j].slots.end(), slot) != plans_[j].slots.end()) return false;
  }
  return true;
}

Pass Writer::MovePass(const RowPlan& m) const {
  Pass pass;
  pass.kind = PassKind::kKnit;
  pass.dir = m.dir == '<' ? '<' : '>';
  pass.carriers = {m.slots[0]};
  pass.rack_q = 4 * m.racking;
  KnitOp op;
  op.kind = KnitOp::kMiss;
  op.needle = pass.dir == '>' ? m.hi : m.lo;
  pass.ops.push_back(op);
  Place(&pass);
  return pass;
}

// A carrier's last move, to the edge `out` takes it to, is written as `out`.
bool Writer::Parks(size_t index, CarrierSim& sim) const {
  const RowPlan& m = plans_[index];
  const int c = m.slots[0];
  if (!LastUse(index, c) || !sim.Of(c).known || m.dir != sim.ParkDirection(c) ||
      (m.dir == '<' ? m.lo != 0 : m.hi != needles_ - 1)) {
    return false;
  }
  if (m.dir == '>' && sim.Of(c).pos >= bed_.Right()) {
    wants_wider_ = true;
    return false;
  }
  return m.dir == '>' || sim.Of(c).pos > bed_.Left();
}

void Writer::Moves(const Pass* next, size_t next_row) {
  const size_t n = pending_.size();
  size_t written = n;
  if (next != nullptr) {
    // The import puts at most three rows of moves before a pass (a kickback, moves left, moves
    // right); the job end gives every carrier but the first of each a row of its own, which
    // the plan leaves out. Only the last three can be the import's.
    for (size_t s = n > 3 ? n - 3 : 0; s <= n; ++s) {
      CarrierSim trial = sim_;
      for (size_t k = 0; k < s; ++k) {
        if (Parks(pending_[k], trial)) {
          trial.Park(plans_[pending_[k]].slots[0]);
        } else {
          trial.Pass(MovePass(plans_[pending_[k]]));
        }
      }
      const std::vector<CarrierSim::MoveRow> made = trial.Pass(*next);
      size_t r = 0;
      bool match = true;
      for (size_t k = s; k < n && match; ++k) {
        const RowPlan& m = plans_[pending_[k]];
        while (r < made.size() && !(made[r].dir == m.dir && made[r].slots[0] == m.slots[0])) ++r;
        // The import's moves take the settings of the pass they go before.
        match = r < made.size() && m.speed_slot == plans_[next_row].speed_slot &&
                m.takedown_slot == plans_[next_row].takedown_slot;
        ++r;
      }
      if (match) {
        written = s;
        break;
      }
    }
  }
  for (size_t k = 0; k < n; ++k) {
    const size_t index = pending_[k];
    const RowPlan& m = plans_[index];
    if (k >= written) {
      Line("; machine row " + std::to_string(index + 1) + ": carrier " + std::to_string(m.slots[0]) + " moves " +
           m.dir + ", which the import does itself before the next pass");
      continue;
    }
    Line("; machine row " + std::to_string(index + 1) + ": carriers only " + m.dir +
         (m.racking ? ", racking " + std::to_string(m.racking) : std::string()));
    Settings(index);
    if (Parks(index, sim_)) {
      const int c = m.slots[0];
      if (4 * m.racking != rack_q_) {
        Line("rack " + RackText(4 * m.racking));
        rack_q_ = 4 * m.racking;
      }
      Line("out " + std::to_string(c));
      sim_.Park(c);
      in_.erase(c);
      have_pass_ = false;
      ++result_->passes;
    } else {
      Emit(MovePass(m), static_cast<uint32_t>(index + 1));
    }
  }
  pending_.clear();
}

bool Writer::Occupied(size_t row, int pos) const {
  const std::vector<uint64_t>& bits = plans_[row].occupied;
  const int i = pos + kReachMargin;
  return i >= 0 && i / 64 < static_cast<int>(bits.size()) && (bits[i / 64] >> (i % 64) & 1) != 0;
}

bool Writer::Meets(int pos, size_t index, size_t next) const {
  for (size_t k = index + 1; k < next && k < plans_.size() && k <= index + kReachRows; ++k) {
    if (!plans_[k].move && Occupied(k, pos)) return true;
  }
  if (next >= plans_.size() || plans_[next].move) return false;
  const RowPlan& u = plans_[next];
  return u.dir == '>' ? pos >= u.lo : pos <= u.hi;
}

void Writer::Reach(size_t index, Pass* pass) {
  if (pass->kind != PassKind::kKnit && pass->kind != PassKind::kSplit) return;
  int lo = 0, hi = 0;
  bool any = false;
  for (const KnitOp& op : pass->ops) {
    lo = any ? std::min(lo, FloorDiv(op.quarter, 4)) : FloorDiv(op.quarter, 4);
    hi = any ? std::max(hi, FloorDiv(op.quarter, 4)) : FloorDiv(op.quarter, 4);
    any = true;
  }
  if (!any) return;
  const bool right = pass->dir == '>';
  const int natural = right ? hi + 1 : lo - 1;
  int stop = natural;
  for (int c : pass->carriers) {
    size_t j = index + 1;
    while (j < plans_.size() && (plans_[j].inserted ||
                                 std::find(plans_[j].slots.begin(), plans_[j].slots.end(), c) == plans_[j].slots.end())) {
      ++j;
    }
    if (!Meets(natural, index, j)) continue;
    // The nearest place beyond where the set lets the carrier stand: where no pass before its
    // next use works, and past the start of its next pass the other way.
    std::vector<uint64_t> blocked(plans_[index].occupied.size(), 0);
    for (size_t k = index + 1; k < j && k < plans_.size() && k <= index + kReachRows; ++k) {
      if (plans_[k].move) continue;
      for (size_t w = 0; w < blocked.size() && w < plans_[k].occupied.size(); ++w) blocked[w] |= plans_[k].occupied[w];
    }
    const auto free = [&](int pos) {
      const int i = pos + kReachMargin;
      if (i >= 0 && i / 64 < static_cast<int>(blocked.size()) && (blocked[i / 64] >> (i % 64) & 1) != 0) return false;
      if (j >= plans_.size() || plans_[j].move) return true;
      return plans_[j].dir == '>' ? pos < plans_[j].lo : pos > plans_[j].hi;
    };
    for (int candidate = natural + (right ? 1 : -1); right ? candidate <= bed_.Right() : candidate >= bed_.Left();
         candidate += right ? 1 : -1) {
      if (free(candidate)) {
        if (right ? candidate > stop : candidate < stop) stop = candidate;
        break;
      }
    }
  }
  if (stop == natural) return;
  const int far = right ? stop - 1 : stop + 1;
  KnitOp op;
  op.kind = KnitOp::kMiss;
  const int racking = FloorDiv(pass->rack_q, 4);
  if (bed_.Holds(far)) {
    op.needle = far;
  } else if (bed_.Holds(far - racking) && (pass->rack_q & 3) == 0) {
    op.back = true;
    op.needle = far - racking;
  } else {
    return;
  }
  pass->ops.push_back(op);
  Place(pass);
}

bool Writer::Run(std::string* error) {
  if (!Plan(error)) return false;
  FabricRow row;
  for (size_t y = 0; y < plans_.size(); ++y) {
    const RowPlan& p = plans_[y];
    if (p.move) {
      if (ReadFabricRow(set_, static_cast<uint32_t>(y), &row)) ControlNotes(row);
      if (p.inserted) {
        Line("; machine row " + std::to_string(y + 1) + ": carrier " + std::to_string(p.slots[0]) + " moves " + p.dir +
             ", which the job end puts in itself");
      } else {
        pending_.push_back(y);
      }
      continue;
    }
    if (!ReadFabricRow(set_, static_cast<uint32_t>(y), &row)) {
      *error = "machine row " + std::to_string(y + 1) + " cannot be read";
      return false;
    }
    ControlNotes(row);
    std::vector<Pass> passes = Passes(row);
    if (passes.empty()) continue;
    Moves(&passes.front(), y);
    static const char* const kKinds[] = {"knitting",  "transfer",      "knitting without yarn",
                                         "no action", "carriers only", "transfer and knitting without yarn"};
    std::string head = "; machine row " + std::to_string(row.row) + ": " + (row.state >= 0 ? kKinds[row.state] : "unknown");
    if (row.direction) head += std::string(" ") + row.direction;
    if (row.racking) head += ", racking " + std::to_string(row.racking);
    Line(head);
    for (Pass& pass : passes) {
      Reach(y, &pass);
      Settings(row);
      Emit(std::move(pass), row.row);
    }
  }
  Moves(nullptr, plans_.size());
  return true;
}

}  // namespace

// The previews of the image files sample the whole picture rows, margins included: they tell
// where the used needles stood on the job's bed. The first column of the used needles (from
// kKnitoutMargin up, the knitout's own margin first) whose picture rows give the set's
// previews of the carrier, symbol and track planes; -1 when none does.
int UsedColumnOf(const FileSet& set) {
  const uint32_t needles = set.Needles();
  const uint32_t rows = set.Rows();
  if (needles == 0 || rows == 0) return -1;
  struct Plane {
    int index;
    uint8_t unused;  // an idle column's cell
  };
  const Plane planes[] = {{kCarrierPlane, kNoCarrierCell}, {kSymbolPlane, kEmptySymbol}, {kTrackPlane, 41}};
  const uint32_t sx = needles / 80 + 1, sy = rows / 80 + 1;
  const uint32_t tw = needles / sx, th = rows / sy;
  // The sampled file rows, once.
  std::vector<std::vector<uint8_t>> sampled[3];
  for (int p = 0; p < 3; ++p) {
    const auto& image = set.planes[planes[p].index];
    if (!image || image->preview_width != tw || image->preview_height != th) return -1;
    sampled[p].resize(th);
    for (uint32_t j = 0; j < th; ++j) {
      if (!image->Row(j * sy, &sampled[p][j])) return -1;
    }
  }
  const auto fits = [&](int used) {
    for (int p = 0; p < 3; ++p) {
      const std::vector<uint8_t>& preview = set.planes[planes[p].index]->preview_bytes;
      for (uint32_t j = 0; j < th; ++j) {
        const std::vector<uint8_t>& row = sampled[p][j];
        for (uint32_t k = 0; k < tw; ++k) {
          const int cell = static_cast<int>(k * sx);
          uint8_t want = planes[p].unused;
          if (cell < static_cast<int>(kControlCells)) {
            want = row[cell];
          } else if (cell - 50 >= used && cell - 50 < used + static_cast<int>(needles)) {
            want = row[kNeedleStart + (cell - 50 - used)];
          }
          if (preview[j * tw + k] != want) return false;
        }
      }
    }
    return true;
  };
  // The range plane marks the idle columns left of the used ones but one in the rows that
  // stood when the carriers were fitted; rows the job end put in later keep 6 there.
  const auto& ranges = set.planes[kRangePlane];
  if (!ranges || ranges->preview_width != tw || ranges->preview_height != th) return -1;
  std::vector<bool> later(th, false);
  for (uint32_t j = 0; j < th; ++j) {
    FabricRow r;
    if (!ReadFabricRow(set, j * sy, &r)) return -1;
    later[j] = r.HasCarriers() && std::all_of(r.symbols.begin(), r.symbols.end(), [](uint8_t v) { return v == kEmptySymbol; }) &&
               std::all_of(r.densities.begin(), r.densities.end(), [](uint8_t v) { return v == 6; });
  }
  const auto fits_ranges = [&](int used) {
    for (uint32_t j = 0; j < th; ++j) {
      for (uint32_t k = 0; k < tw; ++k) {
        const int column = static_cast<int>(k * sx) - static_cast<int>(kControlCells);
        if (column < 0 || column >= used) continue;
        const uint8_t want = !later[j] && column <= used - 2 ? 24 : 6;
        if (ranges->preview_bytes[j * tw + k] != want) return false;
      }
    }
    return true;
  };
  for (int used = kKnitoutMargin; used < kMaxNeedles; ++used) {
    if (fits(used) && fits_ranges(used)) return used;
  }
  for (int used = 0; used < kKnitoutMargin; ++used) {
    if (fits(used) && fits_ranges(used)) return used;
  }
  return -1;
}

// The symbol definitions list the stitches by how many needle cells of the job's whole bed hold
// them, idle columns included: where "no knitting" stands among them bounds the job's needles.
// The smallest count of the job's needles at or above `least` that puts it there; -1 when none.
int JobNeedlesFor(const FileSet& set, int least) {
  const auto d12 = set.texts.find("D12");
  if (d12 == set.texts.end()) return least;
  std::vector<int> order;
  for (const std::string& line : SplitLines(d12->second)) {
    if (line.size() == 5 && line.compare(0, 3, "  [") == 0 && line[4] == ']') order.push_back(SymbolIndex(line[3]));
  }
  std::vector<uint64_t> counts(256, 0);
  std::vector<uint8_t> row;
  const uint32_t needles = set.Needles();
  for (uint32_t y = 0; y < set.Rows(); ++y) {
    if (!set.planes[kSymbolPlane]->Row(y, &row)) return least;
    for (uint32_t i = 0; i < needles; ++i) ++counts[row[kNeedleStart + i]];
  }
  const auto before = [&](int a, uint64_t count_a, int b, uint64_t count_b) {
    return count_a > count_b || (count_a == count_b && a < b);
  };
  const auto place = std::find(order.begin(), order.end(), kEmptySymbol);
  for (int n = least; n < kMaxNeedles + 100; ++n) {
    const uint64_t empty = counts[kEmptySymbol] + static_cast<uint64_t>(n - static_cast<int>(needles)) * set.Rows();
    if (place == order.end()) {
      if (empty == 0) return n;
      continue;
    }
    const bool after_previous = place == order.begin() || before(*(place - 1), counts[*(place - 1)], kEmptySymbol, empty);
    const bool before_next = place + 1 == order.end() || before(kEmptySymbol, empty, *(place + 1), counts[*(place + 1)]);
    if (after_previous && before_next) return n;
    if (!after_previous) break;  // more needles only raise the count
  }
  return -1;
}

bool SetToKnitout(const FileSet& set, const ToKnitoutOptions& options, ToKnitoutResult* result, std::string* error) {
  *result = ToKnitoutResult{};
  for (int p : {kCarrierPlane, kSymbolPlane, kDensityPlane, kTrackPlane}) {
    if (!set.planes[p]) {
      *error = "the set has no readable " + std::string(PlaneOf(p).ext) + " file";
      return false;
    }
  }
  if (!set.texts.count("D09")) {
    *error = "the set has no readable D09 list text";
    return false;
  }
  FabricTables tables;
  if (!ReadFabricTables(set, &tables, error)) return false;

  // The machine: as named, else the working parameter file's, else one whose take-down texts
  // have the form the set's have.
  std::string machine = options.machine;
  std::string gauge;
  if (const auto d10 = set.texts.find("D10"); d10 != set.texts.end()) {
    const std::string maker = KeyValue(d10->second, "!M_COMP"), type = KeyValue(d10->second, "!M_TYP");
    if (machine.empty() && !maker.empty()) machine = maker + (type.empty() ? "" : " " + type);
    gauge = KeyValue(d10->second, "!GAUGE");
  }
  int form = 0;
  for (const auto& [slot, text] : tables.takedowns) {
    int f = 0, advance = 0;
    if (RollerAdvanceOf(text, &f, &advance) && f != 0) form = f;
  }
  if (machine.empty() && form == 2) machine = "BREMWALDE VK3";
  if (machine.empty() && form == 3) machine = "BREMWALDE VK4";

  // The knitout's bed: the set's needles where the job had them (the knitout's margin of idle
  // columns is the job's first), on a bed as wide as the job's.
  Bed bed;
  const int used_column = UsedColumnOf(set);
  bed.offset = used_column >= kKnitoutMargin ? used_column - kKnitoutMargin : 0;
  const int needles = static_cast<int>(std::max<uint32_t>(set.Needles(), 1));
  const int job_needles = JobNeedlesFor(set, bed.offset + needles + 2 * kKnitoutMargin);
  bed.width = job_needles > 0 ? job_needles - 2 * kKnitoutMargin : bed.offset + needles;
  int family = 0;
  {
    std::string upper = machine;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.rfind("BREMWALDE VK3", 0) == 0) family = 2;
    if (upper.rfind("BREMWALDE VK4", 0) == 0 || upper.rfind("BREMWALDE VK5", 0) == 0) family = 3;
  }
  std::unique_ptr<Writer> writer;
  for (int attempt = 0; attempt < 2; ++attempt) {
    *result = ToKnitoutResult{};
    result->rows = set.Rows();
    writer = std::make_unique<Writer>(set, tables, result, bed);
    writer->family = family;
    if (!writer->Run(error)) return false;
    if (!writer->WantsWiderBed()) break;
    ++bed.width;
  }
  if (set.texts.count("D10") && options.machine_file.empty()) {
    result->notes.push_back(ToKnitoutNote{
        "the parameter set the job started from (the set holds the job's edited copies, .D10 and .D45); "
        "name it with --machine-file",
        1, {}});
  }
  // Without needle sections of its own a job has one over the used needles, code 4 ('e').
  if (!set.meanings.needle_sections.empty() && set.meanings.needle_sections != std::to_string(set.Needles()) + "[e]") {
    result->notes.push_back(ToKnitoutNote{"needle sections: " + set.meanings.needle_sections, 1, {}});
  }
  if (used_column >= 0 && used_column < kKnitoutMargin) {
    result->notes.push_back(ToKnitoutNote{"where the needles stood on the job's bed (" + std::to_string(used_column) +
                                              " columns from its left edge, inside the knitout's margin of idle "
                                              "columns), which the previews of the image files show",
                                          1, {}});
  }
  if (used_column < 0) {
    result->notes.push_back(ToKnitoutNote{"the previews of the image files, which match no place of the needles", 1, {}});
  }
  if (job_needles < 0) {
    result->notes.push_back(
        ToKnitoutNote{"the order of the symbol definitions: no bed width puts NO KNITTING where they list it", 1, {}});
  }
  std::string& t = result->text;
  t = ";!knitout-2\n";
  if (!machine.empty() && std::none_of(machine.begin(), machine.end(), [](char c) { return c == 0 || c == '\n' || c == '\r'; })) {
    t += ";;Machine: " + machine + "\n";
  }
  // The import takes a gauge of 1 to 255 and a machine name as a text of one line.
  if (!gauge.empty() && gauge.size() <= 3 && gauge.find_first_not_of("0123456789") == std::string::npos &&
      std::stoi(gauge) >= 1 && std::stoi(gauge) <= 255) {
    t += ";;Gauge: " + gauge + "\n";
  }
  t += ";;Width: " + std::to_string(bed.width) + "\n";
  t += ";;Position: Keep\n";
  t += ";;Carriers:";
  for (int c = 1; c <= std::max(writer->HighestSlot(), 1); ++c) t += " " + std::to_string(c);
  t += "\n";
  if (!options.machine_file.empty()) t += ";;X-Machine-File: " + options.machine_file + "\n";
  t += "; read back from the machine file set " + set.index_path + ": " + std::to_string(set.Needles()) +
       " needles (knitout needle " + std::to_string(bed.offset) + " is the set's needle 1), " + std::to_string(set.Rows()) + " machine rows\n";
  t += writer->Body();
  // The set takes these carriers to no edge after their last stitch: they stay in action.
  if (!writer->StillIn().empty()) {
    t += "; carriers in action at the end:";
    for (int c : writer->StillIn()) t += " " + std::to_string(c);
    t += "\n";
  }
  return true;
}

std::string NoteText(const ToKnitoutNote& note) {
  std::string where;
  if (!note.rows.empty()) {
    for (uint32_t r : note.rows) where += (where.empty() ? "" : ", ") + std::to_string(r);
    if (note.count > static_cast<int>(note.rows.size())) where += ", ...";
    where = std::string(note.count == 1 ? " (machine row " : " (machine rows ") + where +
            (note.count > 1 ? " of " + std::to_string(note.count) : std::string()) + ")";
  }
  return "the knitout cannot give back " + note.text + where;
}

}  // namespace host
