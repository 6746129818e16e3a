// The viewer page of a run (--html): its findings, gathered from the program (the host's own
// and, for knitout, the knitout model's, as `check` finds them) and from the collision reports
// as the job runs, and the page itself, begun before the job, fed its rows by the driver and
// finished after it with the findings, the program's text and the tables that tie the two.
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
#include "formats/program_source.h"
#include "outputs/html_view.h"

namespace host {

// What the viewer page lists and marks: the collisions that the program's own tests found, the
// findings of the program alone and the library's failure messages, in the order of `check`
// (errors first, then by line), each with the cell or row it shows.
class ViewFindings {
 public:
  ViewFindings(const CheckSource& check, const Exports& exports) : check_(check), exports_(exports) {}

  // The findings of the program alone (HostFindings, the knitout model's); without this call,
  // the host's own.
  void SetProgramFindings(std::vector<Finding> findings) {
    program_findings_ = std::move(findings);
    program_findings_set_ = true;
  }
  // A note in the list that is no finding of the program.
  void AddNote(const std::string& what);

  void RowSeen(const Row& row) { slots_.Note(row); }
  // A collision test's report (empty: none) of program row `row_number`.
  void CollisionSeen(int row_number, const Row& row, const char* text);

  // The whole list, each finding with the display row it shows.
  std::vector<ViewFinding> Finish(const RunReport& report, const WidthCheck& width);

 private:
  // `column` -1: the finding's own needle, where it names one.
  void Add(const Finding& finding, int column, const char* kind);

  const CheckSource& check_;
  const Exports& exports_;
  StrokeSlots slots_;
  std::vector<Finding> program_findings_;
  bool program_findings_set_ = false;
  std::vector<ViewFinding> list_;
};

// How the page opens and what it holds of the program's text.
struct PageLook {
  int fit_first = 0;  // needle columns it opens fitted to; fit_last < fit_first: all
  int fit_last = -1;
  CheckLimits limits;    // of the knitout model's findings
  // The knitout model holds every operation (about 170 bytes each): past this much knitout
  // the page goes without its findings, which `check` gives, rather than take the memory the
  // job needs.
  uint64_t max_model_text = uint64_t{16} << 20;
  SourceLimits source;
};

class ViewerPage {
 public:
  // An empty path: no page. `check` names the findings by `source`'s lines and carriers.
  ViewerPage(const std::string& path, const ProgramSource& source, const CheckSource& check, const Exports& exports);

  // Starts the page and lets the run feed it; a page that cannot be created is an error of
  // the run, which goes on without it. The findings of the program alone are made here,
  // before the library takes its memory.
  void Begin(const PageLook& look, RunOptions* options);

  // Ends the page with the findings, the program's text, the carriers and the tables of rows
  // and lines, and replaces the file; a fault is added to `errors`.
  void Finish(const WidthCheck& width, const RunReport& report, std::vector<std::string>* errors);

  // Written whole: the line naming it, else empty.
  std::string Written() const;

 private:
  bool CellLinesOf(int program_row, bool back, std::vector<int>* lines) const;

  std::string path_;
  const ProgramSource& source_;
  const CheckSource& check_;
  PageLook look_;
  ReplacingFile file_;
  HtmlViewWriter writer_;
  ViewerRows rows_;
  ViewFindings findings_;
  bool begun_ = false;
  std::string error_;
  SourceSummary text_;
  mutable std::vector<int> other_bed_;  // scratch of CellLinesOf
};

// The program rows' first and last lines (per program row from 1): a knitout row's lines, a
// program file's row with its statements.
void RowLines(const ProgramSource& source, std::vector<int>* first, std::vector<int>* last);

// The names carriers go by in the picture and the page: knitout's names; none for a program
// file, whose carriers go by their slots.
std::vector<std::string> CarrierNames(const ProgramSource& source);

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_RUN_VIEWER_H_
