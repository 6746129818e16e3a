/*
 * Exercises the program-file parser and the translation-table parser through GoogleTest. ParseOk
 * turns a parse into a Program, or into a recorded failure. Bytes builds the expected selection
 * rows that the row tests compare against. The tests cover job header fields and their defaults,
 * row fields, how selection codes expand through groups, counts and fills, and the carrier,
 * collision and end-position actions. They also cover the event order of repeats, sections and bar
 * commands, and how defaults blocks carry forward. A parameterized table pins the exact
 * "file:line:column: message" text for each malformed input, and one test compares DumpProgram
 * output of the sample programs against stored dumps.
 */
#include "program_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "text_util.h"
#include "translation_table.h"

namespace host {
namespace {

// ADD_FAILURE records the error without stopping the test. It returns an empty Program so that
// later ASSERT_EQ checks on the event count fail cleanly instead of std::get throwing on a missing
// alternative. The name "t.kpf" appears only in error text.
Program ParseOk(const std::string& text) {
  auto r = ParseProgram(text, "t.kpf");
  if (const auto* e = std::get_if<ParseError>(&r)) {
    ADD_FAILURE() << e->ToString();
    return Program{};
  }
  return std::get<Program>(r);
}

// Maps 'T' to kTransferCode, 'R' to kReceiveCode and '.' to 0, and keeps every other character as
// its own byte. For example, "TR.M" becomes {kTransferCode, kReceiveCode, 0, 'M'}.
std::vector<uint8_t> Bytes(const std::string& s) {
  std::vector<uint8_t> v;
  for (char c : s) v.push_back(c == 'T' ? kTransferCode : c == 'R' ? kReceiveCode : c == '.' ? 0 : static_cast<uint8_t>(c));
  return v;
}

TEST(ProgramFile, JobHeaderDefaultsAndFields) {
  // Fields stand one per indented line here. A '#' after a quoted value starts a comment, and
  // racking_bed=front must come out as 0.
  const Program p = ParseOk(
      "# header only\n"
      "job\n"
      "  needles = 12\n"
      "  machine_name = \"BREMWALDE VK1\"   # a comment after a value\n"
      "  racking_bed = front\n"
      "  bar_zone = shown\n"
      "  program_name = \"M\\xE4 \\\"x\\\"\"\n"
      "  output = out/RIB.IDX\n");
  EXPECT_EQ(p.job.needles, 12);
  EXPECT_EQ(p.job.machine_name, "BREMWALDE VK1");
  EXPECT_EQ(p.job.racking_bed, 0);
  EXPECT_TRUE(p.job.bar_zone_shown);
  // The escapes \x with two hex digits and \" each yield a single byte in the stored name.
  EXPECT_EQ(p.job.program_name, "M\xE4 \"x\"");
  EXPECT_EQ(p.job.output, "out/RIB.IDX");
  // Defaults of a hand-written file.
  EXPECT_TRUE(p.job.simulation);
  EXPECT_TRUE(p.job.model_image);
  EXPECT_TRUE(p.job.machine_file.empty());
  EXPECT_TRUE(p.events.empty());
}

TEST(ProgramFile, RowsCodesAndActions) {
  // Job fields may also follow 'job' on the same line as key=value pairs.
  const Program p = ParseOk(
      "job needles=10 left_margin=2\n"
      "row > speed=500 comment=\"first row\"\n"
      "  front = (M-)*                # fill, cut at the last needle\n"
      "  back  = T R .*3 (Ff)*2 h\n"
      "  density_front1 = 12 N12\n"
      "  front_densities = 5*4, 7*\n"
      "  racking_change = 4 flag\n"
      "  carrier id=a rail=2 slot=auto from=0 to=9 type=2\n"
      "  crash distance=3 tolerance=1\n"
      "row <\n"
      "  racking = -2\n"
      "  comb = now\n"
      "  clamps = C.O.\n"
      "  cutter = both\n"
      "  endpos stroke=a right=7\n");
  ASSERT_EQ(p.events.size(), 2u);
  ASSERT_EQ(p.row_count, 2);
  const Row& r1 = std::get<Row>(p.events[0]);
  EXPECT_EQ(r1.direction, '>');
  EXPECT_EQ(r1.speed, 500);
  EXPECT_EQ(r1.comment, "first row");
  // The group (M-) is repeated as a fill up to the 10 needles, so its 2 codes are used 5 times.
  EXPECT_EQ(r1.front, Bytes("M-M-M-M-M-"));
  // Blanks between codes are ignored. The codes count T, R, three '.', FfFf and h, which makes
  // 2+3+4+1 = 10, so no fill is needed.
  EXPECT_EQ(r1.back, Bytes("TR...FfFfh"));
  EXPECT_EQ(r1.densities[0].value, 12);
  EXPECT_EQ(r1.densities[0].name, "N12");
  // "5*4, 7*" gives four 5s, then the fill gives 7 for the remaining 10-4 = 6 needles.
  EXPECT_EQ(r1.front_densities, (std::vector<int16_t>{5, 5, 5, 5, 7, 7, 7, 7, 7, 7}));
  EXPECT_TRUE(r1.back_densities.empty());
  // The word "flag" sets bit 0x8000 on top of column 4.
  EXPECT_EQ(r1.racking_change, 0x8000 | 4);
  // A row without a comb field holds kNoCombRequest.
  EXPECT_EQ(r1.comb, kNoCombRequest);
  ASSERT_EQ(r1.actions.size(), 2u);
  const auto& c = std::get<CarrierStroke>(r1.actions[0]);
  EXPECT_EQ(c.rail, 2);
  // slot=auto is stored as kChooseSlot rather than as a number.
  EXPECT_EQ(c.slot, kChooseSlot);
  EXPECT_EQ(c.to, 9);
  // A single type=2 sets both start_type and end_type.
  EXPECT_EQ(c.start_type, 2);
  EXPECT_EQ(c.end_type, 2);
  const auto& t = std::get<CollisionTest>(r1.actions[1]);
  EXPECT_TRUE(t.needle_pairs);
  EXPECT_EQ(t.min_distance, 3);

  const Row& r2 = std::get<Row>(p.events[1]);
  EXPECT_EQ(r2.racking, -2);
  EXPECT_EQ(r2.racking_after, -2);  // follows the racking unless given
  EXPECT_EQ(r2.comb, kCombNow);
  // Each '.' in the clamps field is stored as a blank, and the field always holds four characters.
  EXPECT_EQ(std::string(r2.clamps, 4), "C O ");
  // cutter=both maps to 3.
  EXPECT_EQ(r2.cutter_sides, 3);
  EXPECT_EQ(r2.front, std::vector<uint8_t>(10, 0));  // no selection: all needles idle
  // The stroke id 'a' was declared in the first row, so endpos resolves ids across rows.
  const auto& e = std::get<EndPositionChange>(r2.actions[0]);
  EXPECT_EQ(e.stroke, "a");
  EXPECT_TRUE(e.right_end);
  EXPECT_EQ(e.position, 7);
}

// Each dump under tests/host/parsed/ pins what its sample parsed to before the parser was
// rewritten for speed; a new sample needs no dump.
TEST(ProgramFile, SamplesParseToTheirPinnedDumps) {
  namespace fs = std::filesystem;
  // CORVALIN_SOURCE_DIR is supplied by the build as the source tree root.
  const fs::path top = CORVALIN_SOURCE_DIR;
  int compared = 0;
  // Each file in the dump directory drives one comparison, and its stem names the sample .kpf to
  // parse.
  for (const fs::directory_entry& entry : fs::directory_iterator(top / "tests/host/parsed")) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    const auto dump = ReadFileBytes(entry.path().string());
    const auto text = ReadFileBytes((top / "samples/programs" / (name + ".kpf")).string());
    // A dump without a readable sample of the same stem fails this entry.
    ASSERT_TRUE(dump && text);
    EXPECT_EQ(DumpProgram(ParseOk(*text)), *dump);
    ++compared;
  }
  // Requiring at least 6 comparisons keeps an empty or misplaced dump directory from passing with
  // nothing checked.
  EXPECT_GE(compared, 6);
}

TEST(ProgramFile, RepeatsSectionsAndBar) {
  const Program p = ParseOk(
      "job needles=4\n"
      "section needles=2 first=1 second=3 text=\"A\"\n"
      "repeat number=1 count=3 comment=\"body\"\n"
      "row >\n"
      "endrepeat\n"
      "bar show\n"
      "bar row=1\n");
  // Sections, repeat markers and bar commands are events in file order alongside rows, giving 6
  // events here.
  ASSERT_EQ(p.events.size(), 6u);
  EXPECT_EQ(std::get<NeedleSection>(p.events[0]).second, 3);
  EXPECT_EQ(std::get<RepeatBegin>(p.events[1]).count, 3);
  EXPECT_TRUE(std::holds_alternative<Row>(p.events[2]));
  EXPECT_TRUE(std::holds_alternative<RepeatEnd>(p.events[3]));
  EXPECT_TRUE(std::get<BarCommand>(p.events[4]).show);
  EXPECT_EQ(std::get<BarCommand>(p.events[5]).row, 1);
}

struct BadCase {
  const char* text;
  // The expected text omits the file name, because the test prepends "bad.kpf:".
  const char* expected;  // "line:column: message"
};

class ProgramFileErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ProgramFileErrors, ReportsLineColumnAndWhatWasExpected) {
  // The parse must fail, and the whole ToString text must match, including the position.
  auto r = ParseProgram(GetParam().text, "bad.kpf");
  ASSERT_TRUE(std::holds_alternative<ParseError>(r)) << GetParam().text;
  EXPECT_EQ(std::get<ParseError>(r).ToString(), std::string("bad.kpf:") + GetParam().expected);
}

