#include "check/program_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/text_util.h"
#include "formats/program_file.h"

namespace host {
namespace {

Program ParseOk(const std::string& text) {
  auto r = ParseProgram(text, "t.kpf");
  if (const auto* e = std::get_if<ParseError>(&r)) {
    ADD_FAILURE() << e->ToString();
    return Program{};
  }
  return std::get<Program>(std::move(r));
}

struct ReportCase {
  std::string text;
  bool ok;
  std::vector<std::string> records;  // type and fields as written back below
};

std::string Show(const CollisionRecord& r) {
  switch (r.type) {
    case 1: return "1 needle " + std::to_string(r.needle);
    case 2:
      return "2 bed " + std::to_string(r.bed) + " rail " + std::to_string(r.rail) + " letter '" + r.letter + "' at " +
             std::to_string(r.position);
    default:
      return "3 rail " + std::to_string(r.rail) + " '" + r.letter + "' rail " + std::to_string(r.rail_b) + " '" +
             r.letter_b + "' at " + std::to_string(r.position);
  }
}

TEST(CollisionReport, RecordsAreReadByTheirTypes) {
  const ReportCase cases[] = {
      {"", true, {}},
      {"1 5 ", true, {"1 needle 5"}},
      {"1 5 1 -2 ", true, {"1 needle 5", "1 needle -2"}},
      {"2 1 1 b -2 ", true, {"2 bed 1 rail 1 letter 'b' at -2"}},
      {"2 2 3   17 ", true, {"2 bed 2 rail 3 letter ' ' at 17"}},  // a slot without a letter
      {"3 3 a 2 a 23 3 2 a 1 a 11 ", true, {"3 rail 3 'a' rail 2 'a' at 23", "3 rail 2 'a' rail 1 'a' at 11"}},
      {"1 5", false, {}},          // every token ends with a blank
      {"4 1 ", false, {}},         // no such record
      {"2 1 1 ab 5 ", false, {}},  // a letter is one character
      {"1 x ", false, {}},
      {"3 1 a 2 b ", false, {}},   // cut short
  };
  for (const ReportCase& c : cases) {
    std::vector<CollisionRecord> records;
    EXPECT_EQ(ParseCollisionReport(c.text, &records), c.ok) << "'" << c.text << "'";
    if (!c.ok) continue;
    std::vector<std::string> shown;
    for (const CollisionRecord& r : records) shown.push_back(Show(r));
    EXPECT_EQ(shown, c.records) << "'" << c.text << "'";
  }
}

// A program with one host fault of each kind, and an end-position change that is no jump.
const char kFaults[] =
    "job\n"                                        // 1
    "  needles = 12\n"                             // 2
    "  left_margin = 2\n"                          // 3
    "  rails = 2\n"                                // 4
    "row >\n"                                      // 5
    "  front = .*2 M*8 .*2\n"                      // 6
    "  carrier rail=1 slot=1 from=-1 to=8\n"       // 7
    "row <\n"                                      // 8: knits without a carrier
    "  front = .*3 F*7 .*2\n"                      // 9
    "row <\n"                                      // 10
    "  front = .*2 M*8 .*2\n"                      // 11
    "  carrier rail=3 slot=1 from=-1 to=5\n"       // 12: starts at 5, stands at 8; rail 3 of 2
    "row >\n"                                      // 13
    "  carrier id=x rail=1 slot=2 from=0 to=4\n"   // 14
    "  endpos stroke=x right=6\n"                  // 15
    "row <\n"                                      // 16
    "  carrier rail=1 slot=2 from=0 to=6\n"        // 17: stands at 6 since line 15
    "row >\n"                                      // 18
    "  back = .*4 C .*7\n";                        // 19: a split needs yarn too

TEST(HostFindings, NoCarrierJumpAndMissingRail) {
  const Program p = ParseOk(kFaults);
  CheckSource s;
  s.program = &p;
  EXPECT_EQ(ListFindings(HostFindings(s)),
            "8\terror\tno-carrier\tf1\t-\tknits, tucks or splits without a carrier stroke in the row\n"
            "12\terror\tmissing-rail\t-\tslot 1\truns on rail 3; the machine has 2 rails\n"
            "12\twarning\tcarrier-jump\t5\tslot 1\tstarts its stroke at 5 but stands at 8\n"
            "18\terror\tno-carrier\tb2\t-\tknits, tucks or splits without a carrier stroke in the row\n");
}

// The hand-written samples: the jacquard runs each carrier the same way in every row, and rib
// and racked start a stroke at the far side after a row without yarn. The intarsia sample
// corrects an end with `endpos` and goes on from there: no jump.
TEST(HostFindings, FindTheJumpsOfTheHandWrittenSamples) {
  std::map<std::string, std::vector<std::string>> found;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(CORVALIN_SOURCE_DIR) + "/samples/programs")) {
    if (entry.path().extension() != ".kpf") continue;
    const Program p = ParseOk(*ReadFileBytes(entry.path().string()));
    CheckSource s;
    s.program = &p;
    for (const Finding& f : HostFindings(s)) {
      found[entry.path().filename().string()].push_back(std::to_string(f.line) + ": " + f.what);
    }
  }
  const std::map<std::string, std::vector<std::string>> expected = {
      {"jacquard.kpf",
       {"33: starts its stroke at -2 but stands at 33", "37: starts its stroke at 33 but stands at -2",
        "42: starts its stroke at -2 but stands at 33", "46: starts its stroke at 33 but stands at -2",
        "50: starts its stroke at -2 but stands at 33", "54: starts its stroke at 33 but stands at -2"}},
      {"racked.kpf", {"39: starts its stroke at 21 but stands at -2"}},
      {"rib.kpf", {"55: starts its stroke at 21 but stands at -2"}}};
  EXPECT_EQ(found, expected);
}

