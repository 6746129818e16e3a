// The viewer page of a run (--html): its findings, gathered from the program and from the
// collision reports as the job runs, and the page itself, begun before the job, fed its rows
// by the driver and finished after it.
#ifndef CORVALIN_HOST_COMMANDS_RUN_VIEWER_H_
#define CORVALIN_HOST_COMMANDS_RUN_VIEWER_H_

#include <string>
#include <vector>

#include "base/sinks.h"
#include "check/program_check.h"
#include "driver/job_driver.h"
#include "driver/library_loader.h"
#include "driver/run_checks.h"
#include "driver/stroke_slots.h"
#include "outputs/html_view.h"

namespace host {

// What the viewer page lists: the collisions that the program's own tests found, the host's
// findings from the program alone and the library's failure messages.
class ViewFindings {
 public:
  ViewFindings(const CheckSource& check, const Exports& exports) : check_(check), exports_(exports) {}

  void RowSeen(const Row& row) { slots_.Note(row); }
  // A collision test's report (empty: none) of program row `row_number`.
  void CollisionSeen(int row_number, const Row& row, const char* text);

  // The whole list, each finding with the display row it shows.
  std::vector<ViewFinding> Finish(const RunReport& report, const WidthCheck& width);

 private:
  void Add(const Finding& finding, int column, const char* kind);

  const CheckSource& check_;
  const Exports& exports_;
  StrokeSlots slots_;
  std::vector<ViewFinding> list_;
};

class ViewerPage {
 public:
  // An empty path: no page.
  ViewerPage(const std::string& path, const CheckSource& check, const Exports& exports)
      : path_(path), file_(path), writer_(&file_), rows_(&writer_), findings_(check, exports) {}

  // Starts the page and lets the run feed it; a page that cannot be created is an error of
  // the run, which goes on without it.
  void Begin(const std::string& program_path, const Program& program, RunOptions* options);

  // Ends the page with the findings and the carriers, and replaces the file; a fault is added
  // to `errors`.
  void Finish(const WidthCheck& width, const RunReport& report, std::vector<std::string>* errors);

  // Written whole: the line naming it, else empty.
  std::string Written() const;

 private:
  std::string path_;
  ReplacingFile file_;
  HtmlViewWriter writer_;
  ViewerRows rows_;
  ViewFindings findings_;
  bool begun_ = false;
  std::string error_;
};

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_RUN_VIEWER_H_