// Positions point at the first column of the offending token. In "  front = MMXM" the value starts
// at column 11, so 'X' is reported at 13. In "needles = 4x" the report is at column 12, where the
// digits stop. Structural errors such as a missing 'needles' or an unclosed repeat point at the
// line of the statement they belong to.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramFileErrors,
    ::testing::Values(
        BadCase{"", "1:1: expected the job header ('job'); the file has none"},
        BadCase{"row >\n", "1:1: expected the job header ('job') first"},
        BadCase{"job\n  simulation = on\n", "1:1: the job header lacks 'needles'"},
        BadCase{"job\nneedles = 0\n", "2:11: 'needles' is 0, expected a whole number from 1 to 2000"},
        BadCase{"job\nneedles = 4x\n", "2:12: expected a whole number from 1 to 2000 for 'needles', found '4x'"},
        BadCase{"job\nneedles = 4\nneedles = 5\n", "3:1: 'needles' is given twice"},
        BadCase{"job\nneedles = 4\ncolour = 3\n", "3:1: unknown job field 'colour'"},
        BadCase{"job needles=4\nrow\n", "2:4: expected the direction '>' or '<' after 'row'"},
        BadCase{"job needles=4\nrow ^\n", "2:5: expected the direction '>' or '<' after 'row'"},
        BadCase{"job needles=4\nrow >\n  front = MMXM\n", "3:13: expected a selection code (M m F f G g S s C - H h T R .), found 'X'"},
        BadCase{"job needles=4\nrow >\n  front = MMM\n", "3:11: 'front' gives 3 values, the job has 4 needles (end with a fill such as '.*')"},
        BadCase{"job needles=4\nrow >\n  back = M*3 F*2\n", "3:14: 'back' runs past the last needle here: the job has 4 needles"},
        BadCase{"job needles=4\nrow >\n  back = M* F*\n", "3:13: only one fill ('*' without a count) per line of 'back'"},
        BadCase{"job needles=4\nrow >\n  back = (MF*\n", "3:10: expected ')' to close this '('"},
        BadCase{"job needles=4\nrow >\n  back = MF)*2\n", "3:12: a ')' without its '('"},
        BadCase{"job needles=4\nrow >\n  back = M*0 .*\n", "3:12: expected a count of at least 1"},
        BadCase{"job needles=4\nrow >\n  comment = \"open\n", "3:18: expected '\"' to close the text"},
        BadCase{"job needles=4\nrow >\n  comment = \"a\\qb\"\n", "3:15: expected \\\\, \\\" or \\x and two hex digits in the text of 'comment'"},
        BadCase{"job needles=4\nrow >\n  racking = 200\n", "3:13: 'racking' is 200, expected a whole number from -128 to 127"},
        BadCase{"job needles=4\nrow >\n  comb = later\n", "3:10: expected a whole number from 0 to 253 for 'comb (none, now or strokes until the comb)', found 'later'"},
        BadCase{"job needles=4\nrow >\n  clamps = CXO.\n", "3:13: expected C, O or . in 'clamps', found 'X'"},
        BadCase{"job needles=4\nrow >\n  highlight = maybe\n", "3:15: expected on or off for 'highlight', found 'maybe'"},
        BadCase{"job needles=4\nrow >\n  carrier rail=1 from=0\n", "3:3: a carrier stroke needs 'from' and 'to'"},
        BadCase{"job needles=4\nrow >\n  carrier from=0 to=3 slot=255\n", "3:28: 'slot (auto or 1 to 254)' is 255, expected a whole number from 1 to 254"},
        BadCase{"job needles=4\nrow >\n  carrier from=0 to=3 colour=2\n", "3:23: unknown carrier field 'colour'"},
        BadCase{"job needles=4\nrow >\n  crash\n  carrier from=0 to=3\n", "4:3: carrier strokes come before the collision test of the row"},
        BadCase{"job needles=4\nrow >\n  carrier from=0 to=3\n  speed = 3\n", "4:3: the fields of a row come before its carrier strokes and tests"},
        BadCase{"job needles=4\ncarrier from=0 to=3\n", "2:1: 'carrier' belongs to a row; start one with 'row >' or 'row <'"},
        BadCase{"job needles=4\nrow >\n  endpos stroke=z right=3\n", "3:17: no earlier carrier stroke has the id 'z'"},
        BadCase{"job needles=4\nrow >\n  carrier id=a from=0 to=3\n  endpos stroke=a right=3 left=1\n", "4:3: 'endpos' needs exactly one of 'left' and 'right'"},
        BadCase{"job needles=4\nrepeat number=1\nrepeat number=2\n", "3:1: a repeat inside a repeat; close the one of line 2 first"},
        BadCase{"job needles=4\nrepeat number=1\nrow >\n", "2:1: this repeat is not closed by 'endrepeat'"},
        BadCase{"job needles=4\nendrepeat\n", "2:1: 'endrepeat' without a 'repeat'"},
        BadCase{"job needles=4\nrow >\nspeed = 1\nsection needles=2\nspeed = 2\n", "5:1: the field 'speed' stands outside a job header or row"},
        BadCase{"job needles=4\nrow >\njob needles=5\n", "3:1: a second job header; a file holds one job"},
        BadCase{"job needles=4\nknit >\n", "2:1: expected a statement (defaults, row, carrier, crash, endpos, repeat, endrepeat, section, bar), found 'knit'"},
        BadCase{"job needles=4\nbar sideways\n", "2:5: expected 'show', 'hide' or 'row=N' after 'bar'"},
        BadCase{"job\nneedles = 4\n\toutput = X.IDX\n", "3:1: a tab character; use blanks"},
        BadCase{"job\nneedles = 4\noutput = out/RIB.IDXX\n", "3:10: expected an output file name with a three-letter extension, such as RIB.IDX"},
        BadCase{"job needles=4\nrow > racking_change=9\n", "2:22: 'racking_change (none or a column)' is 9, expected a whole number from 0 to 4"}));

