#include "check/model_findings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host {
namespace {

namespace km = knitout_model;

bool FormsLoop(km::OpKind kind) {
  return kind == km::OpKind::kKnit || kind == km::OpKind::kTuck || kind == km::OpKind::kSplit;
}

// A distance in quarter pitches, in needles as a knitter counts them ("18", "3.25").
std::string Needles(int quarters) {
  if (quarters % 4 == 0) return std::to_string(quarters / 4);
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", quarters / 4.0);
  return text;
}

// Where a carrier's yarn is held: the loop of its last stitch, on the needle that holds it now,
// and the needle knitout keeps the carrier at (its last stitch or miss).
struct Yarn {
  bool has_loop = false;
  uint32_t loop = km::kNoLoop;
  km::Needle loop_needle;
  km::Needle carrier_needle;
  bool moved = false;  // the loop left the needle it was made on by a transfer
  int moved_line = 0;
};

class FindingPass {
 public:
  FindingPass(const km::Program& program, const CheckLimits& limits)
      : program_(program), limits_(limits), machine_(program), yarns_(program.carriers.size()) {}

  std::vector<ModelFinding> Run() {
    size_t seen = 0;
    while (true) {
      const size_t index = machine_.next_op();
      const bool stepped = machine_.Step();
      // The operation's own observations come before what it does to the yarns' places.
      for (; seen < machine_.observations().size(); ++seen) Observe(machine_.observations()[seen]);
      if (!stepped) break;
      if (index < program_.ops.size()) Follow(program_.ops[index]);
    }
    std::stable_sort(out_.begin(), out_.end(), [](const ModelFinding& a, const ModelFinding& b) { return a.line < b.line; });
    return std::move(out_);
  }

 private:
  std::string CarrierName(uint16_t carrier) const {
    return carrier < program_.carriers.size() ? program_.carriers[carrier] : std::string("-");
  }

  void Add(const char* code, int line, const km::Needle* needle, uint16_t carrier, std::string what) {
    ModelFinding f;
    f.code = code;
    f.severity = Severity::kWarning;
    f.line = line;
    if (needle != nullptr) f.needle = needle->ToString();
    f.carrier = carrier == km::kNoCarrier ? std::string() : CarrierName(carrier);
    f.what = std::move(what);
    out_.push_back(std::move(f));
  }

  const km::Operation* OpAtLine(int line) const {
    const auto it = std::lower_bound(program_.ops.begin(), program_.ops.end(), line,
                                     [](const km::Operation& op, int l) { return op.line < l; });
    return it != program_.ops.end() && it->line == line ? &*it : nullptr;
  }

  // Lateral place in quarter pitches at the racking now: back needle n stands at front n + R.
  int32_t Lateral(const km::Needle& n) const {
    return km::IsFrontSide(n.bed) ? 4 * n.number : 4 * n.number + machine_.racking();
  }

  // Whether a needle next to `n` on either bed (a needle or less away) holds loops.
  bool FabricBeside(const km::Needle& n) const {
    const km::Bed same = n.bed == km::Bed::kFront ? km::Bed::kFront : km::Bed::kBack;
    const km::Bed other = same == km::Bed::kFront ? km::Bed::kBack : km::Bed::kFront;
    for (int d : {-1, 1}) {
      if (machine_.LoopCount(km::Needle{same, n.number + d}) > 0) return true;
    }
    const int32_t here = Lateral(n);
    // The other bed's needles within a needle of this one, at the racking now.
    const int32_t offset = other == km::Bed::kBack ? machine_.racking() : -machine_.racking();
    const int32_t center = static_cast<int32_t>(std::floor((here - offset) / 4.0));
    for (int32_t m = center - 1; m <= center + 2; ++m) {
      const km::Needle o{other, m};
      if (std::abs(Lateral(o) - here) <= 4 && machine_.LoopCount(o) > 0) return true;
    }
    return false;
  }

  // Whether every carrier of the operation came in after `line`.
  bool BroughtInSince(const km::Operation& op, int line) const {
    const auto carriers = program_.CarriersOf(op);
    return !carriers.empty() && std::all_of(carriers.begin(), carriers.end(), [&](uint16_t c) {
      return c < yarns_.size() && machine_.carrier(c).marked_line > line;
    });
  }

  uint16_t FirstCarrier(const km::Operation& op) const {
    const auto carriers = program_.CarriersOf(op);
    return carriers.empty() ? km::kNoCarrier : carriers.front();
  }

