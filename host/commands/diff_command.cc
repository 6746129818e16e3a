// `corvalin_host diff A.IDX B.IDX`: exit 0 when the sets are equal, 1 when they differ, 2 when a
// set cannot be read whole (a missing or damaged file) or the arguments are wrong.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "commands/help.h"
#include "commands/options.h"
#include "readback/diff.h"
#include "readback/inspect.h"

namespace host {

int DiffCommand(int argc, char** argv) {
  std::vector<std::string> operands;
  OptionTable table;
  table.Operands({"A.IDX", "B.IDX"}, 2, &operands);
  std::string fault;
  if (!table.Parse(argc, argv, 2, &fault)) return UsageFault("diff", fault);
  DiffResult result;
  try {
    FileSet a, b;
    const bool read_a = LoadFileSet(operands[0], &a);
    const bool read_b = LoadFileSet(operands[1], &b);
    bool whole = read_a && read_b;
    for (const FileSet* set : {&a, &b}) {
      for (const std::string& p : set->problems) {
        std::fprintf(stderr, "%s\n", p.c_str());
        whole = false;
      }
    }
    if (!whole) {
      std::fprintf(stderr, "the file sets cannot be compared whole\n");
      return kExitUnreadable;
    }
    result = DiffFileSets(a, b);
  } catch (const std::bad_alloc&) {
    // Two sets of the largest files do not fit a 32-bit process: unreadable, not different.
    std::fprintf(stderr, "out of memory: the file sets cannot be compared whole\n");
    return kExitUnreadable;
  }
  std::printf("A: %s\nB: %s\n", operands[0].c_str(), operands[1].c_str());
  for (const std::string& line : result.lines) std::printf("%s\n", Cp1252ToUtf8(line).c_str());
  std::printf("%s\n", result.equal ? "the sets are equal" : "the sets differ");
  return result.equal ? kExitOk : kExitDiffer;
}

}  // namespace host
