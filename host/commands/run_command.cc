/*
 * Carries out the run command: parse the line, read and check everything the job needs, open the
 * library, attach the requested outputs as sinks, run the job, then print a summary and return an
 * exit status. All inputs are loaded and checked before the library is opened, so a bad program,
 * table or path returns kExitInput without touching it. The outputs live in RunOutputs and a
 * ViewerPage whose addresses go into RunOptions, so both must outlive RunJob. Errors from the
 * library, the sinks and the page are gathered into one list that ReportErrors turns into the exit
 * status.
 */
#include "commands/run_command.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "base/text_util.h"
#include "check/program_check.h"
#include "commands/exit_codes.h"
#include "commands/help.h"
#include "commands/open_library.h"
#include "commands/options.h"
#include "commands/run_viewer.h"
#include "driver/run_checks.h"
#include "formats/program_paths.h"
#include "formats/program_source.h"
#include "formats/translation_table.h"
#include "outputs/picture_sink.h"
#include "outputs/row_listing.h"

namespace host {
namespace {

// Prints a picture's line only if it was written. The size shown is the frame in cells times the
// scale, and the notes after it say why the picture shows less than the job: fewer needles than
// columns, rows cut by the size limits, or cells too small for glyphs.
void PrintPicture(const char* what, const PictureReport& p, const PictureLimits& limits) {
  if (!p.written) return;
  const PictureFrame& f = p.frame;
  std::printf("%s: %s (%lldx%lld)", what, p.path.c_str(), static_cast<long long>(f.width) * p.scale,
              static_cast<long long>(f.height) * p.scale);
  if (f.needles < p.columns) {
    // Needles and columns run in step: with first_needle 5, first_column 9 and 10 needles, it
    // prints needles 5 to 14 and columns 9 to 18.
    std::printf(", needles %d to %d (columns %d to %d of %d; --needles A-B or all chooses others)", p.first_needle,
                p.first_needle + f.needles - 1, f.first_column, f.first_column + f.needles - 1, p.columns);
  }
  // A frame ending before the wanted last row means rows were left out; this note takes the place
  // of the compact-cell note.
  if (f.last_row < p.wanted_last) {
    std::printf(", display rows %d to %d of %d to %d, at 1 pixel per cell: a picture may have %lld pixels a side"
                " and %lld in all; choose other rows with --rows-from and --rows-to",
                f.first_row, f.last_row, p.wanted_first, p.wanted_last, static_cast<long long>(limits.max_side),
                static_cast<long long>(limits.max_pixels));
  } else if (f.Compact()) {
    using L = PictureLayout;
    const long long rows = f.last_row - f.first_row + 1;
    // Estimates the size with glyphs at ten pixels per needle and per row plus the layout's
    // margins, no narrower than kMinWidth; 40 needles give kLeft + 400 + kRight.
    const long long width = std::max<long long>(L::kMinWidth, L::kLeft + 10LL * f.needles + L::kRight);
    // The width is capped at 2^30 before the cast to int that Bottom takes.
    const long long height = L::kTop + 10 * rows + L::Bottom(static_cast<int>(std::min(width, 1LL << 30)));
    std::printf(", cells of %d pixels: with glyphs it would be %lldx%lld; glyphs are drawn up to %lld pixels"
                " (--full-size: up to %lld a side and %lld in all), or for fewer rows (--rows-from, --rows-to)",
                f.cell, width, height, static_cast<long long>(limits.max_glyph_pixels),
                static_cast<long long>(limits.max_side), static_cast<long long>(limits.max_pixels));
  }
  std::printf("\n");
}

// The English table is built in; a table of the user's own replaces it; --lang de uses none.
bool LoadTranslations(const RunArguments& args, TranslationTable* table, RunOptions* options) {
  // With no file given and a language other than en, no table is loaded and options.translations
  // is left as it was.
  if (args.translations_path.empty() && args.lang != "en") return true;
  const auto text = args.translations_path.empty() ? std::optional<std::string>(kEnglishTable)
                                                   : ReadFileBytes(args.translations_path);
  if (!text) {
    std::fprintf(stderr, "%s: cannot read the file\n", args.translations_path.c_str());
    return false;
  }
  // The built-in table has no path, so parse errors name it english.txt.
  auto parsed = ParseTranslationTable(*text, args.translations_path.empty() ? "english.txt" : args.translations_path);
  if (const auto* error = std::get_if<ParseError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->ToString().c_str());
    return false;
  }
  *table = std::move(std::get<TranslationTable>(parsed));
  // options keeps only a pointer, so the table must outlive the run; RunCommand declares it before
  // RunJob.
  options->translations = table;
  return true;
}

// The library would take a missing parameter file as empty and write no program files.
bool MachineFileReadable(const std::string& program_path, const Program& program) {
  // A program that names no machine file passes; otherwise the path must name a regular file.
  if (program.job.machine_file.empty() || std::filesystem::is_regular_file(program.job.machine_file)) return true;
  std::fprintf(stderr, "%s: the machine parameter file %s cannot be read\n", program_path.c_str(),
               program.job.machine_file.c_str());
  return false;
}

// What the run wrote, as the sinks report it.
struct RunOutputs {
  PictureLimits limits;
  // Sinks are built in place inside these optionals and their addresses go into RunOptions::sinks,
  // so this struct must stay where it is until RunJob returns.
  std::optional<PictureSink> jacquard_picture;
  std::optional<PictureSink> picture;
  std::optional<RowListing> listing;
};

void PrintRunSummary(const RunArguments& args, const RunOptions& options, const Program& program,
                     const RunReport& report, const RunOutputs& outputs, const ViewerPage& page) {
  std::printf("program %s: %d rows sent, %d display rows (%d in the carrier-bar zone)\n", args.program_path.c_str(),
              program.row_count, report.display_rows, report.bar_rows);
  // Warns when a simulated job that sent rows got no display rows back.
  if (report.display_rows == 0 && program.row_count > 0 && program.job.simulation) {
    std::printf("note: the library reported no simulation rows\n");
  }
  if (report.rows_before_end != report.display_rows) {
    std::printf("note: the simulation had %d display rows before the job end and %d after it\n",
                report.rows_before_end, report.display_rows);
  }
  std::printf("direction changes %d, memory blocks %d, collision reports %d\n", report.direction_changes,
              report.block_count, report.collisions_reported);
  if (outputs.picture) PrintPicture("picture", outputs.picture->report(), outputs.limits);
  if (options.jacquard_view >= 0) {
    if (outputs.jacquard_picture) PrintPicture("jacquard picture", outputs.jacquard_picture->report(), outputs.limits);
    std::printf("jacquard rows: %d\n", report.jacquard_rows);
  }
  if (outputs.listing && outputs.listing->listed()) std::printf("display rows: %s\n", outputs.listing->path().c_str());
  const std::string page_line = page.Written();
  if (!page_line.empty()) std::printf("%s\n", page_line.c_str());

  if (report.written_files.empty()) {
    std::printf("machine files: none written at %s\n", options.output_path.c_str());
  } else {
    std::printf("machine files:\n");
    for (const std::string& file : report.written_files) {
      std::error_code ec;
      // The error_code form does not throw; if the size cannot be read, the all-ones value it
      // returns is what gets printed.
      std::printf("  %s (%llu bytes)\n", file.c_str(),
                  static_cast<unsigned long long>(std::filesystem::file_size(file, ec)));
    }
  }
}

// The errors of the run and the exit status they call for; an incomplete machine file set
// outranks a failed picture.
int ReportErrors(const RunArguments& args, const RunOptions& options, const WidthCheck& width,
                 const RunReport& report, const std::vector<std::string>& errors) {
  // Any error gives kExitPicture. A program too wide for the image files or an incomplete machine
  // file set replaces that with kExitMachineFiles, listing the width fault, the library's failures
  // and the file problems beneath.
  int status = kExitOk;
  for (const std::string& error : errors) std::fprintf(stderr, "error: %s\n", error.c_str());
  if (!errors.empty()) status = kExitPicture;
  if (!width.fits || !report.MachineFilesComplete()) {
    std::fprintf(stderr, "error: the machine files at %s were not written whole\n", options.output_path.c_str());
    if (!width.fits) {
      std::fprintf(stderr, "  %s:%d: %s\n", args.program_path.c_str(), width.line, width.ToString().c_str());
    }
    for (const std::string& message : report.failures) {
      std::fprintf(stderr, "  the library reported: %s\n", message.c_str());
    }
    for (const FileProblem& problem : report.file_problems) {
      std::fprintf(stderr, "  %s: %s\n", problem.path.c_str(), problem.reason.c_str());
    }
    status = kExitMachineFiles;
  }
  return status;
}

}  // namespace

