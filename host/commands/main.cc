// Stand-in host: loads the library as the design program does and drives one job from a
// knitting program file, or reads a written file set back. The command table; each command
// lives in a file of its own.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "commands/help.h"

namespace {

const struct {
  const char* name;
  int (*run)(int argc, char** argv);
} commands[] = {
    {"run", host::RunCommand},         {"check", host::CheckCommand}, {"convert", host::ConvertCommand},
    {"inspect", host::InspectCommand}, {"diff", host::DiffCommand},   {"to-knitout", host::ToKnitoutCommand},
    {"--version", host::VersionCommand},
    {"--help", host::HelpCommand},     {"-h", host::HelpCommand},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return host::PrintHelp(stderr);
  try {
    for (const auto& command : commands) {
      if (std::strcmp(argv[1], command.name) == 0) return command.run(argc, argv);
    }
  } catch (const std::bad_alloc&) {
    // A program or file too large for a 32-bit process: said, not a crash.
    std::fprintf(stderr, "out of memory\n");
    return host::kExitInput;
  }
  std::fprintf(stderr,
               "corvalin_host: unknown command '%s'; the commands are run, check, convert, inspect, diff,\n"
               "to-knitout, --version and --help\n",
               argv[1]);
  return host::kExitUsage;
}