  void Observe(const km::Observation& o) {
    const km::Operation* op = o.op < program_.ops.size() ? &program_.ops[o.op] : nullptr;
    switch (o.code) {
      case km::ObservationCode::kTransferFromEmpty:
        Add("xfer-empty", o.line, &o.needle, km::kNoCarrier,
            std::string(op != nullptr ? km::OpName(op->kind) : "transfer") + " from " + o.needle.ToString() +
                ", which holds no loop: it moves nothing");
        break;
      case km::ObservationCode::kStitchOnEmpty:
        if (op == nullptr) break;
        // A new loop beside fabric is an increase; with nothing beside it, on a needle whose
        // loops were dropped, nothing holds it.
        // A yarn brought in after the drop starts a piece of its own (a cast-on).
        if (o.other_line != 0 && !FabricBeside(o.needle) && !BroughtInSince(*op, o.other_line)) {
          Add("knit-after-drop", o.line, &o.needle, FirstCarrier(*op),
              std::string(op != nullptr ? km::OpName(op->kind) : "stitch") + " on " + o.needle.ToString() +
                  ", whose loops were dropped at line " + std::to_string(o.other_line) +
                  ", with no fabric beside it to hold the new loop");
        }
        break;
      case km::ObservationCode::kFloat: {
        if (o.value <= 4 * limits_.max_float || op == nullptr || !FormsLoop(km::ActsAs(*op))) break;
        const km::Operation* before = OpAtLine(o.other_line);
        if (before == nullptr || !FormsLoop(km::ActsAs(*before))) break;  // a miss moves the carrier, it lays no float
        Add("float", o.line, &o.needle, o.carrier,
            "carrier " + CarrierName(o.carrier) + " floats " + Needles(o.value) + " needles from " +
                before->needle.ToString() + " (line " + std::to_string(o.other_line) + ") to " + o.needle.ToString() +
                ", more than " + std::to_string(limits_.max_float));
        break;
      }
      case km::ObservationCode::kLoopsStacked:
        if (o.value > limits_.max_stack) {
          Add("stacked", o.line, &o.needle, km::kNoCarrier,
              o.needle.ToString() + " holds " + std::to_string(o.value) + " loops, more than " +
                  std::to_string(limits_.max_stack));
        }
        break;
      case km::ObservationCode::kOutWithoutStitch:
        Add("out-without-stitch", o.line, nullptr, o.carrier,
            "carrier " + CarrierName(o.carrier) + " goes out without having made a loop");
        break;
      case km::ObservationCode::kHookNotReleased:
        Add("hook-not-released", o.line, nullptr, o.carrier,
            "the inserting hook of line " + std::to_string(o.other_line) + " is never released");
        break;
      case km::ObservationCode::kCarrierInAtEnd:
        Add("carrier-left-in", o.line, nullptr, o.carrier,
            "carrier " + CarrierName(o.carrier) + " is still in action at the end (in since line " +
                std::to_string(o.other_line) + ")");
        break;
      case km::ObservationCode::kCarrierMarkedAtEnd:
        Add("carrier-never-used", o.line, nullptr, o.carrier,
            "carrier " + CarrierName(o.carrier) + " is brought in and never used");
        break;
    }
  }

  // The yarns' places after an operation that has been carried out.
  void Follow(const km::Operation& op) {
    const km::OpKind kind = km::ActsAs(op);
    const auto carriers = program_.CarriersOf(op);
    if (FormsLoop(kind) || kind == km::OpKind::kMiss) {
      for (uint16_t c : carriers) {
        if (c >= yarns_.size()) continue;
        Yarn& yarn = yarns_[c];
        if (yarn.has_loop && yarn.moved) CheckSides(yarn, op, c);
        yarn.carrier_needle = op.needle;
        if (FormsLoop(kind)) {
          const std::vector<uint32_t> loops = machine_.LoopsAt(op.needle);
          yarn.has_loop = !loops.empty();
          yarn.loop = loops.empty() ? km::kNoLoop : *std::max_element(loops.begin(), loops.end());
          yarn.loop_needle = op.needle;
          yarn.moved = false;
        }
      }
    }
    // The loops of a needle that transfers or splits go to its partner; a knit or a drop there
    // takes them off the needle.
    for (Yarn& yarn : yarns_) {
      if (!yarn.has_loop || !(yarn.loop_needle == op.needle)) continue;
      if (kind == km::OpKind::kXfer || kind == km::OpKind::kSplit) {
        const std::vector<uint32_t> there = machine_.LoopsAt(op.needle2);
        if (std::find(there.begin(), there.end(), yarn.loop) == there.end()) continue;
        yarn.loop_needle = op.needle2;
        yarn.moved = true;
        yarn.moved_line = op.line;
      } else if (kind == km::OpKind::kKnit || kind == km::OpKind::kDrop) {
        const bool own = std::find(carriers.begin(), carriers.end(),
                                   static_cast<uint16_t>(&yarn - yarns_.data())) != carriers.end();
        if (!own) yarn.has_loop = false;
      }
    }
  }

  // The carrier goes on from where knitout keeps it; its yarn comes from where the transfer
  // took its last loop. When those stand on opposite sides of its next stitch, the yarn crosses
  // that needle on its way.
  void CheckSides(const Yarn& yarn, const km::Operation& op, uint16_t carrier) {
    const int32_t next = Lateral(op.needle);
    const int32_t kept = Lateral(yarn.carrier_needle);
    const int32_t held = Lateral(yarn.loop_needle);
    if ((kept - next) * static_cast<int64_t>(held - next) >= 0) return;
    Add("carrier-moved", op.line, &op.needle, carrier,
        "carrier " + CarrierName(carrier) + " goes on from " + yarn.carrier_needle.ToString() +
            ", but the transfer at line " + std::to_string(yarn.moved_line) + " took its last loop to " +
            yarn.loop_needle.ToString() + ", on the other side of " + op.needle.ToString());
  }

  const km::Program& program_;
  const CheckLimits& limits_;
  km::Machine machine_;
  std::vector<Yarn> yarns_;
  std::vector<ModelFinding> out_;
};

}  // namespace

const char* SeverityName(Severity severity) { return severity == Severity::kError ? "error" : "warning"; }

std::vector<ModelFinding> FindModelFindings(const knitout_model::Program& program, const CheckLimits& limits) {
  return FindingPass(program, limits).Run();
}

}  // namespace host
