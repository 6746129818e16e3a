// The knitout import and the library against the project's own loop-level model of knitout
// (knitout_model.h, written from knitout alone): every knitout sample and every program of the
// corpus runs through the import and the linked-in core, and after every row the loops the
// library shows on each needle (its loop plane through P_DllGetSimInfo) are those the model
// holds after the same operations; every knit, tuck, drop, transfer and miss has the symbol of
// its kind. Built where the core is linked in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "convert/to_knitout.h"
#include "driver/block_address.h"
#include "driver/job_driver.h"
#include "driver/linked_core.h"
#include "formats/knitout_model.h"
#include "formats/program_source.h"
#include "readback/inspect.h"
#include "testing/test_dir.h"

namespace host {
namespace {

namespace km = knitout_model;

const std::string kSource = CORVALIN_SOURCE_DIR;

// A scratch folder of the test's own, with `name` inside it.
std::string Scratch(const std::string& name) {
  const auto dir = ScratchDir() / name;
  std::filesystem::create_directories(dir);
  return dir.string();
}
constexpr uint8_t kNoLoopSlot = 255;

// The codes after which the library does not shift a row's back bed by its racking.
bool MovesLoops(uint8_t code) { return code == 24 || code == 25 || code == 'C' || code == 'H' || code == 'h'; }

// Symbol codes the library gives a needle, by what the operation did (after the carriers'
// strokes have drawn the yarn in, and with the racked back-bed forms).
struct SymbolClass {
  const char* name;
  std::set<int> front, back;
};
const SymbolClass kKnit{"knit", {0, 1, 4, 5, 18, 75, 91, 92}, {2, 3, 6, 7, 19, 76, 80, 81, 82, 84, 85, 86}};
const SymbolClass kTuck{"tuck", {8, 9, 12, 13, 20, 77, 93, 98}, {10, 11, 14, 15, 21, 78, 95, 96, 97, 100, 101, 102}};
const SymbolClass kDrop{"drop", {0}, {82}};
const SymbolClass kAmiss{"amiss", {16}, {17}};
const SymbolClass kSend{"transfer out", {32}, {29, 110, 111, 112}};
const SymbolClass kReceive{"transfer in", {31}, {28, 107, 108, 109}};
const SymbolClass kSplit{"split", {123}, {122, 119, 120, 121}};
const SymbolClass kHoldOut{"loop out to a slider", {32}, {29, 30, 113, 114}};
const SymbolClass kHoldIn{"loop in from a slider", {31}, {28, 30, 113, 114}};
// A miss leaves the needle as the stroke draws an empty one (or a parked carrier, a stroke's end).
const SymbolClass kMiss{"miss",
                        {45, 58, 59, 60, 61, 62, 63, 64, 65, 69, 70, 71, 72, 73, 74, 103, 104, 105, 106},
                        {46, 47, 48, 49, 87, 88, 89, 90, 115, 58, 59, 60, 61, 62, 63, 64, 65, 69, 70, 71, 72, 73,
                         74, 103, 104, 105, 106}};

struct Comparison {
  int rows = 0;        // rows whose loops were compared
  long needles = 0;    // needle states compared
  long ops = 0;        // operations whose symbol was compared
  long mismatches = 0;
  std::vector<std::string> first;  // the first mismatches, described
  std::string stopped;             // the import or the model stopped: why
};

class OracleRun {
 public:
  OracleRun(const Exports& exports, const ProgramSource& source, const km::Program& model_program)
      : exports_(exports), source_(source), import_(source.content), machine_(model_program) {}

