// `corvalin_host diff A B`: two fabrics compared in knitting terms, each a knitout program, a
// knitting program file or a machine file set; `diff --files A.IDX B.IDX` compares two sets'
// files (docs/inspect-and-diff.md). Exit 0 the same, 1 different, 2 a side cannot be read or
// made whole, or wrong arguments.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "commands/fabric_source.h"
#include "commands/help.h"
#include "commands/open_library.h"
#include "commands/options.h"
#include "readback/diff.h"
#include "readback/fabric_diff.h"
#include "readback/inspect.h"

namespace host {
namespace {

// The sets' files as they are: by planes and lines of text.
int DiffFiles(int argc, char** argv) {
  std::vector<std::string> operands;
  OptionTable table;
  table.Flag("--files", [] {}).Operands({"A.IDX", "B.IDX"}, 2, &operands);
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

}  // namespace

int DiffCommand(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--files") return DiffFiles(argc, argv);
  }
  std::string library, params;
  std::vector<std::string> operands;
  OptionTable table;
  table.Text("--library", "LIB", &library)
      .Text("--params", "DIR", &params, false)
      .Operands({"A", "B"}, 2, &operands);
  std::string fault;
  if (!table.Parse(argc, argv, 2, &fault)) return UsageFault("diff", fault);
  try {
    FabricSide sides[2];
    LoadedLibrary lib;
    bool opened = false;
    std::unique_ptr<ScratchFolder> scratch[2];
    for (int s = 0; s < 2; ++s) {
      const Exports* exports = nullptr;
      if (!IsFileSet(operands[s])) {
        // A program: the library makes its set, in a folder of its own.
        if (!opened && !OpenLibrary(library, argv[0], &lib)) return kExitUnreadable;
        opened = true;
        exports = &lib.exports();
        scratch[s] = std::make_unique<ScratchFolder>();
        if (scratch[s]->path().empty()) {
          std::fprintf(stderr, "no folder for the machine files of %s can be made\n", operands[s].c_str());
          return kExitUnreadable;
        }
      }
      if (!ReadFabric(operands[s], params, exports, exports ? scratch[s]->path() : std::string(), &sides[s])) {
        std::fprintf(stderr, "%s cannot be compared whole\n", operands[s].c_str());
        return kExitUnreadable;
      }
    }
    const FabricDiffResult result = DiffFabrics(sides[0], sides[1]);
    for (int s = 0; s < 2; ++s) {
      std::printf("%s: %s (%s, %u machine rows, %u needles in use)\n", s == 0 ? "A" : "B", operands[s].c_str(),
                  sides[s].what.c_str(), sides[s].set.Rows(), sides[s].set.Needles());
    }
    for (const std::string& line : result.lines) std::printf("%s\n", Cp1252ToUtf8(line).c_str());
    std::printf("%s\n", result.equal ? "the fabrics are the same" : "the fabrics differ");
    return result.equal ? kExitOk : kExitDiffer;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "out of memory: the fabrics cannot be compared whole\n");
    return kExitUnreadable;
  }
}

}  // namespace host
