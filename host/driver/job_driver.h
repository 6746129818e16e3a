// Drives one job through the library's exports in the order the design program uses, shows
// progress and messages, checks the machine file set the job end wrote, and then reads the
// simulation back row by row into a picture and a row listing.
#ifndef CORVALIN_HOST_JOB_DRIVER_H_
#define CORVALIN_HOST_JOB_DRIVER_H_

#include <functional>
#include <string>
#include <vector>

#include "driver/library_loader.h"
#include "driver/run_checks.h"
#include "formats/program.h"
#include "formats/translation_table.h"
#include "outputs/html_view.h"
#include "outputs/sim_picture.h"

namespace host {

struct RunOptions {
  std::string output_path;   // the index file; the library names the other files after it
  std::string picture_path;  // PNG of the simulation; empty: none
  std::string rows_path;     // the display rows as text; empty: none
  // Program rows (as numbered in the picture; the library's special rows go with the row
  // after them) that the picture and the listing show; 0: from the first, to the last with
  // the carrier-bar zone.
  int rows_from = 0;
  int rows_to = 0;
  int jacquard_view = -1;    // -1 none, 0 front bed, 1 back bed: also draw that view
  const TranslationTable* translations = nullptr;
  bool quiet = false;        // no progress bar
  bool log_tests = true;     // a line for each collision test's result
  PictureLimits limits;
  int scale = 1;             // every pixel of the picture drawn as scale x scale pixels
  // Sees each display row as the picture fetches it (tests and tools).
  std::function<void(int display_row, const SimRow& row)> row_seen;
  // Called after each row's own calls and before the row is finished (the whole-program
  // check tests the row here); `row_number` counts the program's rows from 1.
  std::function<void(int row_number, const Row& row)> after_row;
  // Sees the report of each collision test a row asks for (empty text: no collision).
  std::function<void(int row_number, const Row& row, const char* report)> collision_seen;
  // The viewer page: gets every display row, with densities and program lines, and the rows of
  // both jacquard views; the caller begins and finishes the page. Null: none.
  HtmlViewWriter* view = nullptr;
};

// A picture as drawn: where it went, its frame, and why it is not the full size when it is not.
struct PictureReport {
  std::string path;
  bool written = false;
  PictureFrame frame;
  int scale = 1;         // the file has frame.width x scale by frame.height x scale pixels
  int wanted_first = 0;  // the display rows asked for
  int wanted_last = 0;
  std::string problem;   // why it was not written
};

// Wall-clock seconds of the job's stages.
struct StageTimes {
  double rows = 0;     // job start, rows and tests, up to the job end
  double job_end = 0;  // finishing and the machine files
  double picture = 0;  // reading the simulation back: pictures and the row list
};

struct RunReport {
  int display_rows = 0;       // after the job end
  int bar_rows = 0;
  int rows_before_end = 0;    // display rows before the job end
  int jacquard_rows = 0;
  int direction_changes = 0;
  int block_count = 0;
  int collisions_reported = 0;
  PictureReport picture;
  PictureReport jacquard;
  bool rows_listed = false;
  // Machine files: expected when the model image is on and the job had rows.
  bool files_expected = false;
  std::vector<std::string> written_files;  // files of the set new or changed after the job
  std::vector<FileProblem> file_problems;  // what keeps the set from being complete
  std::vector<std::string> failures;       // messages of the library that report a failure
  std::vector<std::string> errors;         // the host's own failures (picture, listing)
  StageTimes times;
  // Per program row: its knitting row as the library numbers it (special rows counted); 0
  // when the simulation is off or full.
  std::vector<int> knitting_rows;
  std::vector<ViewCarrier> carriers;       // the slots the viewer page shows, with their letters
  bool view_written = false;               // all rows went to the viewer page

  bool MachineFilesComplete() const { return failures.empty() && file_problems.empty(); }
};

// Runs the whole program: the rows, the job end, the check of the file set, then the pictures
// and the listing. Every library message that is not one of its notices about the machine
// parameters counts as a failure.
void RunJob(const Exports& exports, const Program& program, const RunOptions& options, RunReport* report);

}  // namespace host

#endif  // CORVALIN_HOST_JOB_DRIVER_H_