  Comparison Run() {
    const Program& program = import_.program;
    needles_ = program.job.needles;
    margin_ = program.job.left_margin;
    rows_.clear();
    for (const Event& e : program.events) {
      if (const auto* r = std::get_if<Row>(&e)) rows_.push_back(r);
    }
    // The loops after the last row show before a row that follows it: an idle one.
    Program job = program;
    job.job.model_image = false;
    job.job.machine_file.clear();
    Row idle;
    idle.direction = rows_.empty() || rows_.back()->direction == '<' ? '>' : '<';
    idle.front.assign(needles_, 0);
    idle.back.assign(needles_, 0);
    idle.racking_after = 0;
    job.events.emplace_back(idle);
    ++job.row_count;
    // The model runs up to the last line of each row with needle operations.
    end_lines_.assign(rows_.size() + 1, 0);
    for (size_t i = 0; i < rows_.size(); ++i) {
      const RowSource& s = import_.rows[i];
      const bool coded = std::any_of(rows_[i]->front.begin(), rows_[i]->front.end(), [](uint8_t c) { return c != 0; }) ||
                         std::any_of(rows_[i]->back.begin(), rows_[i]->back.end(), [](uint8_t c) { return c != 0; });
      end_lines_[i + 1] = std::max(end_lines_[i], coded ? s.last_line : 0);
    }

    RunOptions options;
    options.output_path = Scratch("run") + "/ORACLE.IDX";
    options.quiet = true;
    options.log_tests = false;
    options.after_row = [this](int row_number, const Row& row) { AfterRow(row_number, row); };
    RunReport report;
    RunJob(exports_, job, options, &report);
    for (const std::string& e : report.errors) Mismatch(0, 0, "the run failed: " + e);
    if (machine_.error()) result_.stopped = "model: " + machine_.error()->ToString();
    return result_;
  }

 private:
  void Mismatch(int row, int line, const std::string& what) {
    ++result_.mismatches;
    if (result_.first.size() < 8) {
      result_.first.push_back("row " + std::to_string(row) + " (line " + std::to_string(line) + "): " + what);
    }
  }

  // A display row's planes, read through the export as a host reads them.
  void Fetch(int display_row, const uint8_t** symbols, const uint8_t** loops) {
    T_GetSimInfoBlock b{};
    b.size = sizeof(b);
    b.displayRow = static_cast<uint16_t>(display_row);
    b.noDensityRow = 1;
    exports_.P_DllGetSimInfo(&b);
    *symbols = b.displayRow != 0 ? Pointer<uint8_t>(b.symbolRow) : nullptr;
    *loops = b.displayRow != 0 ? Pointer<uint8_t>(b.loopRow) : nullptr;
  }

  // The back bed of a row without loop moves is drawn `racking` columns to the right.
  int BackShift(const Row& row) const {
    for (int c = 0; c < needles_; ++c) {
      if (MovesLoops(row.front[c]) || MovesLoops(row.back[c])) return 0;
    }
    return row.racking;
  }

  int ColumnOf(int32_t needle) const { return needle - import_.needle_offset + margin_; }

  // The slot the library shows for a needle's loops: the carrier of the loop that came last
  // (of a set, the last carrier, whose stroke is drawn last).
  uint8_t SlotOf(const km::HeldLoops& held) const {
    const km::Operation& origin = machine_.LoopOrigin(held.top);
    const auto carriers = machine_.program().CarriersOf(origin);
    return carriers.empty() ? kNoLoopSlot : static_cast<uint8_t>(carriers.back() + 1);
  }

  void AfterRow(int row_number, const Row& row) {
    const uint8_t *front_symbols = nullptr, *front_loops = nullptr, *back_symbols = nullptr, *back_loops = nullptr;
    Fetch(2 * row_number - 1, &front_symbols, &front_loops);
    Fetch(2 * row_number, &back_symbols, &back_loops);
    if (front_loops == nullptr || back_loops == nullptr || front_symbols == nullptr || back_symbols == nullptr) {
      Mismatch(row_number, row.line, "the library shows no display rows for it");
      return;
    }
    const int shift = BackShift(row);
    // Rows 2n - 1 and 2n of the loop plane hold the loops before this row: after the one before.
    if (row_number >= 2) CompareLoops(row_number, front_loops, back_loops, shift);
    if (row_number <= static_cast<int>(rows_.size())) CompareSymbols(row_number, row, front_symbols, back_symbols, shift);
  }