std::string StemOf(const std::string& path) {
  // Takes the file name without its last extension and upper-cases it byte by byte: 'dir/rib.kpf'
  // gives 'RIB', and a path with no file name gives 'PROGRAM'.
  std::string stem = std::filesystem::path(path).stem().string();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem.empty() ? "PROGRAM" : stem;
}

std::string JacquardPicturePath(const std::string& picture) {
  // The last dot anywhere in the path is cut: 'a.b/RIB.png' gives 'a.b/RIB-jacquard.png', and
  // 'pic' gives 'pic-jacquard.png'.
  const size_t dot = picture.rfind('.');
  return (dot == std::string::npos ? picture : picture.substr(0, dot)) + "-jacquard.png";
}

bool NeedlesInUse(const Program& program, int* first, int* last) {
  const int needles = program.job.needles;
  // low starts past the last column and high before the first, so high < low at the end means no
  // row selected a needle.
  int low = needles, high = -1;
  for (const Event& event : program.events) {
    const auto* row = std::get_if<Row>(&event);
    if (row == nullptr) continue;
    // Both beds count. A nonzero code selects its needle, and codes beyond the job's needle count
    // are ignored.
    for (const std::vector<uint8_t>* codes : {&row->front, &row->back}) {
      const int n = std::min(static_cast<int>(codes->size()), needles);
      for (int c = 0; c < n; ++c) {
        if ((*codes)[c] == 0) continue;
        low = std::min(low, c);
        high = std::max(high, c);
      }
    }
  }
  if (high < low) {
    *first = 0, *last = needles - 1;
    return false;
  }
  *first = std::max(0, low - kFitMargin);
  *last = std::min(needles - 1, high + kFitMargin);
  return true;
}

