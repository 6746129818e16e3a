/*
 * Implements the diff command. Each side is either loaded as a machine file set or run as a
 * program through the library into a scratch folder, and the set is then read back. Both sides go
 * to DiffFabrics, which prints the result. The library is opened at most once, and only when a
 * side is a program. Scratch folders live until the command returns and are then removed. Exit
 * codes are 0 when the fabrics are the same, 1 when they differ, and 2 for bad arguments or a side
 * that cannot be read or made whole.
 */
#include "fabric_diff_command.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <random>
#include <system_error>

#include "diff_command.h"
#include "fabric_diff.h"
#include "job_driver.h"
#include "library_loader.h"
#include "linked_core.h"
#include "program_paths.h"
#include "program_source.h"
#include "text_util.h"

namespace host {
namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: corvalin_host diff A B [--library LIB] [--params DIR]\n"
               "       corvalin_host diff --files A.IDX B.IDX\n"
               "A and B: each a knitout program, a knitting program file or a machine file set (its index file)\n");
  // 2 is the same exit code as a side that cannot be read.
  return 2;
}

// A folder of its own for the set a program makes, removed when the comparison is done.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code ec;
    // If no temporary folder is found, the folder is made under the current folder instead.
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device random;
    // Up to 16 random names are tried; if all fail, path_ stays empty and the caller reports it.
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
      const std::filesystem::path p = (ec ? std::filesystem::path(".") : base) /
                                      ("corvalin-diff-" + std::to_string(random()) + std::to_string(attempt));
      std::error_code made;
      // create_directory is false for a name that already exists, so a folder that already exists
      // is never taken over.
      if (std::filesystem::create_directory(p, made) && !made) path_ = p.string();
    }
  }
  ~ScratchFolder() {
    std::error_code ec;
    // Removal errors go into ec and are ignored, so the destructor never throws.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Copies are deleted because two owners would both remove the same folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct DiffArguments {
  std::string paths[2];
  std::string library;
  std::string params;
};

}  // namespace

// The index file of a set starts with the little-endian tagged-file header.
bool IsFileSet(const std::string& path) {
  const auto head = ReadFileBytes(path, 4);
  // A file shorter than 4 bytes, or one that cannot be read, is not a set.
  return head && head->size() == 4 && (*head)[0] == 'I' && (*head)[1] == 'I' && (*head)[2] == 42 && (*head)[3] == 0;
}

