// Stand-in host: loads the library as the design program does and drives one job from a
// knitting program file, or reads a written file set back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "check_command.h"
#include "diff_command.h"
#include "fabric_diff_command.h"
#include "file_set.h"
#include "html_view.h"
#include "inspect.h"
#include "job_driver.h"
#include "library_loader.h"
#include "linked_core.h"
#include "program_check.h"
#include "program_file.h"
#include "program_paths.h"
#include "program_source.h"
#include "run_checks.h"
#include "text_util.h"
#include "to_knitout.h"
#include "translation_table.h"

namespace {

// Exit codes of the run command.
constexpr int kExitOk = 0;
// Also returned when a command must exit early because the program or the library cannot be
// loaded, or when memory runs out.
constexpr int kExitInput = 1;         // the program, a table or the library cannot be used
constexpr int kExitUsage = 2;
constexpr int kExitMachineFiles = 3;  // the machine file set was not written whole
constexpr int kExitPicture = 4;       // the picture or the row list was not written

// Prints to stderr for a usage fault, which gives exit 2, and to stdout when asked with --help,
// which gives exit 0.
int Usage(FILE* to = stderr) {
  // Default-constructed limits supply the three pixel numbers quoted in the text, so the help
  // always matches the defaults.
  const host::PictureLimits limits;
  std::fprintf(to,
               "usage:\n"
               "  corvalin_host run PROGRAM.kpf|PROGRAM.k [--knitout] [--library LIB] [--output FILE.IDX|DIR/]\n"
               "                    [--params DIR] [--picture FILE.png] [--no-picture] [--full-size]\n"
               "                    [--rows-from N] [--rows-to N] [--rows FILE] [--jacquard front|back]\n"
               "                    [--scale N] [--lang en|de] [--translations TABLE] [--html FILE.html]\n"
               "                    [--quiet]\n"
               "  corvalin_host check PROGRAM [--knitout] [--library LIB] [--pairs on|off] [--distance N]\n"
               "                    [--tolerance N] [--max-float N] [--max-stack N] [--strict] [--list]\n"
               "  corvalin_host convert PROGRAM [--knitout] -o PROGRAM.kpf\n"
               "  corvalin_host inspect INDEXFILE [--raw] [--pictures DIR]\n"
               "  corvalin_host diff A B [--library LIB] [--params DIR]\n"
               "  corvalin_host diff --files A.IDX B.IDX\n"
               "  corvalin_host to-knitout SET.IDX -o PROGRAM.k [--machine-file PATH] [--machine NAME]\n"
               "  corvalin_host --version [LIB]\n"
               "  corvalin_host --help\n"
               "\n"
               "run drives one job: the rows, the job end that writes the machine files, then the\n"
               "picture of the simulation (default: beside the index file, extension .png) and, with\n"
               "--rows, the display rows as text. --rows-from/--rows-to choose the program's rows (as\n"
               "numbered at the picture's left; a special row goes with the row after it) that both show;\n"
               "the carrier-bar zone comes with the last row. A picture has cells of 10 pixels with\n"
               "glyphs while it stays within %lld pixels (--full-size: within the limits below);\n"
               "a larger one has cells of 4, 2 or 1 pixel in the yarn's colour. No picture passes\n"
               "%lld pixels a side or %lld pixels: at 1 pixel per cell only the lowest rows\n"
               "that fit are drawn. --scale N draws every pixel as N x N (cells of 10 N pixels).\n"
               "The library's texts (special rows, messages) are shown in English; --lang de keeps\n"
               "its German texts, --translations TABLE uses a table of your own.\n"
               "--html writes the whole simulation as one page for a browser, with\n"
               "zoom, the cell under the pointer and the findings of the run (docs/viewer.md).\n"
               "A path in the program (machine_file, output, X-Machine-File) stays inside the program's\n"
               "folder, or inside the folder named by --params (parameter sets) or --output DIR/ (the\n"
               "machine files); a path on the command line is used as given.\n"
               "exit status: 0 done; 1 unusable input; 2 usage; 3 the machine files were not written\n"
               "whole (the files and the reasons are named); 4 the picture or the row list failed.\n"
               "inspect prints a file set row by row (--raw: its bytes). diff compares two fabrics, each a\n"
               "knitout program, a knitting program file or a machine file set, machine row by machine row\n"
               "(--files: two sets file by file); it exits 0 when they are the same, 1 when they differ,\n"
               "2 when one cannot be read whole. to-knitout writes a set back as knitout (docs/to-knitout.md).\n",
               static_cast<long long>(limits.max_glyph_pixels), static_cast<long long>(limits.max_side),
               static_cast<long long>(limits.max_pixels));
  return to == stderr ? kExitUsage : kExitOk;
}

// On Windows, returns the bare DLL name and leaves the search to the system loader. Elsewhere, it
// looks beside the executable and then one folder up.
std::string DefaultLibrary(const char* argv0) {
#if defined(_WIN32)
  (void)argv0;
  return "Corvalin.dll";  // the loader looks beside the executable first
#else
  namespace fs = std::filesystem;
  // An argv0 without a folder gives an empty parent, so the search runs relative to the current
  // directory.
  const fs::path dir = fs::path(argv0).parent_path();
  std::error_code ec;
  // The error code keeps fs::exists from throwing on an unreadable path; such a path counts as
  // absent.
  for (const fs::path& p : {dir / "libCorvalin.so", dir / ".." / "libCorvalin.so"}) {
    if (fs::exists(p, ec)) return p.string();
  }
  // When neither copy exists, the path beside the executable is still returned, so the load error
  // names the place that was expected.
  return (dir / "libCorvalin.so").string();
#endif
}

// The library named on the command line; else the core linked into this host, if it has one;
// else the library beside the host.
bool OpenLibrary(const std::string& named, const char* argv0, host::LoadedLibrary* lib) {
  // A library named on the command line always wins over a linked-in core, so a built host can
  // still be tested against an external library.
  const host::Exports* core = host::LinkedCore();
  if (named.empty() && core != nullptr) {
    lib->UseLinked(*core);
    return true;
  }
  std::string error;
  // Load reports its own reason in `error`, which is printed as it stands.
  if (!lib->Load(named.empty() ? DefaultLibrary(argv0) : named, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

// Accepts only a whole decimal number from 1 to 65535. For example, "12x" leaves `end` on 'x', and
// "0" is below the range, so both fail. --scale reuses this check and caps the value at 8 itself.
bool ParseRowNumber(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < 1 || v > 65535) return false;
  *out = static_cast<int>(v);
  return true;
}

// Example: "designs/rib.kpf" gives "RIB". A path with no stem falls back to "PROGRAM", so the
// default index name STEM.IDX is never just ".IDX".
std::string StemOf(const std::string& path) {
  std::string stem = std::filesystem::path(path).stem().string();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem.empty() ? "PROGRAM" : stem;
}

// Prints nothing for a picture that was not written. The printed size is the frame times the
// --scale factor.
void PrintPicture(const char* what, const host::PictureReport& p, const host::PictureLimits& limits) {
  if (!p.written) return;
  const host::PictureFrame& f = p.frame;
  std::printf("%s: %s (%lldx%lld)", what, p.path.c_str(), static_cast<long long>(f.width) * p.scale,
              static_cast<long long>(f.height) * p.scale);
  // The frame stopped before the wanted last row, so the pixel limits cut it to the lowest rows
  // that fit at 1 pixel per cell.
  if (f.last_row < p.wanted_last) {
    std::printf(", display rows %d to %d of %d to %d, at 1 pixel per cell: a picture may have %lld pixels a side"
                " and %lld in all; choose other rows with --rows-from and --rows-to",
                f.first_row, f.last_row, p.wanted_first, p.wanted_last, static_cast<long long>(limits.max_side),
                static_cast<long long>(limits.max_pixels));
  } else if (f.Compact()) {
    using L = host::PictureLayout;
    // Recomputes the size the picture would have with glyphs: 10-pixel cells plus the layout's
    // margins, and at least kMinWidth wide.
    const long long rows = f.last_row - f.first_row + 1;
    const long long width = std::max<long long>(L::kMinWidth, L::kLeft + 10LL * f.needles + L::kRight);
    // The width is capped at 2^30 before the int cast, so Bottom gets a value in range even for
    // very wide programs.
    const long long height = L::kTop + 10 * rows + L::Bottom(static_cast<int>(std::min(width, 1LL << 30)));
    std::printf(", cells of %d pixels: with glyphs it would be %lldx%lld; glyphs are drawn up to %lld pixels"
                " (--full-size: up to %lld a side and %lld in all), or for fewer rows (--rows-from, --rows-to)",
                f.cell, width, height, static_cast<long long>(limits.max_glyph_pixels),
                static_cast<long long>(limits.max_side), static_cast<long long>(limits.max_pixels));
  }
  std::printf("\n");
}

// What the viewer page lists: the collisions that the program's own tests found, the host's
// findings from the program alone and the library's failure messages.
class ViewFindings {
 public:
  // Holds the check source and the exports by reference, so both must outlive this object; in Run
  // they live until after the page is finished.
  ViewFindings(const host::CheckSource& check, const host::Exports& exports) : check_(check), exports_(exports) {}

  // Each row is noted so that SlotOf can later map a collision's rail and letter to a carrier slot
  // as of that row.
  void RowSeen(const host::Row& row) { slots_.Note(row); }

  void CollisionSeen(int row_number, const host::Row& row, const char* text) {
    // An empty report means the row had no collision.
    if (text[0] == 0) return;
    RowSeen(row);
    std::vector<host::CollisionRecord> records;
    // A report that does not parse still appears on the page, as one finding with no column (-1)
    // that carries the raw text converted to UTF-8.
    if (!host::ParseCollisionReport(text, &records)) {
      host::Finding finding;
      finding.kind = host::FindingKind::kFacingNeedles;
      finding.line = row.line;
      finding.row = row_number;
      finding.what = "unreadable collision report: " + host::Cp1252ToUtf8(text);
      Add(finding, -1, "collision");
      return;
    }
    auto slot_of = [&](int rail, char letter) { return slots_.SlotOf(exports_, rail, letter); };
    std::vector<host::Finding> found;
    // Row numbers count from 1 and the check source indexes from 0, hence the subtraction.
    host::CollisionFindings(check_, static_cast<size_t>(row_number - 1), row, records, slot_of, &found);
    const int margin = check_.program->job.left_margin;
    // Findings are paired with records by index. When the counts differ, the extras of the longer
    // list get no entry.
    for (size_t i = 0; i < found.size() && i < records.size(); ++i) {
      const host::CollisionRecord& record = records[i];
      // A type-1 record places the finding by its needle, other types by their position. The job's
      // left margin shifts either one into the page's column numbering.
      Add(found[i], (record.type == 1 ? record.needle : record.position) + margin, "collision");
    }
  }

  // The whole list, each finding with the display row it shows.
  std::vector<host::ViewFinding> Finish(const host::RunReport& report, const host::WidthCheck& width) {
    // Appended after the collisions: first the host's own findings, then the width fault, then
    // each library failure message. Only the width fault has a column.
    for (const host::Finding& finding : host::HostFindings(check_)) Add(finding, -1, "warning");
    if (!width.fits) {
      host::Finding finding;
      finding.line = width.line;
      finding.row = width.row;
      finding.what = width.ToString();
      Add(finding, width.column, "warning");
    }
    for (const std::string& message : report.failures) {
      host::Finding finding;
      finding.what = "the library reported: " + message;
      Add(finding, -1, "warning");
    }
    // Maps each finding's program row to a display row. Each knitting row k shows as two display
    // rows, 2k-1 for the front bed and 2k for the back. For example, knitting row 3 gives 5
    // (front) or 6 (back).
    for (host::ViewFinding& v : list_) {
      const size_t i = static_cast<size_t>(v.row) - 1;
      // Findings with no row, a row past the report, or a row that produced no knitting row (0)
      // keep their default display row.
      if (v.row < 1 || i >= report.knitting_rows.size() || report.knitting_rows[i] == 0) continue;
      v.display_row = 2 * report.knitting_rows[i] - (v.bed == "back" ? 0 : 1);
    }
    return list_;
  }

 private:
  void Add(const host::Finding& finding, int column, const char* kind) {
    host::ViewFinding v;
    v.kind = kind;
    v.line = finding.line;
    v.row = finding.row;
    v.column = column;
    v.needle = finding.needle;
    v.bed = finding.bed;
    v.carrier = finding.carrier;
    v.what = finding.what;
    list_.push_back(std::move(v));
  }

  const host::CheckSource& check_;
  const host::Exports& exports_;
  host::StrokeSlots slots_;
  std::vector<host::ViewFinding> list_;
};

// The viewer page of a run (--html): begun before the job, which feeds it, and finished after.
class ViewerPage {
 public:
  // `writer_` is given the address of `file_`. This works only because `file_` is declared before
  // `writer_` and is therefore constructed first.
  ViewerPage(const std::string& path, const host::CheckSource& check, const host::Exports& exports)
      : path_(path), file_(path), writer_(&file_), findings_(check, exports) {}

  // Starts the page and lets the run feed it; a page that cannot be created is an error of
  // the run, which goes on without it.
  void Begin(const std::string& program_path, const host::Program& program, host::RunOptions* options) {
    // Without --html the page stays unbegun. Finish then only forwards an error, and there can be
    // none.
    if (path_.empty()) return;
    host::ViewHead head;
    head.title = std::filesystem::path(program_path).filename().string();
    head.needles = program.job.needles;
    head.left_margin = program.job.left_margin;
    // When the file cannot be opened or the head cannot be written, the run options are left
    // untouched, so the job runs with no page.
    if (!file_.Open() || !writer_.Begin(head)) {
      error_ = "cannot create the viewer page " + path_;
      return;
    }
    // The callbacks capture `this`, so the page must outlive RunJob.
    options->view = &writer_;
    // Takes the after_row hook for the page. Note that setting it here replaces any after_row set
    // before Begin.
    options->after_row = [this](int, const host::Row& row) { findings_.RowSeen(row); };
    options->collision_seen = [this](int n, const host::Row& row, const char* text) {
      findings_.CollisionSeen(n, row, text);
    };
    begun_ = true;
  }

  // Ends the page with the findings and the carriers, and replaces the file; a fault is added
  // to the run's errors.
  void Finish(const host::WidthCheck& width, host::RunReport* report) {
    // The file is committed only after the writer finished. Because `||` stops at the first
    // failure, a failed Finish skips Commit. The page is also skipped when the run wrote no view.
    if (begun_ && report->view_written &&
        (!writer_.Finish(findings_.Finish(*report, width), report->carriers) || !file_.Commit())) {
      error_ = "cannot write the viewer page " + path_;
    }
    // An error from Begin or from here joins the run's errors; ReportErrors turns that into exit
    // 4.
    if (!error_.empty()) report->errors.push_back(error_);
  }

  // The line naming the page, when it was written whole.
  void PrintWritten(const host::RunReport& report) const {
    if (!begun_ || !report.view_written || !error_.empty()) return;
    std::printf("viewer page: %s (row data %llu bytes, packed %llu)\n", path_.c_str(),
                static_cast<unsigned long long>(writer_.raw_bytes()),
                static_cast<unsigned long long>(writer_.packed_bytes()));
  }

 private:
  std::string path_;
  host::ReplacingFile file_;
  host::HtmlViewWriter writer_;
  ViewFindings findings_;
  bool begun_ = false;
  std::string error_;
};

// The command line of `run`.
struct RunArguments {
  // `lang` starts as "en", so the built-in English table is used unless --lang de or
  // --translations is given.
  std::string program_path, library, output, params, picture, translations_path, html_path, lang = "en";
  bool no_picture = false;
  bool knitout = false;
  host::RunOptions options;
};

// False after the usage or the fault has been printed.
bool ParseRunArguments(int argc, char** argv, RunArguments* args) {
  host::RunOptions& options = args->options;
  const auto usage = [] {
    Usage();
    return false;
  };
  // Starts at 2 because argv[1] is the command name.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as the option's value; an option at the end of the line is a
    // usage fault.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    auto row_number = [&](int* out) { return i + 1 < argc && ParseRowNumber(argv[++i], out); };
    if (arg == "--library") {
      if (!value(&args->library)) return usage();
    } else if (arg == "--output") {
      if (!value(&args->output)) return usage();
    } else if (arg == "--params") {
      if (!value(&args->params)) return usage();
    } else if (arg == "--picture") {
      if (!value(&args->picture)) return usage();
    } else if (arg == "--no-picture") {
      args->no_picture = true;
    } else if (arg == "--full-size") {
      // --full-size lets glyph cells grow up to the overall pixel limit instead of the smaller
      // glyph limit.
      options.limits.max_glyph_pixels = options.limits.max_pixels;
    } else if (arg == "--rows-from") {
      if (!row_number(&options.rows_from)) return usage();
    } else if (arg == "--rows-to") {
      if (!row_number(&options.rows_to)) return usage();
    } else if (arg == "--rows") {
      if (!value(&options.rows_path)) return usage();
    } else if (arg == "--translations") {
      if (!value(&args->translations_path)) return usage();
    } else if (arg == "--lang") {
      if (!value(&args->lang) || (args->lang != "en" && args->lang != "de")) return usage();
    } else if (arg == "--scale") {
      // The scale must be a whole number from 1 to 8.
      if (i + 1 >= argc || !ParseRowNumber(argv[++i], &options.scale) || options.scale > 8) return usage();
    } else if (arg == "--jacquard") {
      std::string view;
      if (!value(&view) || (view != "front" && view != "back")) return usage();
      options.jacquard_view = view == "front" ? 0 : 1;
    } else if (arg == "--html") {
      if (!value(&args->html_path)) return usage();
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--knitout") {
      args->knitout = true;
    } else if (args->program_path.empty() && !arg.empty() && arg[0] != '-') {
      args->program_path = arg;
    } else {
      return usage();
    }
  }
  // --no-picture together with --picture is contradictory and is refused.
  if (args->program_path.empty() || (args->no_picture && !args->picture.empty())) return usage();
  // A value of 0 means the bound was not given, so the order is checked only when both bounds are
  // set.
  if (options.rows_from > 0 && options.rows_to > 0 && options.rows_from > options.rows_to) {
    std::fprintf(stderr, "--rows-from %d comes after --rows-to %d\n", options.rows_from, options.rows_to);
    return false;
  }
  return true;
}

// The English table is built in; a table of the user's own replaces it; --lang de uses none.
bool LoadTranslations(const RunArguments& args, host::TranslationTable* table, host::RunOptions* options) {
  // --lang de without a table of its own leaves options->translations null, which keeps the German
  // texts. A --translations path is used whatever --lang says.
  if (args.translations_path.empty() && args.lang != "en") return true;
  const auto text = args.translations_path.empty() ? std::optional<std::string>(host::kEnglishTable)
                                                   : host::ReadFileBytes(args.translations_path);
  // Only a user's file can be missing, since the built-in text is always present.
  if (!text) {
    std::fprintf(stderr, "%s: cannot read the file\n", args.translations_path.c_str());
    return false;
  }
  // Parse errors name "english.txt" for the built-in table, or the user's path otherwise.
  auto parsed =
      host::ParseTranslationTable(*text, args.translations_path.empty() ? "english.txt" : args.translations_path);
  if (const auto* error = std::get_if<host::ParseError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->ToString().c_str());
    return false;
  }
  *table = std::move(std::get<host::TranslationTable>(parsed));
  // The options keep a pointer to the caller's table, which must live until the job has run; in
  // Run, it is a local that outlives RunJob.
  options->translations = table;
  return true;
}

// The paths the program names, each inside its folder (host/program_paths.h); the index file
// (named, else the program's, else STEM.IDX) and the picture beside it.
bool ChooseOutputPaths(const RunArguments& args, host::Program* program, host::RunOptions* options) {
  host::PathRoots roots;
  roots.params = args.params;
  roots.output = args.output;
  std::string error;
  // The index file defaults to STEM.IDX in uppercase, as StemOf gives, when neither --output nor
  // the program names one.
  if (!host::ResolveProgramPaths(args.program_path, roots, StemOf(args.program_path) + ".IDX", &program->job,
                                 &options->output_path, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  const std::string name = std::filesystem::path(options->output_path).filename().string();
  const size_t dot = name.rfind('.');
  // The name must end in a dot and three characters. For "RIB.IDX", the size is 7 and the dot is
  // at 3, so 7 - 3 = 4. "RIB.ID" fails this test.
  if (dot == std::string::npos || name.size() - dot != 4) {
    std::fprintf(stderr, "%s: expected an output file name with a three-letter extension, such as RIB.IDX\n",
                 options->output_path.c_str());
    return false;
  }
  if (!args.no_picture) {
    // An explicit --picture path wins. Otherwise the four-character extension is swapped, so
    // "out/RIB.IDX" becomes "out/RIB.png".
    options->picture_path = !args.picture.empty()
                                ? args.picture
                                : options->output_path.substr(0, options->output_path.size() - 4) + ".png";
  }
  return true;
}

// The library would take a missing parameter file as empty and write no program files.
bool MachineFileReadable(const std::string& program_path, const host::Program& program) {
  // A program with no machine file passes. is_regular_file is false both for a missing path and
  // for a directory.
  if (program.job.machine_file.empty() || std::filesystem::is_regular_file(program.job.machine_file)) return true;
  std::fprintf(stderr, "%s: the machine parameter file %s cannot be read\n", program_path.c_str(),
               program.job.machine_file.c_str());
  return false;
}

void PrintRunSummary(const RunArguments& args, const host::Program& program, const host::RunReport& report,
                     const ViewerPage& page) {
  const host::RunOptions& options = args.options;
  std::printf("program %s: %d rows sent, %d display rows (%d in the carrier-bar zone)\n", args.program_path.c_str(),
              program.row_count, report.display_rows, report.bar_rows);
  // This is noted only when the job asked for a simulation and sent rows, but got back no display
  // rows.
  if (report.display_rows == 0 && program.row_count > 0 && program.job.simulation) {
    std::printf("note: the library reported no simulation rows\n");
  }
  if (report.rows_before_end != report.display_rows) {
    std::printf("note: the simulation had %d display rows before the job end and %d after it\n",
                report.rows_before_end, report.display_rows);
  }
  std::printf("direction changes %d, memory blocks %d, collision reports %d\n", report.direction_changes,
              report.block_count, report.collisions_reported);
  PrintPicture("picture", report.picture, options.limits);
  if (options.jacquard_view >= 0) {
    PrintPicture("jacquard picture", report.jacquard, options.limits);
    std::printf("jacquard rows: %d\n", report.jacquard_rows);
  }
  if (report.rows_listed) std::printf("display rows: %s\n", options.rows_path.c_str());
  page.PrintWritten(report);

  // Sizes come from the error_code overload, so a file that vanished prints a size instead of
  // throwing.
  if (report.written_files.empty()) {
    std::printf("machine files: none written at %s\n", options.output_path.c_str());
  } else {
    std::printf("machine files:\n");
    for (const std::string& file : report.written_files) {
      std::error_code ec;
      std::printf("  %s (%llu bytes)\n", file.c_str(),
                  static_cast<unsigned long long>(std::filesystem::file_size(file, ec)));
    }
  }
}

// The errors of the run and the exit status they call for; an incomplete machine file set
// outranks a failed picture.
int ReportErrors(const RunArguments& args, const host::WidthCheck& width, const host::RunReport& report) {
  // Any run error gives 4. An incomplete machine file set, or a program too wide, then overrides
  // this with 3, whatever else failed.
  int status = kExitOk;
  for (const std::string& error : report.errors) std::fprintf(stderr, "error: %s\n", error.c_str());
  if (!report.errors.empty()) status = kExitPicture;
  if (!width.fits || !report.MachineFilesComplete()) {
    std::fprintf(stderr, "error: the machine files at %s were not written whole\n", args.options.output_path.c_str());
    if (!width.fits) {
      std::fprintf(stderr, "  %s:%d: %s\n", args.program_path.c_str(), width.line, width.ToString().c_str());
    }
    for (const std::string& message : report.failures) {
      std::fprintf(stderr, "  the library reported: %s\n", message.c_str());
    }
    for (const host::FileProblem& problem : report.file_problems) {
      std::fprintf(stderr, "  %s: %s\n", problem.path.c_str(), problem.reason.c_str());
    }
    status = kExitMachineFiles;
  }
  return status;
}

int Run(int argc, char** argv) {
  RunArguments args;
  // Every argument fault exits with 2, since ParseRunArguments has already printed why.
  if (!ParseRunArguments(argc, argv, &args)) return kExitUsage;
  host::RunOptions& options = args.options;

  // Everything the run needs is read and checked before the library is touched.
  host::ProgramSource source;
  // The program, the table, the output paths and the machine file are all settled before the
  // library is opened, so bad input exits with 1 without loading it.
  if (!host::LoadProgramSource(args.program_path, args.knitout, &source)) return kExitInput;
  host::Program& program = source.content.program;
  host::TranslationTable table;
  if (!LoadTranslations(args, &table, &options) || !ChooseOutputPaths(args, &program, &options) ||
      !MachineFileReadable(args.program_path, program)) {
    return kExitInput;
  }
  // A program that names itself keeps that name; otherwise its uppercase stem is used.
  if (program.job.program_name.empty()) program.job.program_name = StemOf(args.program_path);

  // A used width past the image files' limit is known from the program alone: said at once.
  // The job still runs, for the picture and the library's own word; the exit says it failed.
  const host::WidthCheck width = host::CheckModelWidth(program);
  if (!width.fits) {
    std::fprintf(stderr, "%s:%d: %s; the image files cannot be written (the job runs on for its picture)\n",
                 args.program_path.c_str(), width.line, width.ToString().c_str());
    // Flushed so this line comes before anything the library or the progress bar prints.
    std::fflush(stderr);
  }

  host::LoadedLibrary lib;
  if (!OpenLibrary(args.library, argv[0], &lib)) return kExitInput;
  host::RunReport report;
  const host::CheckSource check = host::CheckSourceOf(source);
  // The page takes the exports by reference, so `lib` must stay open until page.Finish.
  ViewerPage page(args.html_path, check, lib.exports());
  page.Begin(args.program_path, program, &options);
  // RunJob's result is not used; its faults reach the exit status through the report's errors and
  // file state.
  host::RunJob(lib.exports(), program, options, &report);
  // Must follow RunJob, because the findings and the carriers are complete only after the job has
  // ended.
  page.Finish(width, &report);

  PrintRunSummary(args, program, report, page);
  return ReportErrors(args, width, report);
}

int Check(int argc, char** argv) {
  // An empty library name tells the command to use the linked-in core.
  return host::CheckCommand(argc, argv, host::LinkedCore() != nullptr ? std::string() : DefaultLibrary(argv[0]));
}

int Convert(int argc, char** argv) { return host::ConvertCommand(argc, argv); }

int Inspect(int argc, char** argv) { return host::InspectCommand(argc, argv); }

int Diff(int argc, char** argv) {
  return host::FabricDiffCommand(argc, argv, host::LinkedCore() != nullptr ? std::string() : DefaultLibrary(argv[0]));
}

int ToKnitout(int argc, char** argv) { return host::ToKnitoutCommand(argc, argv); }

int Version(int argc, char** argv) {
  // "--version" alone needs a linked-in core; "--version LIB" loads the named library; more
  // arguments are a usage fault.
  if (argc > 3 || (argc == 2 && host::LinkedCore() == nullptr)) return Usage();
  host::LoadedLibrary library;
  if (!OpenLibrary(argc == 3 ? argv[2] : "", argv[0], &library)) return kExitInput;
  uint16_t version = 0;
  // The library reports its version number through an out-parameter.
  library.exports().P_DllVersNummer(&version);
  if (argc == 3) {
    std::printf("%s: version %u, 25 exports resolved\n", argv[2], version);
  } else {
    std::printf("linked-in core: version %u\n", version);
  }
  return kExitOk;
}

// The commands, each with its own arguments after its name.
const struct {
  // Matched by exact name against argv[1]. The first match runs with the full argv, so each
  // command reads its own arguments from index 2.
  const char* name;
  int (*run)(int argc, char** argv);
} kCommands[] = {{"run", Run},         {"check", Check},     {"convert", Convert},
                   {"inspect", Inspect}, {"diff", Diff},         {"to-knitout", ToKnitout},
                   {"--version", Version}};

}  // namespace

int main(int argc, char** argv) {
  // With no command given, the usage is printed to stderr and the exit status is 2.
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return Usage(stdout);
  try {
    for (const auto& command : kCommands) {
      if (std::strcmp(argv[1], command.name) == 0) return command.run(argc, argv);
    }
  } catch (const std::bad_alloc&) {
    // A program or file too large for a 32-bit process: said, not a crash.
    std::fprintf(stderr, "out of memory\n");
    return kExitInput;
  }
  // An unknown command prints the usage and exits with 2.
  return Usage();
}
