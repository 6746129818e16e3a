// `corvalin_host to-knitout SET.IDX -o PROGRAM.k [--machine-file PATH] [--machine NAME]`: a
// written set back into knitout (docs/to-knitout.md). Exit 0 written; 1 the set cannot be read
// whole (nothing is written) or the file cannot be written; 2 wrong arguments.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "commands/help.h"
#include "commands/options.h"
#include "convert/to_knitout.h"
#include "readback/inspect.h"

namespace host {

int ToKnitoutCommand(int argc, char** argv) {
  std::string out;
  ToKnitoutOptions options;
  std::vector<std::string> operands;
  OptionTable table;
  table.Text("-o", "PROGRAM.k", &out, false)
      .Text("--output", "PROGRAM.k", &out, false)
      .Text("--machine-file", "PATH", &options.machine_file, false)
      .Text("--machine", "NAME", &options.machine, false)
      .Operands({"SET.IDX"}, 1, &operands);
  std::string fault;
  // Parsing starts at argv[2], past the program and command words.
  if (!table.Parse(argc, argv, 2, &fault)) return UsageFault("to-knitout", fault);
  if (out.empty()) return UsageFault("to-knitout", "no -o PROGRAM.k given");
  const std::string& in = operands[0];
  FileSet set;
  const bool read = LoadFileSet(in, &set);
  // Problems are printed even when loading failed outright.
  for (const std::string& p : set.problems) std::fprintf(stderr, "%s\n", p.c_str());
  // Any problem refuses the set even when LoadFileSet returned true, so a partial set is never
  // converted.
  if (!read || !set.problems.empty()) {
    std::fprintf(stderr, "%s: the set cannot be read whole; nothing written\n", in.c_str());
    return kExitInput;
  }
  ToKnitoutResult result;
  std::string error;
  // Conversion finishes before anything is written, so a failure leaves an existing output file as
  // it was.
  if (!SetToKnitout(set, options, &result, &error)) {
    std::fprintf(stderr, "%s: %s; nothing written\n", in.c_str(), error.c_str());
    return kExitInput;
  }
  // A write failure shares exit code 1 with unreadable input.
  if (!WriteFileReplacing(out, result.text)) {
    std::fprintf(stderr, "%s: cannot write the file\n", out.c_str());
    return kExitInput;
  }
  // Notes come only after a successful write; note text may carry texts from the set, hence the
  // conversion to UTF-8.
  for (const ToKnitoutNote& note : result.notes) {
    std::fprintf(stderr, "%s: note: %s\n", in.c_str(), Cp1252ToUtf8(NoteText(note)).c_str());
  }
  // `passes` counts every pass the writer emitted, including `out` moves, so it can differ from
  // `rows`.
  std::printf("%s: %u machine rows as %u passes written to %s\n", in.c_str(), result.rows, result.passes, out.c_str());
  return kExitOk;
}

}  // namespace host