TEST(HostFindings, ImportWarningsJoinTheTableWithTheirRow) {
  const Program p = ParseOk("job\n  needles = 4\nrow >\n");
  std::vector<RowSource> rows(1);
  rows[0].first_line = 5;
  rows[0].last_line = 9;
  const std::vector<SourceNote> warnings = {{7, 1, "'pause': stop", 1, {}}, {12, 3, "later", 1, {}}};
  CheckSource s;
  s.program = &p;
  s.rows = &rows;
  s.warnings = &warnings;
  const std::vector<Finding> f = HostFindings(s);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].kind, FindingKind::kImportWarning);
  EXPECT_EQ(f[0].row, 1);
  EXPECT_EQ(f[0].line, 7);
  EXPECT_EQ(f[1].row, 0);
}

// Needles and lines as a knitout program names them: the row is racked by 1 with the front bed
// racking, knitout needle n stands at position n - 10.
TEST(CollisionFindings, NameKnitoutNeedlesLinesAndCarriers) {
  Program p;
  p.job.needles = 20;
  p.job.left_margin = 4;
  p.job.racking_bed = 0;
  Row row;
  row.line = 30;
  row.racking = 1;
  CarrierStroke a;
  a.line = 31;
  a.slot = 1;
  row.actions.emplace_back(a);
  p.events.emplace_back(row);
  std::vector<RowSource> rows(1);
  rows[0].SetLine(false, 4 + 2, 33);  // front needle position 2
  rows[0].SetLine(true, 4 + 3, 35);   // back needle position 3
  rows[0].SetLine(true, 4 + 8, 36);
  const std::vector<std::string> names = {"A", "B"};
  CheckSource s;
  s.program = &p;
  s.rows = &rows;
  s.carrier_names = &names;
  s.needle_offset = 10;
  std::vector<CollisionRecord> records;
  ASSERT_TRUE(ParseCollisionReport("1 3 2 2 1 b 8 2 1 1 a 0 3 1 a 1 b 5 3 1 b 1 a 7 ", &records));
  auto slot_of = [](int rail, char letter) { return rail == 1 && letter == 'a' ? 1 : rail == 1 && letter == 'b' ? 2 : 0; };
  std::vector<Finding> f;
  CollisionFindings(s, 0, std::get<Row>(p.events[0]), records, slot_of, &f);
  EXPECT_EQ(ListFindings(f),
            "35\terror\tfacing-needles\tf12/b13\t-\tfacing needles act together and are no transfer pair\n"
            "36\terror\tcarrier-over-needle\tb18\tB\tparked carrier stands at 18, over a selected needle\n"
            "31\terror\tcarrier-over-needle\tf9\tA\tcarrier starts its stroke at 10, over a selected needle\n"
            "31\twarning\tcarriers-close\t15\tA/B\tcarriers closer than the minimum distance\n"
            "30\twarning\tcarriers-close\t17\tB/A\tcarriers closer than the minimum distance\n");
}

TEST(FormatFindings, NothingFound) { EXPECT_EQ(FormatFindings({}), "no findings\n"); }

// Findings of one code are one line at the first of them, with their count and first lines;
// severity and code have columns of their own, notes follow the table.
TEST(FormatFindings, OneLineACodeWithItsCountAndFirstLines) {
  std::vector<Finding> f;
  for (int line : {40, 41, 41, 43, 50, 52, 60}) {
    Finding x;
    x.kind = FindingKind::kModel;
    x.code = "xfer-empty";
    x.line = line;
    x.needle = "b" + std::to_string(line);
    x.what = "xfer from b" + std::to_string(line);
    f.push_back(x);
  }
  Finding e;
  e.kind = FindingKind::kProgramError;
  e.code = "not-facing";
  e.line = 7;
  e.what = "f1 faces b-1 at racking 2: expected b-1";
  f.insert(f.begin(), e);
  EXPECT_EQ(FormatFindings(f, {"t.k:3:1: note: something left out"}),
            "line  row  needle  bed  carrier  severity  code        finding\n"
            "   7    -  -       -    -        error     not-facing  f1 faces b-1 at racking 2: expected b-1\n"
            "  40    -  b40     -    -        warning   xfer-empty  xfer from b40 (7 times; lines 40, 41, 43, 50, 52, ...)\n"
            "t.k:3:1: note: something left out\n"
            "1 error, 7 warnings: not-facing 1, xfer-empty 7\n");
  EXPECT_EQ(ErrorCount(f, false), 1);
  EXPECT_EQ(ErrorCount(f, true), 8);
}

}  // namespace
}  // namespace host
