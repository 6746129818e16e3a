// The viewer page's findings: collisions by needle column and carrier slot, an unreadable
// report kept as a finding, the host's own warnings, and each tied to the display row it
// shows; the page itself written only when all its rows came.
#include "commands/run_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/text_util.h"
#include "formats/program_file.h"
#include "formats/program_source.h"
#include "testing/test_dir.h"

namespace host {
namespace {

// Slot 2 is the carrier "a" of rail 1, slot 3 the carrier "b"; no other slot has run.
void CORVALIN_CALL FfInfo(T_GetSimFfInfoBlock* b) {
  b->rail = b->slot == 2 || b->slot == 3 ? 1 : 0;
  b->letter = b->slot == 2 ? 'a' : b->slot == 3 ? 'b' : ' ';
}

Exports FakeExports() {
  Exports x;
  x.P_DllGetSimFfInfo = FfInfo;
  return x;
}

Program Parse(const std::string& text) {
  auto parsed = ParseProgram(text, "t.kpf");
  EXPECT_TRUE(std::holds_alternative<Program>(parsed));
  return std::holds_alternative<Program>(parsed) ? std::get<Program>(parsed) : Program{};
}

TEST(ViewFindings, CollisionsAndWarningsEachWithTheRowTheyShow) {
  const Program program = Parse(
      "job needles=6 left_margin=2\n"
      "row >\n"
      "  front = MMMMMM\n"
      "  carrier from=0 to=5 slot=2\n"
      "row <\n"
      "  back = MMMMMM\n"
      "  carrier from=5 to=0 slot=3\n"
      "row >\n"
      "  front = MMMMMM\n");
  CheckSource check;
  check.program = &program;
  const Exports exports = FakeExports();
  ViewFindings findings(check, exports);
  const Row& row1 = std::get<Row>(program.events[0]);
  const Row& row2 = std::get<Row>(program.events[1]);
  const Row& row3 = std::get<Row>(program.events[2]);
  findings.RowSeen(row1);
  findings.CollisionSeen(1, row1, "");  // no collision
  // Facing needles at needle 3; carrier b of rail 1 over a back needle at 4.
  findings.CollisionSeen(2, row2, "1 3 2 2 1 b 4 ");
  findings.CollisionSeen(3, row3, "9 9 ");

  RunReport report;
  report.knitting_rows = {1, 3, 0};  // a special row before row 2; row 3 not simulated
  report.failures = {"Fehler beim Diskhandling"};
  WidthCheck width;
  width.fits = false;
  width.row = 1;
  width.line = 2;
  width.column = 5;
  const std::vector<ViewFinding> list = findings.Finish(report, width);

  ASSERT_GE(list.size(), 5u);
  EXPECT_EQ(list[0].kind, "collision");
  EXPECT_EQ(list[0].row, 2);
  EXPECT_EQ(list[0].column, 3 + 2);        // the needle, past the left margin
  EXPECT_EQ(list[0].display_row, 2 * 3 - 1);  // knitting row 3, its front row
  EXPECT_EQ(list[1].kind, "collision");
  EXPECT_EQ(list[1].column, 4 + 2);
  EXPECT_EQ(list[1].bed, "back");
  EXPECT_EQ(list[1].display_row, 2 * 3);  // the back row
  EXPECT_EQ(list[1].carrier, "slot 3") << "found by its rail and letter";
  EXPECT_EQ(list[2].what.rfind("unreadable collision report: 9 9", 0), 0u) << list[2].what;
  EXPECT_EQ(list[2].display_row, 0) << "row 3 has no simulated row";
  // After the collisions: the host's findings (row 3 knits without a carrier), the width, the
  // library's failure.
  const ViewFinding& last = list.back();
  EXPECT_EQ(last.kind, "warning");
  EXPECT_EQ(last.what, "the library reported: Fehler beim Diskhandling");
  const ViewFinding& wide = list[list.size() - 2];
  EXPECT_EQ(wide.column, 5);
  EXPECT_EQ(wide.display_row, 1);
  bool no_carrier = false;
  for (const ViewFinding& v : list) no_carrier = no_carrier || (v.kind == "warning" && v.row == 3 && v.line == 8);
  EXPECT_TRUE(no_carrier);
}

TEST(ViewerPage, WrittenWhenItsRowsCameElseAnErrorOfTheRun) {
  const std::filesystem::path dir = ScratchDir() / "viewer_page";
  std::filesystem::remove_all(dir);
  const Program program = Parse("job needles=2\nrow >\n");
  CheckSource check;
  check.program = &program;
  const Exports exports = FakeExports();
  const WidthCheck width;
  RunReport report;
  SimJob job;
  job.needles = 2;
  std::vector<uint16_t> rows_of = {0, 1};
  job.program_row_of = &rows_of;
  ViewRows sim;
  sim.job = &job;
  sim.rows = 2;
  {
    const std::string path = (dir / "whole.html").string();
    ViewerPage page(path, check, exports);
    RunOptions options;
    page.Begin("dir/t.kpf", program, &options);
    ASSERT_EQ(options.sinks.size(), 1u);
    RowSink& sink = *options.sinks[0];
    ASSERT_TRUE(sink.Takes(SimView::kSimulation));
    const RowRange range = sink.BeginView(sim);
    EXPECT_EQ(range.last, 2);
    EXPECT_TRUE(range.densities);
    EXPECT_TRUE(range.carriers);
    SimRow row;
    row.symbols = {18, 18};
    row.colours = {1, 1};
    EXPECT_TRUE(sink.AddRow(1, row));
    EXPECT_TRUE(sink.AddRow(2, row));
    sink.EndView();
    std::vector<std::string> errors;
    page.Finish(width, report, &errors);
    EXPECT_TRUE(errors.empty());
    const std::string text = ReadFileBytes(path).value_or("");
    EXPECT_NE(text.find("<title>t.kpf"), std::string::npos);
    EXPECT_EQ(page.Written().rfind("viewer page: " + path + " (row data ", 0), 0u) << page.Written();
  }
  {
    // Begun, but the run showed it no rows: no page, and the run says so.
    const std::string path = (dir / "none.html").string();
    ViewerPage page(path, check, exports);
    RunOptions options;
    page.Begin("t.kpf", program, &options);
    std::vector<std::string> errors;
    page.Finish(width, report, &errors);
    EXPECT_EQ(errors, std::vector<std::string>{"cannot write the viewer page"});
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(page.Written(), "");
  }
  // A page that cannot be created is an error of the run, which adds no sink.
  ViewerPage blocked((dir / "whole.html" / "x.html").string(), check, exports);
  RunOptions options;
  blocked.Begin("t.kpf", program, &options);
  EXPECT_TRUE(options.sinks.empty());
  std::vector<std::string> errors;
  blocked.Finish(width, report, &errors);
  EXPECT_EQ(errors, std::vector<std::string>{"cannot create the viewer page " + (dir / "whole.html" / "x.html").string()});
  EXPECT_EQ(blocked.Written(), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace host
