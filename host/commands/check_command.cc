// `corvalin_host check PROGRAM`: drives the program through the library with the collision
// test after every row and prints the findings as one table. Exit status: 0 when nothing was
// found, 1 when something was (or the check could not run), 2 for a usage fault or a file that
// cannot be read as a program at all.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "check/model_findings.h"
#include "check/program_check.h"
#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "commands/help.h"
#include "commands/open_library.h"
#include "commands/options.h"
#include "driver/block_address.h"
#include "driver/job_driver.h"
#include "driver/library_loader.h"
#include "driver/run_checks.h"
#include "driver/stroke_slots.h"
#include "formats/program_source.h"

namespace host {
namespace {

struct CheckArguments {
  std::string path;
  std::string library;
  bool knitout = false;
  bool strict = false;     // warnings count as errors
  bool list = false;       // every finding on a line of its own, tab-separated, for tools
  CollisionTest standard;  // the test every row gets unless it states its own
  CheckLimits limits;
};

bool ParseCheckArguments(int argc, char** argv, CheckArguments* args, std::string* fault) {
  std::string pairs;
  std::vector<std::string> operands;
  OptionTable table;
  table.Flag("--knitout", &args->knitout)
      .Text("--library", "LIB", &args->library)
      .Choice("--pairs", {"on", "off"}, &pairs)
      .Number("--distance", 0, 255, &args->standard.min_distance)
      .Number("--tolerance", 0, 255, &args->standard.tolerance)
      .Number("--max-float", 0, 100000, &args->limits.max_float)
      .Number("--max-stack", 0, 100000, &args->limits.max_stack)
      .Flag("--strict", &args->strict)
      .Flag("--list", &args->list)
      .Operands({"PROGRAM"}, 1, &operands);
  if (!table.Parse(argc, argv, 2, fault)) return false;
  if (!pairs.empty()) args->standard.needle_pairs = pairs == "on";
  args->path = operands[0];
  return true;
}

// The program's rows, each with the collision test it is checked with: its own, else the
// standard one.
struct CheckedRows {
  std::vector<const Row*> rows;
  std::vector<CollisionTest> tests;
};

CheckedRows RowsToCheck(const Program& program, const CollisionTest& standard) {
  CheckedRows checked;
  for (const Event& event : program.events) {
    const auto* row = std::get_if<Row>(&event);
    if (row == nullptr) continue;
    checked.rows.push_back(row);
    CollisionTest test = standard;
    for (const RowAction& action : row->actions) {
      if (const auto* own = std::get_if<CollisionTest>(&action)) test = *own;
    }
    checked.tests.push_back(test);
  }
  return checked;
}

// The job runs for its simulation and tests only: no machine files, no picture. A row's own
// collision test gives the settings of its check and is not run twice.
Program CheckJobOf(const Program& program) {
  Program job = program;
  job.job.model_image = false;
  job.job.machine_file.clear();
  for (Event& event : job.events) {
    if (auto* row = std::get_if<Row>(&event)) {
      std::erase_if(row->actions,
                    [](const RowAction& action) { return std::holds_alternative<CollisionTest>(action); });
    }
  }
  return job;
}

// Runs each row's collision test after its own calls and adds what it reports to the findings.
class RowTester {
 public:
  RowTester(const Exports& exports, const CheckSource& check, const CheckedRows& checked,
            std::vector<Finding>* findings)
      : exports_(exports), check_(check), checked_(checked), findings_(findings) {}

  void AfterRow(int row_number, const Row& row) {
    if (row_number < 1 || row_number > static_cast<int>(checked_.rows.size())) return;
    slots_.Note(row);
    const char* text = Test(checked_.tests[row_number - 1]);
    if (text == nullptr || text[0] == 0) return;
    std::vector<CollisionRecord> records;
    if (!ParseCollisionReport(text, &records)) {
      std::fprintf(stderr, "row %d: unreadable collision report \"%s\"\n", row_number, Cp1252ToUtf8(text).c_str());
      unreadable_ = true;
    }
    auto slot_of = [&](int rail, char letter) { return slots_.SlotOf(exports_, rail, letter); };
    CollisionFindings(check_, static_cast<size_t>(row_number - 1), *checked_.rows[row_number - 1], records, slot_of,
                      findings_);
  }

  bool unreadable() const { return unreadable_; }

