// The viewer page's findings: collisions by needle column and carrier slot, an unreadable
// report kept as a finding, the host's own warnings and the knitout model's, in check's order
// and words, each tied to the cell or row it shows; the page itself written only when all its
// rows came, with the program's text, its rows' lines and the cells' lines.
#include "commands/run_viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/text_util.h"
#include "formats/knitout.h"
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

const ViewFinding* Find(const std::vector<ViewFinding>& list, const std::string& code, int line) {
  for (const ViewFinding& v : list) {
    if (v.code == code && v.line == line) return &v;
  }
  return nullptr;
}

TEST(ViewFindings, CollisionsAndWarningsEachWithTheCellTheyShowInChecksOrder) {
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

  const ViewFinding* facing = Find(list, "facing-needles", 5);
  ASSERT_NE(facing, nullptr);
  EXPECT_EQ(facing->kind, "collision");
  EXPECT_EQ(facing->severity, "error");
  EXPECT_EQ(facing->row, 2);
  EXPECT_EQ(facing->column, 3 + 2);           // the needle, past the left margin
  EXPECT_EQ(facing->display_row, 2 * 3 - 1);  // knitting row 3, its front row
  const ViewFinding* over = Find(list, "carrier-over-needle", 7);
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(over->column, 4 + 2);
  EXPECT_EQ(over->bed, "back");
  EXPECT_EQ(over->display_row, 2 * 3);  // the back row
  EXPECT_EQ(over->carrier, "slot 3") << "found by its rail and letter";
  const auto unreadable = std::find_if(list.begin(), list.end(), [](const ViewFinding& v) {
    return v.what.rfind("unreadable collision report: 9 9", 0) == 0;
  });
  ASSERT_NE(unreadable, list.end());
  EXPECT_EQ(unreadable->display_row, 0) << "row 3 has no simulated row";
  EXPECT_EQ(unreadable->column, -1);
  // The host's finding from the program alone: row 3 knits without a carrier, from its first
  // column (needle -2) of the front bed.
  const ViewFinding* no_carrier = Find(list, "no-carrier", 8);
  ASSERT_NE(no_carrier, nullptr);
  EXPECT_EQ(no_carrier->row, 3);
  EXPECT_EQ(no_carrier->needle, "f-2");
  EXPECT_EQ(no_carrier->column, 0);
  const ViewFinding* wide = Find(list, "image-width", 2);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->column, 5);
  EXPECT_EQ(wide->display_row, 1);
  // All of these are errors: by line, those without one last.
  EXPECT_EQ(list.back().what, "the library reported: Fehler beim Diskhandling");
  for (size_t i = 1; i < list.size(); ++i) {
    const int a = list[i - 1].line == 0 ? 1 << 30 : list[i - 1].line, b = list[i].line == 0 ? 1 << 30 : list[i].line;
    EXPECT_LE(a, b) << "finding " << i << " comes out of line order";
  }
}

// A piece on needles 0 to 5 with its loops dropped and knitted again: the knitout model's
// finding, as `check` gives it, on the cell of its needle.
const char kDropped[] =
    ";!knitout-2\n"                                                // 1
    ";;Carriers: A B\n"                                            // 2
    ";;Width: 40\n"                                                // 3
    ";;Position: Keep\n"                                           // 4
    "in A\n"                                                       // 5
    "knit + f10 A\nknit + f11 A\nknit + f12 A\nknit + f13 A\n"     // 6-9
    "xfer f13 b13\nxfer b13 f13\n"                                 // 10-11
    "drop f10\ndrop f11\ndrop f12\ndrop f13\n"                     // 12-15
    "knit - f12 A\nknit - f11 A\n"                                 // 16-17
    "out A\n";                                                     // 18

struct KnitoutCase {
  ProgramSource source;
  CheckSource check;
  std::string text = kDropped;
};

void Load(KnitoutCase* k, const std::string& path) {
  auto imported = ImportKnitout(k->text, path);
  ASSERT_TRUE(std::holds_alternative<KnitoutImport>(imported)) << std::get<ParseError>(imported).ToString();
  k->source.path = path;
  k->source.knitout = true;
  k->source.content = std::move(std::get<KnitoutImport>(imported));
  k->check = CheckSourceOf(k->source);
}

