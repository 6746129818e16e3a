// Stand-in host: loads the library as the design program does and drives one job from a
// knitting program file, or reads a written file set back.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check_command.h"
#include "file_set.h"
#include "job_driver.h"
#include "library_loader.h"
#include "program_file.h"
#include "program_source.h"
#include "text_util.h"
#include "translation_table.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  corvalin_host run PROGRAM.kpf|PROGRAM.k [--knitout] [--library LIB] [--output FILE.IDX]\n"
               "                    [--picture FILE.png] [--jacquard front|back] [--translations TABLE]\n"
               "                    [--rows FILE] [--quiet]\n"
               "  corvalin_host check PROGRAM [--knitout] [--library LIB] [--pairs on|off] [--distance N]\n"
               "                    [--tolerance N]\n"
               "  corvalin_host convert PROGRAM [--knitout] -o PROGRAM.kpf\n"
               "  corvalin_host inspect INDEXFILE [--pictures DIR]\n"
               "  corvalin_host --version LIB\n");
  return 2;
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

std::string StemOf(const std::string& path) {
  std::string stem = std::filesystem::path(path).stem().string();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return stem.empty() ? "PROGRAM" : stem;
}

int Run(int argc, char** argv) {
  std::string program_path, library, output, picture, translations_path, rows_path;
  host::RunOptions options;
  bool knitout = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (a == "--library") {
      if (!value(&library)) return Usage();
    } else if (a == "--output") {
      if (!value(&output)) return Usage();
    } else if (a == "--picture") {
      if (!value(&picture)) return Usage();
    } else if (a == "--rows") {
      if (!value(&rows_path)) return Usage();
    } else if (a == "--translations") {
      if (!value(&translations_path)) return Usage();
    } else if (a == "--jacquard") {
      std::string view;
      if (!value(&view) || (view != "front" && view != "back")) return Usage();
      options.jacquard_view = view == "front" ? 0 : 1;
    } else if (a == "--quiet") {
      options.quiet = true;
    } else if (a == "--knitout") {
      knitout = true;
    } else if (program_path.empty() && a[0] != '-') {
      program_path = a;
    } else {
      return Usage();
    }
  }
  if (program_path.empty()) return Usage();

  // Everything the run needs is read and checked before the library is touched.
  host::ProgramSource source;
  if (!host::LoadProgramSource(program_path, knitout, &source)) return 1;
  host::Program& program = source.content.program;
  host::TranslationTable table;
  if (!translations_path.empty()) {
    const auto text = host::ReadFileBytes(translations_path);
    if (!text) {
      std::fprintf(stderr, "%s: cannot read the file\n", translations_path.c_str());
      return 1;
    }
    auto parsed = host::ParseTranslationTable(*text, translations_path);
    if (const auto* e = std::get_if<host::ParseError>(&parsed)) {
      std::fprintf(stderr, "%s\n", e->ToString().c_str());
      return 1;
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
      return 1;
    }
  }
  options.picture_path =
      !picture.empty() ? picture : options.output_path.substr(0, options.output_path.size() - 4) + ".png";
  if (program.job.program_name.empty()) program.job.program_name = StemOf(program_path);

  host::LoadedLibrary lib;
  std::string error;
  if (!lib.Load(library.empty() ? DefaultLibrary(argv[0]) : library, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  host::RunReport report;
  bool ok = host::RunJob(lib.exports(), program, options, &report, &error);
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());

  const host::SimPicture& p = report.picture;
  int bar_rows = 0;
  for (const auto& r : p.rows) bar_rows += r.bar_row ? 1 : 0;
  std::printf("program %s: %d rows sent, %lu display rows (%d in the carrier-bar zone)\n", program_path.c_str(),
              program.row_count, static_cast<unsigned long>(p.rows.size()), bar_rows);
  if (p.rows.empty() && program.row_count > 0 && program.job.simulation) {
    std::printf("note: the library reported no simulation rows\n");
  }
  std::printf("direction changes %d, memory blocks %d, collision reports %d\n", report.direction_changes,
              report.block_count, report.collisions_reported);
  if (ok) {
    std::printf("picture: %s (%dx%d)\n", options.picture_path.c_str(), report.picture_width, report.picture_height);
    if (!report.jacquard_path.empty()) {
      std::printf("jacquard picture: %s (%lu jacquard rows)\n", report.jacquard_path.c_str(),
                  static_cast<unsigned long>(report.jacquard.rows.size()));
    }
  }
  if (ok && !rows_path.empty()) {
    std::string text = host::ListRows(p);
    if (!report.jacquard.rows.empty()) text += host::ListRows(report.jacquard);
    if (host::WriteFileReplacing(rows_path, text)) {
      std::printf("display rows: %s\n", rows_path.c_str());
    } else {
      std::fprintf(stderr, "cannot write the row list %s\n", rows_path.c_str());
      ok = false;
    }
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
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "--version") {
    if (argc != 3) return Usage();
    host::LoadedLibrary library;
    std::string error;
    if (!library.Load(argv[2], &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    uint16_t version = 0;
    library.exports().P_DllVersNummer(&version);
    std::printf("%s: version %u, 25 exports resolved\n", argv[2], version);
    return 0;
  }
  if (command == "check") return host::CheckCommand(argc, argv, DefaultLibrary(argv[0]));
  if (command == "convert") return host::ConvertCommand(argc, argv);
  if (command == "run") return Run(argc, argv);
  if (command == "inspect") {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--pictures") == 0)) return Usage();
    return host::InspectFileSet(argv[2], argc == 5 ? argv[4] : "") ? 0 : 1;
  }
  return Usage();
}
