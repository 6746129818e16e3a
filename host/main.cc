// Stand-in host: loads the library as the design program does and drives one job from a
// knitting program file, or reads a written file set back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check_command.h"
#include "diff_command.h"
#include "file_set.h"
#include "html_view.h"
#include "inspect.h"
#include "job_driver.h"
#include "library_loader.h"
#include "linked_core.h"
#include "program_check.h"
#include "program_file.h"
#include "program_source.h"
#include "run_checks.h"
#include "text_util.h"
#include "translation_table.h"

namespace {

// Exit codes of the run command.
constexpr int kExitOk = 0;
constexpr int kExitInput = 1;         // the program, a table or the library cannot be used
constexpr int kExitUsage = 2;
constexpr int kExitMachineFiles = 3;  // the machine file set was not written whole
constexpr int kExitPicture = 4;       // the picture or the row list was not written

int Usage(FILE* to = stderr) {
  const host::PictureLimits limits;
  std::fprintf(to,
               "usage:\n"
               "  corvalin_host run PROGRAM.kpf|PROGRAM.k [--knitout] [--library LIB] [--output FILE.IDX]\n"
               "                    [--picture FILE.png] [--no-picture] [--full-size] [--rows-from N]\n"
               "                    [--rows-to N] [--rows FILE] [--jacquard front|back]\n"
               "                    [--scale N] [--lang en|de] [--translations TABLE] [--html FILE.html]\n"
               "                    [--quiet]\n"
               "  corvalin_host check PROGRAM [--knitout] [--library LIB] [--pairs on|off] [--distance N]\n"
               "                    [--tolerance N]\n"
               "  corvalin_host convert PROGRAM [--knitout] -o PROGRAM.kpf\n"
               "  corvalin_host inspect INDEXFILE [--raw] [--pictures DIR]\n"
               "  corvalin_host diff A.IDX B.IDX\n"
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
               "exit status: 0 done; 1 unusable input; 2 usage; 3 the machine files were not written\n"
               "whole (the files and the reasons are named); 4 the picture or the row list failed.\n"
               "inspect prints a file set row by row (--raw: its bytes); diff exits 0 when two sets\n"
               "are equal, 1 when they differ, 2 when one cannot be read whole.\n",
               static_cast<long long>(limits.max_glyph_pixels), static_cast<long long>(limits.max_side),
               static_cast<long long>(limits.max_pixels));
  return to == stderr ? kExitUsage : kExitOk;
}

std::string DefaultLibrary(const char* argv0) {
#if defined(_WIN32)
  (void)argv0;
  return "Corvalin.dll";  // the loader looks beside the executable first
#else
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(argv0).parent_path();
  std::error_code ec;
  for (const fs::path& p : {dir / "libCorvalin.so", dir / ".." / "libCorvalin.so"}) {
    if (fs::exists(p, ec)) return p.string();
  }
  return (dir / "libCorvalin.so").string();
#endif
}

// The library named on the command line; else the core linked into this host, if it has one;
// else the library beside the host.
bool OpenLibrary(const std::string& named, const char* argv0, host::LoadedLibrary* lib) {
  const host::Exports* core = host::LinkedCore();
  if (named.empty() && core != nullptr) {
    lib->UseLinked(*core);
    return true;
  }
  std::string error;
  if (!lib->Load(named.empty() ? DefaultLibrary(argv0) : named, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

bool ParseRowNumber(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < 1 || v > 65535) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string StemOf(const std::string& path) {
  std::string stem = std::filesystem::path(path).stem().string();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem.empty() ? "PROGRAM" : stem;
}

void PrintPicture(const char* what, const host::PictureReport& p, const host::PictureLimits& limits) {
  if (!p.written) return;
  const host::PictureFrame& f = p.frame;
  std::printf("%s: %s (%lldx%lld)", what, p.path.c_str(), static_cast<long long>(f.width) * p.scale,
              static_cast<long long>(f.height) * p.scale);
  if (f.last_row < p.wanted_last) {
    std::printf(", display rows %d to %d of %d to %d, at 1 pixel per cell: a picture may have %lld pixels a side"
                " and %lld in all; choose other rows with --rows-from and --rows-to",
                f.first_row, f.last_row, p.wanted_first, p.wanted_last, static_cast<long long>(limits.max_side),
                static_cast<long long>(limits.max_pixels));
  } else if (f.Compact()) {
    using L = host::PictureLayout;
    const long long rows = f.last_row - f.first_row + 1;
    const long long width = std::max<long long>(L::kMinWidth, L::kLeft + 10LL * f.needles + L::kRight);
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
  ViewFindings(const host::CheckSource& check, const host::Exports& x) : check_(check), x_(x) {}

  void RowSeen(const host::Row& row) {
    for (const host::RowAction& a : row.actions) {
      if (const auto* c = std::get_if<host::CarrierStroke>(&a); c != nullptr && c->slot != host::kChooseSlot) {
        slots_.insert(c->slot);
      }
    }
  }

  void CollisionSeen(int row_number, const host::Row& row, const char* text) {
    if (text[0] == 0) return;
    RowSeen(row);
    std::vector<host::CollisionRecord> records;
    if (!host::ParseCollisionReport(text, &records)) {
      host::Finding f;
      f.kind = host::FindingKind::kFacingNeedles;
      f.line = row.line;
      f.row = row_number;
      f.what = "unreadable collision report: " + host::Cp1252ToUtf8(text);
      Add(f, -1, "collision");
      return;
    }
    // Letters are given per rail; the slots that have run name them.
    auto slot_of = [&](int rail, char letter) {
      for (uint8_t s : slots_) {
        T_GetSimFfInfoBlock b{};
        b.size = sizeof(b);
        b.slot = s;
        x_.P_DllGetSimFfInfo(&b);
        if (b.rail == rail && b.letter == letter) return static_cast<int>(s);
      }
      return 0;
    };
    std::vector<host::Finding> found;
    host::CollisionFindings(check_, static_cast<size_t>(row_number - 1), row, records, slot_of, &found);
    const int margin = check_.program->job.left_margin;
    for (size_t i = 0; i < found.size() && i < records.size(); ++i) {
      const host::CollisionRecord& r = records[i];
      Add(found[i], (r.type == 1 ? r.needle : r.position) + margin, "collision");
    }
  }

  // The whole list, each finding with the display row it shows.
  std::vector<host::ViewFinding> Finish(const host::RunReport& report, const host::WidthCheck& width) {
    for (const host::Finding& f : host::HostFindings(check_)) Add(f, -1, "warning");
    if (!width.fits) {
      host::Finding f;
      f.line = width.line;
      f.row = width.row;
      f.what = width.ToString();
      Add(f, width.column, "warning");
    }
    for (const std::string& m : report.failures) {
      host::Finding f;
      f.what = "the library reported: " + m;
      Add(f, -1, "warning");
    }
    for (host::ViewFinding& v : list_) {
      const size_t i = static_cast<size_t>(v.row) - 1;
      if (v.row < 1 || i >= report.knitting_rows.size() || report.knitting_rows[i] == 0) continue;
      v.display_row = 2 * report.knitting_rows[i] - (v.bed == "back" ? 0 : 1);
    }
    return list_;
  }

 private:
  void Add(const host::Finding& f, int column, const char* kind) {
    host::ViewFinding v;
    v.kind = kind;
    v.line = f.line;
    v.row = f.row;
    v.column = column;
    v.needle = f.needle;
    v.bed = f.bed;
    v.carrier = f.carrier;
    v.what = f.what;
    list_.push_back(std::move(v));
  }

  const host::CheckSource& check_;
  const host::Exports& x_;
  std::set<uint8_t> slots_;
  std::vector<host::ViewFinding> list_;
};

int Run(int argc, char** argv) {
  std::string program_path, library, output, picture, translations_path, rows_path, html_path, lang = "en";
  bool no_picture = false;
  host::RunOptions options;
  bool knitout = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    auto row_number = [&](int* out) { return i + 1 < argc && ParseRowNumber(argv[++i], out); };
    if (a == "--library") {
      if (!value(&library)) return Usage();
    } else if (a == "--output") {
      if (!value(&output)) return Usage();
    } else if (a == "--picture") {
      if (!value(&picture)) return Usage();
    } else if (a == "--no-picture") {
      no_picture = true;
    } else if (a == "--full-size") {
      options.limits.max_glyph_pixels = options.limits.max_pixels;
    } else if (a == "--rows-from") {
      if (!row_number(&options.rows_from)) return Usage();
    } else if (a == "--rows-to") {
      if (!row_number(&options.rows_to)) return Usage();
    } else if (a == "--rows") {
      if (!value(&rows_path)) return Usage();
    } else if (a == "--translations") {
      if (!value(&translations_path)) return Usage();
    } else if (a == "--lang") {
      if (!value(&lang) || (lang != "en" && lang != "de")) return Usage();
    } else if (a == "--scale") {
      if (i + 1 >= argc || !ParseRowNumber(argv[++i], &options.scale) || options.scale > 8) return Usage();
    } else if (a == "--jacquard") {
      std::string view;
      if (!value(&view) || (view != "front" && view != "back")) return Usage();
      options.jacquard_view = view == "front" ? 0 : 1;
    } else if (a == "--html") {
      if (!value(&html_path)) return Usage();
    } else if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--knitout") {
      knitout = true;
    } else if (program_path.empty() && !a.empty() && a[0] != '-') {
      program_path = a;
    } else {
      return Usage();
    }
  }
  if (program_path.empty() || (no_picture && !picture.empty())) return Usage();
  if (options.rows_from > 0 && options.rows_to > 0 && options.rows_from > options.rows_to) {
    std::fprintf(stderr, "--rows-from %d comes after --rows-to %d\n", options.rows_from, options.rows_to);
    return kExitUsage;
  }

  // Everything the run needs is read and checked before the library is touched.
  host::ProgramSource source;
  if (!host::LoadProgramSource(program_path, knitout, &source)) return kExitInput;
  host::Program& program = source.content.program;
  host::TranslationTable table;
  if (!translations_path.empty() || lang == "en") {
    // The English table is built in; a table of the user's own replaces it.
    const auto text = translations_path.empty() ? std::optional<std::string>(host::kEnglishTable)
                                                : host::ReadFileBytes(translations_path);
    if (!text) {
      std::fprintf(stderr, "%s: cannot read the file\n", translations_path.c_str());
      return kExitInput;
    }
    auto parsed = host::ParseTranslationTable(*text, translations_path.empty() ? "english.txt" : translations_path);
    if (const auto* e = std::get_if<host::ParseError>(&parsed)) {
      std::fprintf(stderr, "%s\n", e->ToString().c_str());
      return kExitInput;
    }
    table = std::move(std::get<host::TranslationTable>(parsed));
    options.translations = &table;
  }
  options.output_path = !output.empty() ? output
                        : !program.job.output.empty() ? program.job.output
                                                       : "out/" + StemOf(program_path) + ".IDX";
  {
    const std::string name = std::filesystem::path(options.output_path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) {
      std::fprintf(stderr, "%s: expected an output file name with a three-letter extension, such as RIB.IDX\n",
                   options.output_path.c_str());
      return kExitInput;
    }
  }
  if (!no_picture) {
    options.picture_path =
        !picture.empty() ? picture : options.output_path.substr(0, options.output_path.size() - 4) + ".png";
  }
  options.rows_path = rows_path;
  if (!program.job.machine_file.empty() && !std::filesystem::is_regular_file(program.job.machine_file)) {
    // The library would take a missing parameter file as empty and write no program files.
    std::fprintf(stderr, "%s: the machine parameter file %s cannot be read\n", program_path.c_str(),
                 program.job.machine_file.c_str());
    return kExitInput;
  }
  if (program.job.program_name.empty()) program.job.program_name = StemOf(program_path);

  // A used width past the image files' limit is known from the program alone: said at once.
  // The job still runs, for the picture and the library's own word; the exit says it failed.
  const host::WidthCheck width = host::CheckModelWidth(program);
  if (!width.fits) {
    std::fprintf(stderr, "%s:%d: %s; the image files cannot be written (the job runs on for its picture)\n",
                 program_path.c_str(), width.line, width.ToString().c_str());
    std::fflush(stderr);
  }

  host::LoadedLibrary lib;
  if (!OpenLibrary(library, argv[0], &lib)) return kExitInput;
  host::RunReport report;
  const host::CheckSource check = host::CheckSourceOf(source);
  ViewFindings findings(check, lib.exports());
  host::ReplacingFile html_file(html_path);
  host::HtmlViewWriter html(&html_file);
  std::string html_error;
  if (!html_path.empty()) {
    host::ViewHead head;
    head.title = std::filesystem::path(program_path).filename().string();
    head.needles = program.job.needles;
    head.left_margin = program.job.left_margin;
    if (html_file.Open() && html.Begin(head)) {
      options.view = &html;
      options.after_row = [&](int, const host::Row& row) { findings.RowSeen(row); };
      options.collision_seen = [&](int n, const host::Row& row, const char* text) { findings.CollisionSeen(n, row, text); };
    } else {
      html_error = "cannot create the viewer page " + html_path;
    }
  }
  host::RunJob(lib.exports(), program, options, &report);
  if (options.view != nullptr && report.view_written &&
      (!html.Finish(findings.Finish(report, width), report.carriers) || !html_file.Commit())) {
    html_error = "cannot write the viewer page " + html_path;
  }
  if (!html_error.empty()) report.errors.push_back(html_error);

  std::printf("program %s: %d rows sent, %d display rows (%d in the carrier-bar zone)\n", program_path.c_str(),
              program.row_count, report.display_rows, report.bar_rows);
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
  if (report.rows_listed) std::printf("display rows: %s\n", rows_path.c_str());
  if (options.view != nullptr && report.view_written && html_error.empty()) {
    std::printf("viewer page: %s (row data %llu bytes, packed %llu)\n", html_path.c_str(),
                static_cast<unsigned long long>(html.raw_bytes()), static_cast<unsigned long long>(html.packed_bytes()));
  }

  if (report.written_files.empty()) {
    std::printf("machine files: none written at %s\n", options.output_path.c_str());
  } else {
    std::printf("machine files:\n");
    for (const std::string& f : report.written_files) {
      std::error_code ec;
      std::printf("  %s (%llu bytes)\n", f.c_str(), static_cast<unsigned long long>(std::filesystem::file_size(f, ec)));
    }
  }
  int status = kExitOk;
  for (const std::string& e : report.errors) std::fprintf(stderr, "error: %s\n", e.c_str());
  if (!report.errors.empty()) status = kExitPicture;
  if (!width.fits || !report.MachineFilesComplete()) {
    std::fprintf(stderr, "error: the machine files at %s were not written whole\n", options.output_path.c_str());
    if (!width.fits) std::fprintf(stderr, "  %s:%d: %s\n", program_path.c_str(), width.line, width.ToString().c_str());
    for (const std::string& m : report.failures) std::fprintf(stderr, "  the library reported: %s\n", m.c_str());
    for (const host::FileProblem& p : report.file_problems) {
      std::fprintf(stderr, "  %s: %s\n", p.path.c_str(), p.reason.c_str());
    }
    status = kExitMachineFiles;
  }
  return status;
}

int Check(int argc, char** argv) {
  return host::CheckCommand(argc, argv, host::LinkedCore() != nullptr ? std::string() : DefaultLibrary(argv[0]));
}

int Convert(int argc, char** argv) { return host::ConvertCommand(argc, argv); }

int Inspect(int argc, char** argv) { return host::InspectCommand(argc, argv); }

int Diff(int argc, char** argv) { return host::DiffCommand(argc, argv); }

int Version(int argc, char** argv) {
  if (argc > 3 || (argc == 2 && host::LinkedCore() == nullptr)) return Usage();
  host::LoadedLibrary library;
  if (!OpenLibrary(argc == 3 ? argv[2] : "", argv[0], &library)) return kExitInput;
  uint16_t version = 0;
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
  const char* name;
  int (*run)(int argc, char** argv);
} kCommands[] = {{"run", Run},         {"check", Check},     {"convert", Convert},
                   {"inspect", Inspect}, {"diff", Diff},         {"--version", Version}};

}  // namespace

int main(int argc, char** argv) {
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
  return Usage();
}