TEST(ViewFindings, TheKnitoutModelsFindingsOnTheCellOfTheirNeedle) {
  KnitoutCase k;
  Load(&k, "d.k");
  std::vector<Finding> program = HostFindings(k.check);
  AddModelFindings(k.source, k.text, CheckLimits{}, &program);
  ViewFindings findings(k.check, FakeExports());
  findings.SetProgramFindings(program);
  RunReport report;
  for (size_t i = 0; i < k.source.content.rows.size(); ++i) report.knitting_rows.push_back(static_cast<int>(i) + 1);
  const std::vector<ViewFinding> list = findings.Finish(report, WidthCheck{});
  const ViewFinding* drop = Find(list, "knit-after-drop", 16);
  ASSERT_NE(drop, nullptr) << "the model's finding is on the page";
  EXPECT_EQ(drop->severity, "warning");
  EXPECT_EQ(drop->needle, "f12");
  EXPECT_EQ(drop->carrier, "A") << "knitout's name, as check names it";
  EXPECT_EQ(drop->column, 12 + kKnitoutMargin);
  EXPECT_EQ(drop->bed, "front");
  const int row = RowOfLine(k.source.content.rows, 16);
  EXPECT_EQ(drop->row, row);
  EXPECT_EQ(drop->display_row, 2 * row - 1);
}

TEST(RowLines, KnitoutRowsAndProgramFileRowsUpToTheNextStatement) {
  KnitoutCase k;
  Load(&k, "d.k");
  std::vector<int> first, last;
  RowLines(k.source, &first, &last);
  ASSERT_EQ(first.size(), k.source.content.rows.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i], k.source.content.rows[i].first_line);
    EXPECT_EQ(last[i], k.source.content.rows[i].last_line);
  }
  ProgramSource file;
  file.content.program = Parse(
      "job needles=4\n"         // 1
      "row >\n"                 // 2
      "  front = MMMM\n"        // 3
      "  carrier from=0 to=3\n" // 4
      "# between\n"             // 5
      "row <\n"                 // 6
      "  front = MMMM\n"        // 7
      "bar show\n"              // 8
      "row >\n"                 // 9
      "  front = MMMM\n");      // 10
  RowLines(file, &first, &last);
  EXPECT_EQ(first, (std::vector<int>{2, 6, 9}));
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0], 5);
  EXPECT_EQ(last[1], 7);
  EXPECT_GE(last[2], 10) << "the last row runs to the end of the file";
  EXPECT_TRUE(CarrierNames(file).empty());
  EXPECT_EQ(CarrierNames(k.source), (std::vector<std::string>{"A", "B"}));
}

TEST(ViewerPage, WrittenWhenItsRowsCameElseAnErrorOfTheRun) {
  const std::filesystem::path dir = ScratchDir() / "viewer_page";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ProgramSource source;
  source.path = (dir / "t.kpf").string();
  ASSERT_TRUE(WriteFileReplacing(source.path, "job needles=2\nrow >\n"));
  source.content.program = Parse("job needles=2\nrow >\n");
  const CheckSource check = CheckSourceOf(source);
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
    ViewerPage page(path, source, check, exports);
    RunOptions options;
    page.Begin(PageLook{}, &options);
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
    // The program's text, the tables of its rows, the knitting rows' program rows.
    EXPECT_NE(text.find("CV.src(1,2,"), std::string::npos);
    EXPECT_NE(text.find("CV.table(\"knit\",1,"), std::string::npos);
    EXPECT_NE(text.find("CV.table(\"rowFirst\",1,"), std::string::npos);
    EXPECT_NE(text.find("CV.table(\"rowLast\",1,"), std::string::npos);
    EXPECT_EQ(page.Written().rfind("viewer page: " + path + " (row data ", 0), 0u) << page.Written();
    EXPECT_NE(page.Written().find("; program text: all 2 lines)"), std::string::npos) << page.Written();
  }
  {
    // Begun, but the run showed it no rows: no page, and the run says so.
    const std::string path = (dir / "none.html").string();
    ViewerPage page(path, source, check, exports);
    RunOptions options;
    page.Begin(PageLook{}, &options);
    std::vector<std::string> errors;
    page.Finish(width, report, &errors);
    EXPECT_EQ(errors, std::vector<std::string>{"cannot write the viewer page"});
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(page.Written(), "");
  }
  // A page that cannot be created is an error of the run, which adds no sink.
  ViewerPage blocked((dir / "whole.html" / "x.html").string(), source, check, exports);
  RunOptions options;
  blocked.Begin(PageLook{}, &options);
  EXPECT_TRUE(options.sinks.empty());
  std::vector<std::string> errors;
  blocked.Finish(width, report, &errors);
  EXPECT_EQ(errors, std::vector<std::string>{"cannot create the viewer page " + (dir / "whole.html" / "x.html").string()});
  EXPECT_EQ(blocked.Written(), "");
  std::filesystem::remove_all(dir);
}