bool ChooseColumns(const std::string& needles, const Program& program, int needle_offset, int* first, int* last,
                   std::string* error) {
  const int columns = program.job.needles;
  const int margin = program.job.left_margin;
  if (needles.empty()) {
    // With no range asked for, the needles in use are shown; when there are none this is every
    // column, so the return value is not needed.
    NeedlesInUse(program, first, last);
    return true;
  }
  if (needles == "all") {
    *first = 0, *last = columns - 1;
    return true;
  }
  // "A-B", either number may be negative: "-4-10".
  long a = 0, b = 0;
  const char* p = needles.c_str();
  // Reads one number at p: an optional '-', then at least one digit, after which strtol moves p
  // past it. The value must lie strictly between -1000000 and 1000000.
  auto number = [&p](long* out) {
    const char* start = p;
    if (*p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    errno = 0;
    *out = std::strtol(start, &end, 10);
    p = end;
    return errno == 0 && *out > -1000000 && *out < 1000000;
  };
  // Column c is needle c - left_margin + needle_offset: with 40 columns, margin 4 and offset 0,
  // the needles run from -4 to 35.
  const int low_number = -margin + needle_offset, high_number = columns - 1 - margin + needle_offset;
  const std::string bed = "the program's needles are " + std::to_string(low_number) + " to " + std::to_string(high_number);
  // The && chain stops at the first failure, so the '-' is looked for only after A has parsed.
  // '-4-10' gives -4 then 10, and '-4--1' gives -4 then -1, while '5-' and '1-2x' fail.
  const bool range = number(&a) && *p++ == '-' && number(&b) && *p == 0;
  if (!range) {
    *error = "--needles takes A-B, two needle numbers (" + bed + "), or all, not '" + needles + "'";
    return false;
  }
  if (a > b) {
    *error = "--needles " + needles + ": " + std::to_string(a) + " comes after " + std::to_string(b);
    return false;
  }
  // A range is refused only when it shares no needle with the job. One that overlaps is clamped
  // below, so '30-50' gives columns 34 to 39.
  if (b < low_number || a > high_number) {
    *error = "--needles " + needles + ": " + bed;
    return false;
  }
  *first = static_cast<int>(std::max<long>(a, low_number) - needle_offset + margin);
  *last = static_cast<int>(std::min<long>(b, high_number) - needle_offset + margin);
  return true;
}

bool ParseRunArguments(int argc, char** argv, RunArguments* args, std::string* error) {
  std::string jacquard;
  std::vector<std::string> operands;
  OptionTable table;
  table.Text("--library", "LIB", &args->library)
      .Text("--output", "FILE.IDX or DIR/", &args->output)
      .Text("--params", "DIR", &args->params)
      .Text("--picture", "FILE.png", &args->picture)
      .Flag("--no-picture", &args->no_picture)
      .Flag("--full-size", &args->full_size)
      .Number("--rows-from", 1, 65535, &args->rows_from)
      .Number("--rows-to", 1, 65535, &args->rows_to)
      .Text("--rows", "FILE", &args->rows_path)
      .Text("--translations", "TABLE", &args->translations_path)
      .Choice("--lang", {"en", "de"}, &args->lang)
      .Number("--scale", 1, 8, &args->scale)
      .Choice("--jacquard", {"front", "back"}, &jacquard)
      .Text("--html", "FILE.html", &args->html_path)
      .Text("--needles", "A-B or all", &args->needles, false)
      .Flag("--quiet", &args->quiet)
      .Flag("--knitout", &args->knitout)
      .Operands({"PROGRAM"}, 1, &operands);
  // Parsing starts at argv[2], after the host and the command name.
  if (!table.Parse(argc, argv, 2, error)) return false;
  // Parse succeeds only with the required PROGRAM present, so operands[0] exists.
  args->program_path = operands[0];
  // front gives 0 and back gives 1; without --jacquard the view stays -1, which the rest of the
  // run reads as no jacquard output.
  if (!jacquard.empty()) args->jacquard_view = jacquard == "front" ? 0 : 1;
  if (args->no_picture && !args->picture.empty()) {
    *error = "--no-picture and --picture exclude each other";
    return false;
  }
  // 0 means the bound was not given, since both options accept only 1 and up.
  if (args->rows_from > 0 && args->rows_to > 0 && args->rows_from > args->rows_to) {
    *error = "--rows-from " + std::to_string(args->rows_from) + " comes after --rows-to " + std::to_string(args->rows_to);
    return false;
  }
  return true;
}

bool ChooseOutputPaths(const RunArguments& args, Program* program, std::string* index, std::string* picture,
                       std::string* error) {
  PathRoots roots;
  roots.params = args.params;
  roots.output = args.output;
  if (!ResolveProgramPaths(args.program_path, roots, StemOf(args.program_path) + ".IDX", &program->job, index, error)) {
    return false;
  }
  const std::string name = std::filesystem::path(*index).filename().string();
  const size_t dot = name.rfind('.');
  // The name must end in a dot and exactly three characters, so 'B.INDEX' is refused. This lets
  // the default picture swap the last four characters for '.png'.
  if (dot == std::string::npos || name.size() - dot != 4) {
    *error = *index + ": expected an output file name with a three-letter extension, such as RIB.IDX";
    return false;
  }
  // Cleared first so --no-picture leaves it empty. Otherwise --picture wins, else the index path
  // with .png: 'out/RIB.IDX' gives 'out/RIB.png'.
  picture->clear();
  if (!args.no_picture) *picture = !args.picture.empty() ? args.picture : index->substr(0, index->size() - 4) + ".png";
  return true;
}

int RunCommand(int argc, char** argv) {
  RunArguments args;
  std::string fault;
  if (!ParseRunArguments(argc, argv, &args, &fault)) return UsageFault("run", fault);
  RunOptions options;
  options.rows_from = args.rows_from;
  options.rows_to = args.rows_to;
  options.jacquard_view = args.jacquard_view;
  options.quiet = args.quiet;

  // Everything the run needs is read and checked before the library is touched.
  ProgramSource source;
  if (!LoadProgramSource(args.program_path, args.knitout, &source)) return kExitInput;
  Program& program = source.content.program;
  TranslationTable table;
  std::string picture_path;
  if (!LoadTranslations(args, &table, &options)) return kExitInput;
  if (!ChooseOutputPaths(args, &program, &options.output_path, &picture_path, &fault)) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    return kExitInput;
  }
  if (!MachineFileReadable(args.program_path, program)) return kExitInput;
  // A program that names itself keeps that name; otherwise the file stem is used.
  if (program.job.program_name.empty()) program.job.program_name = StemOf(args.program_path);
  const CheckSource check = CheckSourceOf(source);
  PictureLook look;
  if (!ChooseColumns(args.needles, program, check.needle_offset, &look.first_column, &look.last_column, &fault)) {
    return UsageFault("run", fault);
  }
  look.needle_offset = check.needle_offset;
  look.carrier_names = CarrierNames(source);

  // A used width past the image files' limit is known from the program alone: said at once.
  // The job still runs, for the picture and the library's own word; the exit says it failed.
  const WidthCheck width = CheckModelWidth(program);
  if (!width.fits) {
    std::fprintf(stderr, "%s:%d: %s; the image files cannot be written (the job runs on for its picture)\n",
                 args.program_path.c_str(), width.line, width.ToString().c_str());
    // Flushed at once so the message is out before the library is opened and run.
    std::fflush(stderr);
  }

  LoadedLibrary lib;
  if (!OpenLibrary(args.library, argv[0], &lib)) return kExitInput;

  // The outputs, each a sink of the rows it shows.
  RunOutputs outputs;
  // --full-size lets glyphs be drawn up to the picture's whole pixel limit.
  if (args.full_size) outputs.limits.max_glyph_pixels = outputs.limits.max_pixels;
  const SimView jacquard = args.jacquard_view == 0 ? SimView::kJacquardFront : SimView::kJacquardBack;
  // The jacquard picture is made only beside a main picture, so --no-picture drops it too.
  if (args.jacquard_view >= 0 && !picture_path.empty()) {
    outputs.jacquard_picture.emplace(JacquardPicturePath(picture_path), jacquard, outputs.limits, args.scale, look);
    options.sinks.push_back(&*outputs.jacquard_picture);
  }
  if (!picture_path.empty()) {
    outputs.picture.emplace(picture_path, SimView::kSimulation, outputs.limits, args.scale, look);
    options.sinks.push_back(&*outputs.picture);
  }
  if (!args.rows_path.empty()) {
    // The row listing adds the jacquard view only when one was asked for.
    outputs.listing.emplace(args.rows_path, args.jacquard_view >= 0 ? std::optional<SimView>(jacquard) : std::nullopt);
    options.sinks.push_back(&*outputs.listing);
  }
  ViewerPage page(args.html_path, source, check, lib.exports());
  PageLook page_look;
  // An explicit range opens the page at those columns, 'all' leaves page_look's defaults, and no
  // --needles opens it at the needles in use.
  if (!args.needles.empty() && args.needles != "all") {
    page_look.fit_first = look.first_column, page_look.fit_last = look.last_column;
  } else if (args.needles.empty()) {
    NeedlesInUse(program, &page_look.fit_first, &page_look.fit_last);
  }
  page.Begin(page_look, &options);

  RunReport report;
  RunJob(lib.exports(), program, options, &report);

  // The library's errors come first, then each sink's problem; a listing counts as failed only if
  // it began and was not written.
  std::vector<std::string> errors = report.errors;
  if (outputs.jacquard_picture && !outputs.jacquard_picture->report().problem.empty()) {
    errors.push_back("jacquard picture: " + outputs.jacquard_picture->report().problem);
  }
  if (outputs.picture && !outputs.picture->report().problem.empty()) {
    errors.push_back("picture: " + outputs.picture->report().problem);
  }
  if (outputs.listing && outputs.listing->begun() && !outputs.listing->listed()) {
    errors.push_back("cannot write the row list " + args.rows_path);
  }
  // Finish runs after the sinks' errors are gathered and receives the list to add to.
  page.Finish(width, report, &errors);

  PrintRunSummary(args, options, program, report, outputs, page);
  // The summary goes to stdout first; the errors and the exit status come after it.
  return ReportErrors(args, options, width, report, errors);
}

}  // namespace host