 private:
  // The library's report of the test (null or empty: no collision).
  const char* Test(const CollisionTest& test) {
    T_CrashTestenBlock block{};
    block.size = sizeof(block);
    block.needlePairTest = test.needle_pairs ? 1 : 0;
    block.minDistance = test.min_distance;
    block.tolerance = test.tolerance;
    exports_.P_DllCrashTesten(&block);
    return Pointer<char>(block.report);
  }

  const Exports& exports_;
  const CheckSource& check_;
  const CheckedRows& checked_;
  std::vector<Finding>* findings_;
  StrokeSlots slots_;
  bool unreadable_ = false;
};

// Faults that mean the file cannot be read as a program at all, rather than a program that
// cannot be made: unusable input.
bool Unreadable(const ParseError& e) { return e.code == "syntax" || e.code == "magic" || e.code == "header"; }

}  // namespace

int CheckCommand(int argc, char** argv) {
  CheckArguments args;
  std::string fault;
  if (!ParseCheckArguments(argc, argv, &args, &fault)) return UsageFault("check", fault);

  ProgramSource source;
  ParseError error;
  if (!LoadProgramSource(args.path, args.knitout, &source, &error)) {
    if (error.file.empty() || Unreadable(error)) {
      if (!error.file.empty()) std::fprintf(stderr, "%s\n", error.ToString().c_str());
      return kExitUnreadable;
    }
    // What the import refuses is the program's first error, in the words of `run`.
    std::fprintf(stderr, "%s\n", error.ToString().c_str());
    if (args.list) {
      std::fputs(ListFindings({FindingOfError(error)}).c_str(), stdout);
    } else {
      std::printf("%s: the program cannot be made\n", args.path.c_str());
      std::fputs(FormatFindings({FindingOfError(error)}).c_str(), stdout);
    }
    return kExitFound;
  }
  const Program& program = source.content.program;
  if (!args.list) std::printf("%s: %d rows for %u needles\n", args.path.c_str(), program.row_count, program.job.needles);
  const CheckSource check = CheckSourceOf(source);
  std::vector<Finding> findings = HostFindings(check);
  std::vector<std::string> notes;
  if (source.knitout) {
    const auto text = ReadFileBytes(args.path);
    AddModelFindings(source, text ? *text : std::string(), args.limits, &findings);
    for (const SourceNote& n : source.content.notes) notes.push_back(NoteToString(args.path, n, "note"));
  }
  // What makes `run` fail is an error here first.
  if (const WidthCheck width = CheckModelWidth(program); !width.fits) {
    Finding f;
    f.kind = FindingKind::kProgramError;
    f.code = "image-width";
    f.line = width.line;
    // The knitout line of the operation on the column that widened the range, where known.
    if (source.knitout && width.row >= 1 && width.row <= static_cast<int>(source.content.rows.size())) {
      const RowSource& r = source.content.rows[width.row - 1];
      if (const int line = r.LineAt(false, width.column); line != 0) {
        f.line = line;
      } else if (const int back = r.LineAt(true, width.column); back != 0) {
        f.line = back;
      }
    }
    f.row = width.row;
    f.needle = std::to_string(width.column - width.left_margin + check.needle_offset);
    f.what = width.ToString();
    findings.push_back(std::move(f));
  }

  const CheckedRows checked = RowsToCheck(program, args.standard);
  const Program job = CheckJobOf(program);
  LoadedLibrary lib;
  if (!OpenLibrary(args.library, argv[0], &lib)) return kExitInput;
  RowTester tester(lib.exports(), check, checked, &findings);
  RunOptions options;
  options.output_path = "CHECK.IDX";  // nothing is written with the model image off
  options.quiet = true;
  options.after_row = [&tester](int row_number, const Row& row) { tester.AfterRow(row_number, row); };
  RunReport report;
  RunJob(lib.exports(), job, options, &report);
  for (const std::string& error : report.errors) std::fprintf(stderr, "%s\n", error.c_str());
  // The library's failure messages have been shown as they came.
  const bool ok = report.errors.empty() && report.failures.empty();

  SortFindings(&findings);
  std::fputs((args.list ? ListFindings(findings) : FormatFindings(findings, notes)).c_str(), stdout);
  return ok && !tester.unreadable() && ErrorCount(findings, args.strict) == 0 ? kExitOk : kExitFound;
}

}  // namespace host