// A knitout page lists the knitout model's findings and names needles and carriers as knitout.
TEST(ViewerPage, KnitoutPageHasTheModelsFindingsAndKnitoutsNames) {
  const std::filesystem::path dir = ScratchDir() / "knitout_page";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  KnitoutCase k;
  const std::string program_path = (dir / "d.k").string();
  ASSERT_TRUE(WriteFileReplacing(program_path, k.text));
  Load(&k, program_path);
  const std::string path = (dir / "d.html").string();
  ViewerPage page(path, k.source, k.check, FakeExports());
  RunOptions options;
  page.Begin(PageLook{}, &options);
  ASSERT_EQ(options.sinks.size(), 1u);
  RowSink& sink = *options.sinks[0];
  const int needles = k.source.content.program.job.needles;
  SimJob job;
  job.needles = needles;
  std::vector<uint16_t> rows_of = {0, 1};  // knitting row 1 is program row 1
  job.program_row_of = &rows_of;
  ViewRows sim;
  sim.job = &job;
  sim.rows = 2;
  sink.BeginView(sim);
  SimRow row;
  row.symbols.assign(needles, 45);
  row.colours.assign(needles, 208);
  row.line = k.source.content.rows[0].first_line;
  EXPECT_TRUE(sink.AddRow(1, row));
  EXPECT_TRUE(sink.AddRow(2, row));
  sink.EndView();
  RunReport report;
  report.knitting_rows.assign(k.source.content.rows.size(), 0);
  report.knitting_rows[0] = 1;
  std::vector<std::string> errors;
  page.Finish(WidthCheck{}, report, &errors);
  EXPECT_TRUE(errors.empty());
  const std::string text = ReadFileBytes(path).value_or("");
  EXPECT_NE(text.find("\"code\":\"knit-after-drop\""), std::string::npos) << "the model's finding is listed";
  EXPECT_NE(text.find("\"needleOffset\":0"), std::string::npos);
  EXPECT_NE(text.find("\"carrierNames\":[\"A\",\"B\"]"), std::string::npos);
  EXPECT_NE(text.find("\"knitout\":true"), std::string::npos);

  // Past the model's limit the page says where its findings are instead.
  ViewerPage large(path, k.source, k.check, FakeExports());
  RunOptions large_options;
  PageLook look;
  look.max_model_text = 100;
  large.Begin(look, &large_options);
  ASSERT_EQ(large_options.sinks.size(), 1u);
  large_options.sinks[0]->BeginView(sim);
  EXPECT_TRUE(large_options.sinks[0]->AddRow(1, row));
  EXPECT_TRUE(large_options.sinks[0]->AddRow(2, row));
  large_options.sinks[0]->EndView();
  large.Finish(WidthCheck{}, report, &errors);
  EXPECT_TRUE(errors.empty());
  const std::string large_text = ReadFileBytes(path).value_or("");
  EXPECT_EQ(large_text.find("\"code\":\"knit-after-drop\""), std::string::npos);
  EXPECT_NE(large_text.find("the knitout model's findings are not on this page: it runs them for programs up to 100 bytes"
                            " of knitout, this one has " + std::to_string(k.text.size()) + " bytes (corvalin_host check gives them)"),
            std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace host