  void CompareLoops(int row_number, const uint8_t* front, const uint8_t* back, int shift) {
    const int before = row_number - 1;
    machine_.RunThroughLine(end_lines_[before]);
    std::vector<uint8_t> want_front(needles_, kNoLoopSlot), want_back(needles_, kNoLoopSlot);
    std::vector<bool> split_front(needles_, false), split_back(needles_, false);
    machine_.Holding(&holding_);
    for (const km::HeldLoops& held : holding_) {
      if (km::IsSlider(held.needle.bed)) continue;  // the hold buffer is not a plane
      const int c = ColumnOf(held.needle.number);
      if (c < 0 || c >= needles_) {
        Mismatch(row_number, 0, held.needle.ToString() + " holds loops outside the job's needles");
        continue;
      }
      const bool front_bed = held.needle.bed == km::Bed::kFront;
      (front_bed ? want_front : want_back)[c] = SlotOf(held);
      const bool split = km::ActsAs(machine_.LoopOrigin(held.top)) == km::OpKind::kSplit &&
                         machine_.LoopOrigin(held.top).needle == held.needle;
      (front_bed ? split_front : split_back)[c] = split;
    }
    const int line = end_lines_[before];
    for (int c = margin_; c < needles_ - margin_; ++c) {
      const int needle = c - margin_ + import_.needle_offset;
      ++result_.needles;
      CompareNeedle(row_number, line, "f" + std::to_string(needle), front[c], want_front[c], split_front[c]);
      const int shown = c + shift;
      if (shown < 0 || shown >= needles_ || (shift > 0 && shown < shift)) continue;  // shifted off the row
      ++result_.needles;
      CompareNeedle(row_number, line, "b" + std::to_string(needle), back[shown], want_back[c], split_back[c]);
    }
  }

  void CompareNeedle(int row_number, int line, const std::string& name, uint8_t got, uint8_t want, bool split) {
    if ((got == kNoLoopSlot) != (want == kNoLoopSlot)) {
      Mismatch(row_number, line,
               name + (want == kNoLoopSlot ? " holds no loop in the model, but the library shows one of slot " +
                                                  std::to_string(got)
                                            : " holds loops in the model, but none in the library"));
    } else if (got != want && !split) {
      // A split keeps the old loop's yarn on its needle in the library; only whether it holds
      // loops is compared there.
      Mismatch(row_number, line,
               name + " holds a loop of slot " + std::to_string(got) + " in the library, of slot " +
                   std::to_string(want) + " in the model");
    }
  }