// Each line pairs a quoted German text with its quoted translation, and '#' lines are comments.
// Keys keep their leading blanks, and the \x escapes yield raw bytes.
TEST(TranslationTable, ParsesPairsAndReportsFaults) {
  auto ok = ParseTranslationTable("# comment\n\" Kamm\" = \" Comb\"\n\"Feinheit wurde ge\\xE4ndert!\" = \"Gauge changed!\"\n", "t.txt");
  ASSERT_TRUE(std::holds_alternative<TranslationTable>(ok));
  const auto& t = std::get<TranslationTable>(ok);
  // The leading blank inside the quotes is part of both the key and the value.
  EXPECT_EQ(t.at(" Kamm"), " Comb");
  EXPECT_EQ(t.at("Feinheit wurde ge\xE4ndert!"), "Gauge changed!");

  const std::pair<const char*, const char*> bad[] = {
      {"\"a\" \"b\"\n", "t.txt:1:5: expected '=' between the German text and its translation"},
      {"\"a\" = b\n", "t.txt:1:7: expected a text in double quotes"},
      {"\"a\" = \"b\"\n\"a\" = \"c\"\n", "t.txt:2:10: this German text is translated twice"},
      {"\"a\" = \"b\" x\n", "t.txt:1:11: expected the end of the line after the translation"}};
  // Each malformed table must fail, and the full message must match, including the "t.txt:"
  // prefix.
  for (const auto& [text, expected] : bad) {
    auto r = ParseTranslationTable(text, "t.txt");
    ASSERT_TRUE(std::holds_alternative<ParseError>(r)) << text;
    EXPECT_EQ(std::get<ParseError>(r).ToString(), expected);
  }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(ProgramFile, DefaultsStartEveryLaterRow) {
  // Lines after 'defaults' set fields of the defaults block, not of the row before it. Here that
  // is speed 300, front M* and density 9.
  const Program p = ParseOk(
      "job needles=4\n"
      "row >\n"
      "defaults speed=300\n"
      "  front = M*\n"
      "  density_front1 = 9\n"
      "row <\n"
      "row > speed=100\n"
      "  front = F*\n"
      "defaults\n"
      "row <\n");
  ASSERT_EQ(p.row_count, 4);
  EXPECT_EQ(std::get<Row>(p.events[0]).speed, 0);  // defaults apply only after them
  const Row& r2 = std::get<Row>(p.events[1]);
  EXPECT_EQ(r2.speed, 300);
  // M* fills all 4 needles with 'M' from the defaults.
  EXPECT_EQ(r2.front, std::vector<uint8_t>(4, 'M'));
  EXPECT_EQ(r2.densities[0].value, 9);
  const Row& r3 = std::get<Row>(p.events[2]);
  // A row field overrides the default, while unset fields such as density_front1 still take
  // theirs.
  EXPECT_EQ(r3.speed, 100);
  EXPECT_EQ(r3.front, std::vector<uint8_t>(4, 'F'));
  EXPECT_EQ(r3.densities[0].value, 9);
  EXPECT_EQ(std::get<Row>(p.events[3]).speed, 0);  // an empty defaults block clears them
}

}  // namespace
}  // namespace host
