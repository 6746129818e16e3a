/*
 * Keeps every command's usage lines in one table and prints them in two forms: the whole help, all
 * synopses followed by prose whose pixel figures come from the default picture limits, and the
 * short fault report that shows one command's synopsis. Synopsis and UsageFault look a command up
 * by its exact name, so a name absent from kSynopses gets an empty synopsis.
 */
#include "commands/help.h"

#include "commands/exit_codes.h"
#include "outputs/sim_picture.h"

namespace host {
namespace {

// Each command's lines of the usage, as the help shows them.
const struct {
  // The exact name Synopsis matches, as typed after corvalin_host.
  const char* command;
  // One or more whole lines, each ending in a newline, so they can be joined as they stand.
  const char* lines;
} kSynopses[] = {
    {"run",
     "  corvalin_host run PROGRAM.kpf|PROGRAM.k [--knitout] [--library LIB] [--output FILE.IDX|DIR/]\n"
     "                    [--params DIR] [--picture FILE.png] [--no-picture] [--full-size]\n"
     "                    [--rows-from N] [--rows-to N] [--rows FILE] [--jacquard front|back]\n"
     "                    [--scale N] [--needles A-B|all] [--lang en|de] [--translations TABLE]\n"
     "                    [--html FILE.html] [--quiet]\n"},
    {"check",
     "  corvalin_host check PROGRAM [--knitout] [--library LIB] [--pairs on|off] [--distance N]\n"
     "                    [--tolerance N] [--max-float N] [--max-stack N] [--strict] [--list]\n"},
    {"convert", "  corvalin_host convert PROGRAM [--knitout] -o PROGRAM.kpf\n"},
    {"inspect", "  corvalin_host inspect INDEXFILE [--raw] [--pictures DIR]\n"},
    {"diff",
     "  corvalin_host diff A B [--library LIB] [--params DIR]\n"
     "  corvalin_host diff --files A.IDX B.IDX\n"},
    {"to-knitout", "  corvalin_host to-knitout SET.IDX -o PROGRAM.k [--machine-file PATH] [--machine NAME]\n"},
    {"--version", "  corvalin_host --version [LIB]\n"},
    {"--help", "  corvalin_host --help\n"},
};

}  // namespace

// Linear search over the table; an unknown name, such as "-h", which has no entry, yields "".
std::string Synopsis(const std::string& command) {
  for (const auto& s : kSynopses) {
    if (command == s.command) return s.lines;
  }
  return "";
}

int PrintHelp(FILE* to) {
  // A default-constructed PictureLimits supplies the figures, so the help follows whatever those
  // defaults are.
  const PictureLimits limits;
  std::string synopses;
  for (const auto& s : kSynopses) synopses += s.lines;
  // The arguments follow the specifiers in order: the joined synopses, then the glyph limit, the
  // side limit and the total pixel limit, each cast to long long to match %lld.
  std::fprintf(to,
               "usage:\n"
               "%s"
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
               "The picture shows the needles in use (two more either side); --needles A-B chooses\n"
               "others, numbered as the program numbers them (knitout's numbers for knitout), and\n"
               "--needles all every column.\n"
               "The library's texts (special rows, messages) are shown in English; --lang de keeps\n"
               "its German texts, --translations TABLE uses a table of your own.\n"
               "--html writes the whole simulation as one page for a browser, beside the program's\n"
               "text, with zoom, the cell under the pointer, its line and the findings of the run and of\n"
               "`check` (docs/viewer.md); it opens on the same needles as the picture.\n"
               "A path in the program (machine_file, output, X-Machine-File) stays inside the program's\n"
               "folder, or inside the folder named by --params (parameter sets) or --output DIR/ (the\n"
               "machine files); a path on the command line is used as given.\n"
               "exit status: 0 done; 1 unusable input; 2 usage; 3 the machine files were not written\n"
               "whole (the files and the reasons are named); 4 the picture or the row list failed.\n"
               "inspect prints a file set row by row (--raw: its bytes). diff compares two fabrics, each a\n"
               "knitout program, a knitting program file or a machine file set, machine row by machine row\n"
               "(--files: two sets file by file); it exits 0 when they are the same, 1 when they differ,\n"
               "2 when one cannot be read whole. to-knitout writes a set back as knitout (docs/to-knitout.md).\n",
               synopses.c_str(), static_cast<long long>(limits.max_glyph_pixels),
               static_cast<long long>(limits.max_side), static_cast<long long>(limits.max_pixels));
  // The text is the same either way; only the stream decides the status, so --help on stdout
  // succeeds while help printed to stderr reports a usage fault.
  return to == stdout ? kExitOk : kExitUsage;
}

// For example UsageFault("convert", "no -o PROGRAM.kpf given") prints "corvalin_host convert: no
// -o PROGRAM.kpf given", then "usage:", the convert synopsis line and the pointer to --help, and
// returns 2.
int UsageFault(const std::string& command, const std::string& fault) {
  std::fprintf(stderr, "corvalin_host %s: %s\nusage:\n%s(corvalin_host --help says more)\n", command.c_str(),
               fault.c_str(), Synopsis(command).c_str());
  return kExitUsage;
}

}  // namespace host
