// Drives one job through the library's exports in the order the design program uses, shows
// progress and messages, and reads the simulation back into a picture.
#ifndef CORVALIN_HOST_JOB_DRIVER_H_
#define CORVALIN_HOST_JOB_DRIVER_H_

#include <functional>
#include <string>
#include <vector>

#include "library_loader.h"
#include "program_file.h"
#include "sim_picture.h"
#include "translation_table.h"

namespace host {

struct RunOptions {
  std::string output_path;   // the index file; the library names the other files after it
  std::string picture_path;  // PNG of the simulation; empty: none
  int jacquard_view = -1;    // -1 none, 0 front bed, 1 back bed: also draw that view
  const TranslationTable* translations = nullptr;
  bool quiet = false;        // no progress bar
  // Called after each row's own calls and before the row is finished (the whole-program
  // check tests the row here); `row_number` counts the program's rows from 1.
  std::function<void(int row_number, const Row& row)> after_row;
};

struct RunReport {
  SimPicture picture;
  SimPicture jacquard;
  std::vector<std::string> written_files;  // output files new or changed after the job end
  std::string jacquard_path;
  int direction_changes = 0;
  int block_count = 0;
  int collisions_reported = 0;
  int picture_width = 0;
  int picture_height = 0;
};

// Runs the whole program. Returns false (with `error`) only for host-side failures, such as an
// unwritable picture; the library reports its own problems through the message callback.
bool RunJob(const Exports& exports, const Program& program, const RunOptions& options, RunReport* report,
            std::string* error);

}  // namespace host

#endif  // CORVALIN_HOST_JOB_DRIVER_H_