bool ReadFabric(const std::string& path, const std::string& params, const Exports* exports, const std::string& scratch,
                FabricSide* side) {
  side->path = path;
  if (IsFileSet(path)) {
    side->what = "machine file set";
    const bool read = LoadFileSet(path, &side->set);
    for (const std::string& p : side->set.problems) std::fprintf(stderr, "%s\n", p.c_str());
    // A set with any reported problem counts as unreadable even when loading returned true.
    return read && side->set.problems.empty();
  }
  ProgramSource source;
  ParseError fault;
  if (!LoadProgramSource(path, false, &source, &fault)) {
    std::fprintf(stderr, "%s\n", fault.file.empty() ? fault.message.c_str() : fault.ToString().c_str());
    return false;
  }
  side->what = source.knitout ? "knitout program" : "knitting program file";
  Program program = source.content.program;
  // The carriers of one pass in slot order: the order a pass names them in makes no other
  // fabric, while the carrier plane shows the first stroke where two run over a needle.
  for (Event& event : program.events) {
    Row* row = std::get_if<Row>(&event);
    if (row == nullptr) continue;
    // stable_sort keeps strokes of the same slot, and every action that is not a stroke, in their
    // written order.
    std::stable_sort(row->actions.begin(), row->actions.end(), [](const RowAction& x, const RowAction& y) {
      const auto* sx = std::get_if<CarrierStroke>(&x);
      const auto* sy = std::get_if<CarrierStroke>(&y);
      return sx != nullptr && sy != nullptr && sx->slot < sy->slot;
    });
  }
  // The model image is always switched on, since the comparison reads the rows from the image
  // planes.
  program.job.model_image = true;
  PathRoots roots;
  roots.params = params;
  roots.output = scratch + "/";
  RunOptions options;
  std::string error;
  if (!ResolveProgramPaths(path, roots, "FABRIC.IDX", &program.job, &options.output_path, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  // Whatever path the program names, its set is written as FABRIC.IDX in the scratch folder, which
  // is removed afterwards.
  options.output_path = (std::filesystem::path(scratch) / "FABRIC.IDX").string();
  // The parameter set changes no stitch: without one that can be read the rows are the same.
  if (!program.job.machine_file.empty() && !std::filesystem::is_regular_file(program.job.machine_file)) {
    program.job.machine_file.clear();
  }
  // A program without a name gets FABRIC.
  if (program.job.program_name.empty()) program.job.program_name = "FABRIC";
  options.quiet = true;
  options.log_tests = false;
  RunReport report;
  RunJob(*exports, program, options, &report);
  // Both conditions must hold: the files must be complete and the job must have been expected to
  // write them.
  if (!report.MachineFilesComplete() || !report.files_expected) {
    std::fprintf(stderr, "%s: the program gives no whole machine file set\n", path.c_str());
    for (const std::string& message : report.failures) std::fprintf(stderr, "  the library reported: %s\n", message.c_str());
    for (const FileProblem& problem : report.file_problems) {
      std::fprintf(stderr, "  %s: %s\n", problem.path.c_str(), problem.reason.c_str());
    }
    return false;
  }
  const bool read = LoadFileSet(options.output_path, &side->set);
  for (const std::string& p : side->set.problems) std::fprintf(stderr, "%s\n", p.c_str());
  if (!read || !side->set.problems.empty()) return false;
  // The index path is set to the program's own path, so output names the program and not the
  // scratch file.
  side->set.index_path = path;
  // Knitout row sources are passed only for knitout input, so rows can be traced back to the
  // program's lines.
  MapProgramLines(source.content.program, source.knitout ? &source.content.rows : nullptr, side);
  return true;
}

int FabricDiffCommand(int argc, char** argv, const std::string& default_library) {
  // With --files, the word is dropped from the arguments and the rest go to the older file-by-file
  // comparison.
  if (argc >= 2 + 1 && std::string(argv[2]) == "--files") {
    // The sets' files as they are: the older comparison by planes and lines of text.
    std::vector<char*> rest = {argv[0], argv[1]};
    for (int i = 3; i < argc; ++i) rest.push_back(argv[i]);
    return DiffCommand(static_cast<int>(rest.size()), rest.data());
  }
  DiffArguments args;
  int count = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option with no value after it falls through to Usage, and so does a third path or an
    // unknown option.
    if (a == "--library" && i + 1 < argc) {
      args.library = argv[++i];
    } else if (a == "--params" && i + 1 < argc) {
      args.params = argv[++i];
    } else if (!a.empty() && a[0] != '-' && count < 2) {
      args.paths[count++] = a;
    } else {
      return Usage();
    }
  }
  if (count != 2) return Usage();
  try {
    FabricSide sides[2];
    LoadedLibrary library;
    bool opened = false;
    // Every scratch folder is kept until return, so each side's set stays on disk until the
    // comparison ends.
    std::vector<std::unique_ptr<ScratchFolder>> scratch;
    for (int s = 0; s < 2; ++s) {
      const Exports* exports = nullptr;
      if (!IsFileSet(args.paths[s])) {
        if (!opened) {
          std::string error;
          // Without --library, the built-in core is used if there is one; otherwise the default
          // library is loaded.
          if (args.library.empty() && LinkedCore() != nullptr) {
            library.UseLinked(*LinkedCore());
          } else if (!library.Load(args.library.empty() ? default_library : args.library, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
          }
          opened = true;
        }
        exports = &library.exports();
        scratch.push_back(std::make_unique<ScratchFolder>());
        if (scratch.back()->path().empty()) {
          std::fprintf(stderr, "no folder for the machine files of %s can be made\n", args.paths[s].c_str());
          return 2;
        }
      }
      // A set side gets a null exports pointer and an empty scratch path, since ReadFabric runs no
      // job for it.
      if (!ReadFabric(args.paths[s], args.params, exports, exports ? scratch.back()->path() : std::string(), &sides[s])) {
        std::fprintf(stderr, "%s cannot be compared whole\n", args.paths[s].c_str());
        return 2;
      }
    }
    const FabricDiffResult result = DiffFabrics(sides[0], sides[1]);
    for (int s = 0; s < 2; ++s) {
      std::printf("%s: %s (%s, %u machine rows, %u needles in use)\n", s == 0 ? "A" : "B", args.paths[s].c_str(),
                  sides[s].what.c_str(), sides[s].set.Rows(), sides[s].set.Needles());
    }
    // Result lines are converted from Cp1252 to UTF-8 for printing.
    for (const std::string& line : result.lines) std::printf("%s\n", Cp1252ToUtf8(line).c_str());
    std::printf("%s\n", result.equal ? "the fabrics are the same" : "the fabrics differ");
    return result.equal ? 0 : 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "out of memory: the fabrics cannot be compared whole\n");
    return 2;
  }
}

}  // namespace host
