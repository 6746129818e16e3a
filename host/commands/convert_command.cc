// `corvalin_host convert PROGRAM [--knitout] -o OUT.kpf`: writes the knitting program file of a
// program, with comments that tie its rows to the knitout lines they came from.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "commands/help.h"
#include "commands/options.h"
#include "formats/program_source.h"
#include "formats/program_writer.h"

namespace host {

int ConvertCommand(int argc, char** argv) {
  std::string out;
  bool knitout = false;
  std::vector<std::string> operands;
  OptionTable table;
  table.Text("-o", "PROGRAM.kpf", &out)
      .Text("--output", "PROGRAM.kpf", &out)
      .Flag("--knitout", &knitout)
      .Operands({"PROGRAM"}, 1, &operands);
  std::string fault;
  if (!table.Parse(argc, argv, 2, &fault)) return UsageFault("convert", fault);
  if (out.empty()) return UsageFault("convert", "no -o PROGRAM.kpf given");
  const std::string& in = operands[0];
  ProgramSource source;
  if (!LoadProgramSource(in, knitout, &source)) return kExitInput;
  const std::string text = WriteProgramFile(source.content.program, SourceComments(source));
  if (!WriteFileReplacing(out, text)) {
    std::fprintf(stderr, "%s: cannot write the file\n", out.c_str());
    return kExitInput;
  }
  std::printf("%s: %d rows for %u needles written to %s\n", in.c_str(), source.content.program.row_count,
              source.content.program.job.needles, out.c_str());
  return kExitOk;
}

}  // namespace host