  void CompareSymbols(int row_number, const Row& row, const uint8_t* front, const uint8_t* back, int shift) {
    const RowSource& source = import_.rows[row_number - 1];
    const bool coded = std::any_of(row.front.begin(), row.front.end(), [](uint8_t c) { return c != 0; }) ||
                       std::any_of(row.back.begin(), row.back.end(), [](uint8_t c) { return c != 0; });
    if (!coded) return;  // carrier moves: their line is the next row's
    const km::Program& program = machine_.program();
    // The operations of the row, as the model reads them.
    auto first = std::lower_bound(program.ops.begin(), program.ops.end(), source.first_line,
                                  [](const km::Operation& op, int line) { return op.line < line; });
    for (auto it = first; it != program.ops.end() && it->line <= source.last_line; ++it) {
      const km::Operation& op = *it;
      const km::OpKind kind = km::ActsAs(op);
      const km::Needle* needle = &op.needle;
      const SymbolClass* want = nullptr;
      switch (kind) {
        case km::OpKind::kKnit: want = &kKnit; break;
        case km::OpKind::kTuck: want = &kTuck; break;
        case km::OpKind::kDrop: want = &kDrop; break;
        case km::OpKind::kAmiss: want = &kAmiss; break;
        case km::OpKind::kMiss: want = &kMiss; break;
        case km::OpKind::kSplit: want = &kSplit; break;
        case km::OpKind::kXfer:
          if (km::IsSlider(op.needle2.bed)) {
            want = &kHoldOut;
          } else if (km::IsSlider(op.needle.bed)) {
            want = &kHoldIn;
            needle = &op.needle2;
          } else {
            want = &kSend;
          }
          break;
        default: continue;
      }
      const int c = ColumnOf(needle->number);
      if (c < 0 || c >= needles_) continue;
      const bool front_bed = km::IsFrontSide(needle->bed);
      const uint8_t code = (front_bed ? row.front : row.back)[c];
      if (code == 0 && want != &kMiss) continue;  // a move of no loops: nothing to show
      if (want == &kMiss && code != 0) continue;  // the needle acts for another operation
      // A split of an empty needle forms a loop as a knit does.
      if (want == &kSplit && code == 'M') want = &kKnit;
      const int shown = front_bed ? c : c + shift;
      if (shown < 0 || shown >= needles_) continue;
      const uint8_t symbol = (front_bed ? front : back)[shown];
      ++result_.ops;
      const std::set<int>& ok = front_bed ? want->front : want->back;
      if (ok.count(symbol) == 0) {
        Mismatch(row_number, op.line,
                 std::string(km::OpName(op.kind)) + " " + needle->ToString() + ": symbol " + std::to_string(symbol) +
                     " is not one of a " + want->name);
      }
      // The partner of a transfer or split receives.
      if ((kind == km::OpKind::kXfer || kind == km::OpKind::kSplit) && !km::IsSlider(op.needle.bed) &&
          !km::IsSlider(op.needle2.bed) && !(want == &kKnit)) {
        const int pc = ColumnOf(op.needle2.number);
        const bool partner_front = km::IsFrontSide(op.needle2.bed);
        if (pc < 0 || pc >= needles_) continue;
        const uint8_t partner = (partner_front ? front : back)[partner_front ? pc : pc + shift];
        ++result_.ops;
        const std::set<int>& in = partner_front ? kReceive.front : kReceive.back;
        if (in.count(partner) == 0) {
          Mismatch(row_number, op.line,
                   std::string(km::OpName(op.kind)) + " " + op.needle2.ToString() + ": symbol " +
                       std::to_string(partner) + " is not one of a transfer in");
        }
      }
    }
    ++result_.rows;
  }

