// `corvalin_host --version [LIB]`: the version of the named library (its 25 exports resolved),
// or of the core linked into this host; `--help`: the whole usage.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "commands/help.h"
#include "commands/open_library.h"
#include "commands/options.h"
#include "driver/library_loader.h"
#include "driver/linked_core.h"

namespace host {

int VersionCommand(int argc, char** argv) {
  std::vector<std::string> operands;
  OptionTable table;
  table.Operands({"LIB"}, LinkedCore() == nullptr ? 1 : 0, &operands);
  std::string fault;
  if (!table.Parse(argc, argv, 2, &fault)) return UsageFault("--version", fault);
  const std::string named = operands.empty() ? "" : operands[0];
  LoadedLibrary library;
  if (!OpenLibrary(named, argv[0], &library)) return kExitInput;
  uint16_t version = 0;
  library.exports().P_DllVersNummer(&version);
  if (!named.empty()) {
    std::printf("%s: version %u, 25 exports resolved\n", named.c_str(), version);
  } else {
    std::printf("linked-in core: version %u\n", version);
  }
  return kExitOk;
}

int HelpCommand(int, char**) { return PrintHelp(stdout); }

}  // namespace host
