// `corvalin_host run PROGRAM`: drives one job, writes the machine files, then the picture, the
// row listing and the viewer page that the command line asks for, and says what it wrote.
#ifndef CORVALIN_HOST_COMMANDS_RUN_COMMAND_H_
#define CORVALIN_HOST_COMMANDS_RUN_COMMAND_H_

#include <string>

#include "driver/job_driver.h"
#include "outputs/sim_picture.h"

namespace host {

// The command line of `run`.
struct RunArguments {
  std::string program_path, library, output, params, picture, translations_path, html_path, rows_path, lang = "en";
  std::string needles;  // "A-B" or "all"; empty: the needles in use
  bool no_picture = false;
  bool knitout = false;
  bool full_size = false;
  int scale = 1;
  int jacquard_view = -1;
  int rows_from = 0;
  int rows_to = 0;
  bool quiet = false;
};

// Reads the arguments after `run`; false with the fault in `error`.
bool ParseRunArguments(int argc, char** argv, RunArguments* args, std::string* error);

// The paths the program names, each inside its folder (formats/program_paths.h); the index file
// (named, else the program's, else STEM.IDX) and the picture beside it (empty: none); false
// with the fault in `error`.
bool ChooseOutputPaths(const RunArguments& args, Program* program, std::string* index, std::string* picture,
                       std::string* error);

// Columns shown either side of the needles in use: the ends of the strokes and the carriers
// parked beside the knitting.
inline constexpr int kFitMargin = 2;

// The needle columns in which any row of the program selects a needle, kFitMargin more either
// side, within the job's columns; false (and every column) when no row selects one.
bool NeedlesInUse(const Program& program, int* first, int* last);

// The columns the picture shows and the page opens at: `needles` "A-B" (in the program's
// numbers; knitout needle n is column n - needle_offset + left_margin) or "all", else the
// needles in use. False with the fault in `error` for a range that is no range or holds no
// needle of the job.
bool ChooseColumns(const std::string& needles, const Program& program, int needle_offset, int* first, int* last,
                   std::string* error);

// The jacquard picture beside the picture: "A/RIB.png" gives "A/RIB-jacquard.png".
std::string JacquardPicturePath(const std::string& picture);

// The program's name in capitals, from its file name ("PROGRAM" for none).
std::string StemOf(const std::string& path);

int RunCommand(int argc, char** argv);

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_RUN_COMMAND_H_