  const Exports& exports_;
  const ProgramSource& source_;
  const KnitoutImport& import_;
  km::Machine machine_;
  std::vector<const Row*> rows_;
  std::vector<int> end_lines_;
  std::vector<km::HeldLoops> holding_;
  int needles_ = 0;
  int margin_ = 0;
  Comparison result_;
};

// Imports and compares one program. The model reads the file's own text.
Comparison CompareProgram(const std::string& path) {
  Comparison result;
  ProgramSource source;
  if (!LoadProgramSource(path, false, &source)) {
    result.stopped = "the import refused it";
    return result;
  }
  const auto text = ReadFileBytes(path);
  const km::Program model = km::ReadKnitout(text ? *text : std::string(), path);
  OracleRun run(*LinkedCore(), source, model);
  return run.Run();
}

std::string Describe(const std::string& name, const Comparison& c) {
  std::ostringstream o;
  o << name << ": " << c.rows << " rows, " << c.needles << " needle states, " << c.ops << " operations compared, "
    << c.mismatches << " mismatches";
  if (!c.stopped.empty()) o << " (" << c.stopped << ")";
  for (const std::string& m : c.first) o << "\n  " << m;
  return o.str();
}

// Small programs, one rule each, through the library: whole and quarter racking of both signs,
// a slider round trip, stacked transfers, splits.
TEST(KnitoutOracle, EachRuleGivesTheModelsLoops) {
  ASSERT_NE(LinkedCore(), nullptr);
  const std::string head = ";!knitout-2\n;;Carriers: A B\nx-speed-number 5\nx-roller-advance 10\nx-stitch-number 9\n";
  const std::string cast_on = "inhook A\nin B\nknit + f0 A\nknit + f1 A\nknit + f2 A\nknit + f3 A\nknit - b3 A\n"
                              "knit - b2 A\nknit - b1 A\nknit - b0 A\nreleasehook A\n";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"RackPlusOne", cast_on + "rack 1\nxfer b0 f1\nxfer b2 f3\nrack 0\nknit + f0 A\nknit + f1 A\n"},
      {"RackMinusOne", cast_on + "rack -1\nxfer f0 b1\nxfer b3 f2\nrack 0\nknit - b3 A\nknit - b2 A\n"},
      {"RackMinusTwo", cast_on + "rack -2\nxfer f0 b2\nxfer f1 b3\nrack 0\nknit - b3 A\nknit - b0 A\n"},
      {"QuarterPlus", cast_on + "rack 0.25\nknit + f0 A\nknit + b0 A\nknit + f1 A\nknit + b1 A\nknit + f2 A\n"},
      {"QuarterMinus", cast_on + "rack -0.75\nknit + b0 A\nknit + f0 A\nknit + b1 A\nknit + f1 A\nknit - f3 A\n"
                                 "knit - b3 A\nknit - f2 A\n"},
      {"SliderRoundTrip", cast_on + "xfer f2 bs2\nknit + b2 A\nxfer bs2 f2\nknit - f2 A\n"},
      {"SliderMovesALoopOver", cast_on + "xfer f1 bs1\nrack 1\nxfer bs1 f2\nrack 0\nxfer b2 fs2\nrack -1\nxfer fs2 b3\n"},
      {"StackedTransfers", cast_on + "xfer f1 b1\nxfer b1 f1\nrack 1\nxfer b2 f3\nrack 0\ndrop f0\nknit + f1 B\n"},
      {"Splits", cast_on + "split + f1 b1 B\nsplit + f2 b2 B\nrack 1\nsplit - b0 f1 A\n"},
  };
  for (const Case& c : cases) {
    const std::string path = Scratch(c.name) + "/p.k";
    std::ofstream(path) << head << c.body;
    const Comparison r = CompareProgram(path);
    EXPECT_EQ(r.mismatches, 0) << Describe(c.name, r);
    EXPECT_TRUE(r.stopped.empty()) << Describe(c.name, r);
    EXPECT_GT(r.rows, 2) << c.name;
  }
}

// Loops that the model and the library would hold differently are found: a transfer whose
// partner the import would get wrong shows as a mismatch.
TEST(KnitoutOracle, AWrongRowIsFound) {
  ASSERT_NE(LinkedCore(), nullptr);
  const std::string path = Scratch("wrong") + "/p.k";
  std::ofstream(path) << ";!knitout-2\n;;Carriers: A\nin A\nknit + f0 A\nknit + f1 A\nrack 1\nxfer b0 f1\n";
  ProgramSource source;
  ASSERT_TRUE(LoadProgramSource(path, false, &source));
  // The import is right; the model is given a program whose transfer empties f0 instead.
  const km::Program wrong =
      km::ReadKnitout(";!knitout-2\n;;Carriers: A\nin A\nknit + f0 A\nknit + f1 A\nrack 0\nxfer f0 b0\n", path);
  OracleRun run(*LinkedCore(), source, wrong);
  const Comparison r = run.Run();
  EXPECT_GT(r.mismatches, 0) << Describe("wrong", r);
}

std::vector<std::string> RunningCorpusPrograms(const std::string& corpus) {
  std::vector<std::string> files;
  std::ifstream table(kSource + "/tests/host/knitout_corpus.tsv");
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("file\t", 0) == 0) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (line.compare(tab + 1, 5, "runs\t") == 0) files.push_back(corpus + "/" + line.substr(0, tab));
  }
  return files;
}

