// Drives one job through the library's exports in the order the design program uses, shows
// progress and messages, checks the machine file set the job end wrote, and then reads the
// simulation back row by row, handing each display row to the sinks it is given (a picture, a
// listing, a viewer page: the driver names none of them).
#ifndef CORVALIN_HOST_DRIVER_JOB_DRIVER_H_
#define CORVALIN_HOST_DRIVER_JOB_DRIVER_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/display_row.h"
#include "driver/library_loader.h"
#include "driver/run_checks.h"
#include "formats/program.h"

namespace host {

// German texts of the library and the texts shown instead.
using Translations = std::map<std::string, std::string>;

struct RunOptions {
  std::string output_path;   // the index file; the library names the other files after it
  // Program rows (as numbered in the picture; the library's special rows go with the row
  // after them) that the sinks showing the chosen rows get; 0: from the first, to the last
  // with the carrier-bar zone.
  int rows_from = 0;
  int rows_to = 0;
  int jacquard_view = -1;    // -1 none, 0 front bed, 1 back bed: the run shows that view too
  const Translations* translations = nullptr;
  bool quiet = false;        // no progress bar
  bool log_tests = true;     // a line for each collision test's result
  // Get the display rows of the views they take after the job end, in this order.
  std::vector<RowSink*> sinks;
  // Called after each row's own calls and before the row is finished (the whole-program
  // check tests the row here); `row_number` counts the program's rows from 1.
  std::function<void(int row_number, const Row& row)> after_row;
  // Sees the report of each collision test a row asks for (empty text: no collision).
  std::function<void(int row_number, const Row& row, const char* report)> collision_seen;
};

// Wall-clock seconds of the job's stages.
struct StageTimes {
  double rows = 0;     // job start, rows and tests, up to the job end
  double job_end = 0;  // finishing and the machine files
  double picture = 0;  // reading the simulation back into the sinks
};

struct RunReport {
  int display_rows = 0;       // after the job end
  int bar_rows = 0;
  int rows_before_end = 0;    // display rows before the job end
  int jacquard_rows = 0;      // of the jacquard view the run shows
  int direction_changes = 0;
  int block_count = 0;
  int collisions_reported = 0;
  // Machine files: expected when the model image is on and the job had rows.
  bool files_expected = false;
  std::vector<std::string> written_files;  // files of the set new or changed after the job
  std::vector<FileProblem> file_problems;  // what keeps the set from being complete
  std::vector<std::string> failures;       // messages of the library that report a failure
  std::vector<std::string> errors;         // the host's own failures (rows asked for that are not there)
  StageTimes times;
  // Per program row: its knitting row as the library numbers it (special rows counted); 0
  // when the simulation is off or full.
  std::vector<int> knitting_rows;
  // The carrier slots of the simulation's rows that a sink asked them for, with their letters.
  std::vector<CarrierSlot> carriers;

  bool MachineFilesComplete() const { return failures.empty() && file_problems.empty(); }
};

// Runs the whole program: the rows, the job end, the check of the file set, then the display
// rows into the sinks. Every library message that is not one of its notices about the machine
// parameters counts as a failure.
void RunJob(const Exports& exports, const Program& program, const RunOptions& options, RunReport* report);

}  // namespace host

#endif  // CORVALIN_HOST_DRIVER_JOB_DRIVER_H_
