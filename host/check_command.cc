/*
 * Checks a program row by row through the library and prints every finding as one table. It reads
 * the options into a default collision test, loads the program and takes the host's own findings
 * first. It then runs a copy of the program, without machine files or picture, with a callback
 * after each row. The callback runs that row's collision test and turns the library's report into
 * findings, naming carriers by the slots that have run so far. Findings are sorted by row, then
 * line; the exit status is 0 only for a clean run with readable reports and no findings.
 */
#include "check_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "block_address.h"
#include "job_driver.h"
#include "library_loader.h"
#include "linked_core.h"
#include "program_check.h"
#include "program_source.h"
#include "text_util.h"

namespace host {
namespace {

// Returns the usage-fault status, which callers pass straight back.
int Usage() {
  std::fprintf(stderr,
               "usage: corvalin_host check PROGRAM [--knitout] [--library LIB] [--pairs on|off]\n"
               "                           [--distance N] [--tolerance N]\n");
  return 2;
}

// Only whole decimal text from 0 to 255 passes: "12" gives 12, while "", "12x", "-1" and "256"
// fail and leave `out` as it was.
bool Byte(const char* text, uint8_t* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < 0 || v > 255) return false;
  *out = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

int CheckCommand(int argc, char** argv, const std::string& default_library) {
  std::string path, library = default_library;
  bool knitout = false;
  // The test every row gets unless it states its own.
  CollisionTest standard;
  // Options start at 2, after the program and the command name; an option with no value after it,
  // or a second operand, falls through to Usage.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--knitout") {
      knitout = true;
    } else if (a == "--library" && has_value) {
      library = argv[++i];
    } else if (a == "--pairs" && has_value) {
      const std::string v = argv[++i];
      if (v != "on" && v != "off") return Usage();
      standard.needle_pairs = v == "on";
    } else if (a == "--distance" && has_value) {
      if (!Byte(argv[++i], &standard.min_distance)) return Usage();
    } else if (a == "--tolerance" && has_value) {
      if (!Byte(argv[++i], &standard.tolerance)) return Usage();
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();

  ProgramSource source;
  // A program that cannot be loaded ends the check with status 1.
  if (!LoadProgramSource(path, knitout, &source)) return 1;
  const Program& program = source.content.program;
  std::printf("%s: %d rows for %u needles\n", path.c_str(), program.row_count, program.job.needles);
  const CheckSource check = CheckSourceOf(source);
  std::vector<Finding> findings = HostFindings(check);

  // The job runs for its simulation and tests only: no machine files, no picture. A row's own
  // collision test gives the settings of its check and is not run twice.
  Program job = program;
  job.job.model_image = false;
  job.job.machine_file.clear();
  // `rows` and `tests` run in parallel and are indexed by row number - 1; they are taken from
  // `program` because the copy in `job` loses its tests below.
  std::vector<const Row*> rows;
  std::vector<CollisionTest> tests;
  for (const Event& e : program.events) {
    if (const auto* r = std::get_if<Row>(&e)) {
      rows.push_back(r);
      CollisionTest t = standard;
      for (const RowAction& a : r->actions) {
        // A row's last own test wins over earlier ones and over the standard.
        if (const auto* own = std::get_if<CollisionTest>(&a)) t = *own;
      }
      tests.push_back(t);
    }
  }
  for (Event& e : job.events) {
    if (auto* r = std::get_if<Row>(&e)) {
      r->actions.erase(std::remove_if(r->actions.begin(), r->actions.end(),
                                      [](const RowAction& a) { return std::holds_alternative<CollisionTest>(a); }),
                       r->actions.end());
    }
  }

  LoadedLibrary lib;
  std::string error;
  // The linked core is used only when no library is named; otherwise the named library is loaded.
  if (library.empty() && LinkedCore() != nullptr) {
    lib.UseLinked(*LinkedCore());
  } else if (!lib.Load(library, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const Exports& x = lib.exports();
  // Kept across rows, so a carrier that ran in an earlier row can still be named by its rail and
  // letter.
  std::set<uint8_t> slots;  // slots named by the strokes so far
  bool unreadable = false;
  RunOptions options;
  options.output_path = "CHECK.IDX";  // nothing is written with the model image off
  options.quiet = true;
  options.after_row = [&](int n, const Row& row) {
    // Row numbers outside 1..rows.size() get no test.
    if (n < 1 || n > static_cast<int>(rows.size())) return;
    for (const RowAction& a : row.actions) {
      if (const auto* c = std::get_if<CarrierStroke>(&a); c != nullptr && c->slot != kChooseSlot) slots.insert(c->slot);
    }
    const CollisionTest& t = tests[n - 1];
    T_CrashTestenBlock b{};
    b.size = sizeof(b);
    b.needlePairTest = t.needle_pairs ? 1 : 0;
    b.minDistance = t.min_distance;
    b.tolerance = t.tolerance;
    x.P_DllCrashTesten(&b);
    const char* text = Pointer<char>(b.report);
    // A null or empty report means the row has no collision.
    if (text == nullptr || text[0] == 0) return;
    std::vector<CollisionRecord> records;
    // An unreadable report fails the exit status, but the records read so far still go on to
    // CollisionFindings.
    if (!ParseCollisionReport(text, &records)) {
      std::fprintf(stderr, "row %d: unreadable collision report \"%s\"\n", n, Cp1252ToUtf8(text).c_str());
      unreadable = true;
    }
    // Letters are given per rail; the slots that have run name them.
    auto slot_of = [&](int rail, char letter) {
      // Asks the library for each seen slot's rail and letter; the lowest matching slot wins, 0
      // when none matches.
      for (uint8_t s : slots) {
        T_GetSimFfInfoBlock f{};
        f.size = sizeof(f);
        f.slot = s;
        x.P_DllGetSimFfInfo(&f);
        if (f.rail == rail && f.letter == letter) return static_cast<int>(s);
      }
      return 0;
    };
    CollisionFindings(check, static_cast<size_t>(n - 1), *rows[n - 1], records, slot_of, &findings);
  };
  RunReport report;
  RunJob(x, job, options, &report);
  for (const std::string& e : report.errors) std::fprintf(stderr, "%s\n", e.c_str());
  // The library's failure messages have been shown as they came.
  const bool ok = report.errors.empty() && report.failures.empty();

  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    // Findings without a row (0) sort after every row; the stable sort keeps their order within
    // equal row and line.
    const int ra = a.row == 0 ? 1 << 30 : a.row, rb = b.row == 0 ? 1 << 30 : b.row;
    return ra != rb ? ra < rb : a.line < b.line;
  });
  std::fputs(FormatFindings(findings).c_str(), stdout);
  // Any finding at all, warnings included, gives 1.
  return ok && !unreadable && findings.empty() ? 0 : 1;
}

}  // namespace host