TEST(KnitoutOracle, SamplesAndCorpusHoldTheModelsLoopsAfterEveryRow) {
  ASSERT_NE(LinkedCore(), nullptr);
  std::vector<std::string> programs;
  for (const auto& e : std::filesystem::directory_iterator(kSource + "/samples/knitout")) {
    if (e.path().extension() == ".k") programs.push_back(e.path().string());
  }
  std::sort(programs.begin(), programs.end());
  const std::string corpus = kSource + "/../shared/knitout-corpus";
  if (std::filesystem::is_directory(corpus)) {
    const auto running = RunningCorpusPrograms(corpus);
    EXPECT_GT(running.size(), 50u);
    programs.insert(programs.end(), running.begin(), running.end());
  } else {
    std::printf("no knitout corpus at %s: the samples only\n", corpus.c_str());
  }
  long rows = 0, needles = 0, ops = 0, mismatches = 0;
  // The samples name their parameter sets from the top folder.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(kSource);
  for (const std::string& path : programs) {
    const Comparison r = CompareProgram(path);
    const std::string name = std::filesystem::path(path).filename().string();
    std::printf("%s\n", Describe(name, r).c_str());
    EXPECT_EQ(r.mismatches, 0) << Describe(name, r);
    EXPECT_TRUE(r.stopped.empty()) << Describe(name, r);
    rows += r.rows;
    needles += r.needles;
    ops += r.ops;
    mismatches += r.mismatches;
  }
  std::filesystem::current_path(here);
  std::printf("%zu programs: %ld rows, %ld needle states, %ld operations compared, %ld mismatches\n", programs.size(),
              rows, needles, ops, mismatches);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The knitout that to-knitout writes back from the set of each sample and corpus program means,
// by the model, what the import and the library make of it: after every row the same loops.
TEST(KnitoutOracle, KnitoutWrittenBackHoldsTheModelsLoops) {
  ASSERT_NE(LinkedCore(), nullptr);
  std::vector<std::string> programs;
  for (const auto& e : std::filesystem::directory_iterator(kSource + "/samples/knitout")) {
    if (e.path().extension() == ".k") programs.push_back(e.path().string());
  }
  std::sort(programs.begin(), programs.end());
  const std::string corpus = kSource + "/../shared/knitout-corpus";
  if (std::filesystem::is_directory(corpus)) {
    const auto running = RunningCorpusPrograms(corpus);
    programs.insert(programs.end(), running.begin(), running.end());
  }
  long rows = 0, mismatches = 0;
  for (const std::string& path : programs) {
    const std::string name = std::filesystem::path(path).stem().string();
    ProgramSource source;
    ASSERT_TRUE(LoadProgramSource(path, false, &source)) << name;
    Program program = source.content.program;
    program.job.machine_file.clear();  // the parameter set changes no loop
    RunOptions options;
    options.output_path = Scratch(name) + "/OUT.IDX";
    options.quiet = true;
    options.log_tests = false;
    RunReport report;
    RunJob(*LinkedCore(), program, options, &report);
    ASSERT_TRUE(report.MachineFilesComplete()) << name;
    FileSet set;
    ASSERT_TRUE(LoadFileSet(options.output_path, &set)) << name;
    ToKnitoutResult back;
    std::string error;
    ASSERT_TRUE(SetToKnitout(set, {}, &back, &error)) << name << ": " << error;
    const std::string back_path = Scratch(name) + "/back.k";
    ASSERT_TRUE(WriteFileReplacing(back_path, back.text));
    const Comparison r = CompareProgram(back_path);
    EXPECT_EQ(r.mismatches, 0) << Describe(name, r);
    EXPECT_TRUE(r.stopped.empty()) << Describe(name, r);
    rows += r.rows;
    mismatches += r.mismatches;
  }
  std::printf("%zu programs written back: %ld rows compared, %ld mismatches\n", programs.size(), rows, mismatches);
}

}  // namespace
}  // namespace host
