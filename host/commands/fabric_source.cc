/*
 * Produces one side of a fabric comparison. A file that begins like an index file is loaded as a
 * set directly. Anything else is parsed as a program, its carrier strokes ordered by slot, run
 * through the library's job into a scratch folder, and the resulting set loaded back with its
 * machine rows tied to the program's lines. ScratchFolder gives a program side a folder of its own
 * and deletes it with everything in it when destroyed. Every failure prints its reason to stderr
 * before ReadFabric returns false.
 */
#include "commands/fabric_source.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "base/text_util.h"
#include "convert/fabric_lines.h"
#include "driver/job_driver.h"
#include "formats/program_paths.h"
#include "formats/program_source.h"

namespace host {

ScratchFolder::ScratchFolder() {
  std::error_code ec;
  // If the system has no temporary folder, ec is set and the folder is made under the current
  // directory instead.
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  std::random_device random;
  // Up to 16 random names are tried; create_directory yields false for a name that already exists,
  // so a clash just moves on, and after 16 misses path_ stays empty for the caller to check.
  for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
    const std::filesystem::path p = (ec ? std::filesystem::path(".") : base) /
                                    ("corvalin-diff-" + std::to_string(random()) + "-" + std::to_string(attempt));
    std::error_code made;
    if (std::filesystem::create_directory(p, made) && !made) path_ = p.string();
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool IsFileSet(const std::string& path) {
  // At most four bytes are read; an unreadable or shorter file is not a set, so it is handled as a
  // program.
  const auto head = ReadFileBytes(path, 4);
  return head && head->size() == 4 && (*head)[0] == 'I' && (*head)[1] == 'I' && (*head)[2] == 42 && (*head)[3] == 0;
}

bool ReadFabric(const std::string& path, const std::string& params, const Exports* exports, const std::string& scratch,
                FabricSide* side) {
  side->path = path;
  if (IsFileSet(path)) {
    side->what = "machine file set";
    const bool read = LoadFileSet(path, &side->set);
    for (const std::string& p : side->set.problems) std::fprintf(stderr, "%s\n", p.c_str());
    // A set that loads but reports problems still counts as not whole.
    return read && side->set.problems.empty();
  }
  ProgramSource source;
  ParseError fault;
  if (!LoadProgramSource(path, false, &source, &fault)) {
    std::fprintf(stderr, "%s\n", fault.file.empty() ? fault.message.c_str() : fault.ToString().c_str());
    return false;
  }
  side->what = source.knitout ? "knitout program" : "knitting program file";
  // A copy, so the sorting below leaves source.content.program in its written order for the line
  // mapping at the end.
  Program program = source.content.program;
  // The carriers of one pass in slot order: the order a pass names them in makes no other
  // fabric, while the carrier plane shows the first stroke where two run over a needle.
  for (Event& event : program.events) {
    Row* row = std::get_if<Row>(&event);
    if (row == nullptr) continue;
    std::stable_sort(row->actions.begin(), row->actions.end(), [](const RowAction& x, const RowAction& y) {
      const auto* sx = std::get_if<CarrierStroke>(&x);
      const auto* sy = std::get_if<CarrierStroke>(&y);
      return sx != nullptr && sy != nullptr && sx->slot < sy->slot;
    });
  }
  program.job.model_image = true;
  PathRoots roots;
  roots.params = params;
  roots.output = scratch + "/";
  RunOptions options;
  std::string error;
  // The resolved output path is overwritten just below, so the set always lands at
  // scratch/FABRIC.IDX whatever output the program names.
  if (!ResolveProgramPaths(path, roots, "FABRIC.IDX", &program.job, &options.output_path, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  options.output_path = (std::filesystem::path(scratch) / "FABRIC.IDX").string();
  // The parameter set changes no stitch: without one that can be read the rows are the same.
  if (!program.job.machine_file.empty() && !std::filesystem::is_regular_file(program.job.machine_file)) {
    program.job.machine_file.clear();
  }
  if (program.job.program_name.empty()) program.job.program_name = "FABRIC";
  options.quiet = true;
  options.log_tests = false;
  RunReport report;
  RunJob(*exports, program, options, &report);
  // A run that expects no files at all is refused as well as one whose files are incomplete.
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
  // The set is labelled with the program's path, not with the scratch index it was read from.
  side->set.index_path = path;
  // Only knitout sources pass their rows, which give the original knitout lines.
  MapProgramLines(source.content.program, source.knitout ? &source.content.rows : nullptr, side);
  return true;
}

}  // namespace host
