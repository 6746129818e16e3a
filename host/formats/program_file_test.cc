/*
 * Tests the program-file parser and the translation-table parser by feeding them texts and
 * checking the parsed values, the exact "file:line:column: message" of each refusal, and the dumps
 * of sample files. Every global operator new of the test binary is replaced by one that adds each
 * request to g_bytes_allocated. The memory tests read that counter before and after a parse to
 * bound what one parse takes. One test lowers g_allocation_limit so that a single allocation
 * throws std::bad_alloc, and checks that the parser turns this into a ParseError instead of
 * crashing.
 */
#include "formats/program_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "base/text_util.h"
#include "formats/translation_table.h"

// Every allocation of this test program is counted, so that a test can bound what the parser
// takes for a hostile input.
namespace {
// Running total of bytes asked for through operator new. Nothing ever subtracts from it, so only
// the difference between two readings around a call means anything.
std::atomic<uint64_t> g_bytes_allocated{0};
// Tests set this relative to g_bytes_allocated and reset it afterwards; the throwing path also
// resets it, so at most one allocation fails per setting.
std::atomic<uint64_t> g_allocation_limit{UINT64_MAX};  // past it, one allocation fails
}  // namespace

// The replacements pair malloc with free, which the compiler cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// The size is added before the comparison, so the failing request still counts. Resetting the
// limit before throwing lets the code that handles bad_alloc allocate its error message. Example:
// with the limit at the current total plus 200 KiB, the first request that carries the total past
// it throws.
void* operator new(size_t size) {
  if ((g_bytes_allocated += size) > g_allocation_limit) {
    g_allocation_limit = UINT64_MAX;
    throw std::bad_alloc();
  }
  // A zero-byte request still asks malloc for one byte, so operator new returns a distinct
  // non-null pointer as the language requires.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Array allocations go through the same counter and limit.
void* operator new[](size_t size) { return operator new(size); }
// Every delete form frees with free because every new form got its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// The library's nothrow forms (std::stable_sort's buffer) must come from the same heap.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // The nothrow form goes through the counting operator new, so its bytes are counted and the
  // limit applies to it too. A bad_alloc from the limit or from malloc becomes nullptr, as the
  // nothrow contract requires.
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
// Forwards to the single nothrow form above, which does the counting and the catch.
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace host {
namespace {

// Records a non-fatal failure with the parser's message and returns an empty Program, so the test
// goes on. Its later ASSERTs on event counts then stop it cleanly.
Program ParseOk(const std::string& text) {
  auto r = ParseProgram(text, "t.kpf");
  if (const auto* e = std::get_if<ParseError>(&r)) {
    ADD_FAILURE() << e->ToString();
    return Program{};
  }
  return std::get<Program>(r);
}

// Turns a code string into stored codes the way a selection line is parsed: 'T' becomes
// kTransferCode, 'R' becomes kReceiveCode, '.' becomes 0, and any other character keeps its byte
// value. For example, "TR.M" gives {kTransferCode, kReceiveCode, 0, 'M'}.
std::vector<uint8_t> Bytes(const std::string& s) {
  std::vector<uint8_t> v;
  for (char c : s) v.push_back(c == 'T' ? kTransferCode : c == 'R' ? kReceiveCode : c == '.' ? 0 : static_cast<uint8_t>(c));
  return v;
}

// Covers both spellings of a field (spaced "key = value" lines under the header), a comment after
// a quoted value, the \xHH and \" escapes, a bare value containing '/' and '.', and the defaults
// of every field left out.
TEST(ProgramFile, JobHeaderDefaultsAndFields) {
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
  // The word front is stored as 0.
  EXPECT_EQ(p.job.racking_bed, 0);
  EXPECT_TRUE(p.job.bar_zone_shown);
  // The \xE4 escape yields one byte, and each \" yields a quote inside the text.
  EXPECT_EQ(p.job.program_name, "M\xE4 \"x\"");
  EXPECT_EQ(p.job.output, "out/RIB.IDX");
  // Defaults of a hand-written file.
  EXPECT_TRUE(p.job.simulation);
  EXPECT_TRUE(p.job.model_image);
  EXPECT_TRUE(p.job.machine_file.empty());
  EXPECT_TRUE(p.events.empty());
}

// Fields can stand on the job and row lines themselves as key=value, or on indented lines of their
// own.
TEST(ProgramFile, RowsCodesAndActions) {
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
  // A bare '*' fills the rest of the row. The group "M-" has two codes, so ten needles take it
  // five times.
  EXPECT_EQ(r1.front, Bytes("M-M-M-M-M-"));
  // Blanks between codes are ignored. The counts add up to the ten needles: T and R give 2, ".*3"
  // gives 3, "(Ff)*2" gives 4 and "h" gives 1.
  EXPECT_EQ(r1.back, Bytes("TR...FfFfh"));
  EXPECT_EQ(r1.densities[0].value, 12);
  EXPECT_EQ(r1.densities[0].name, "N12");
  // "5*4" gives four fives; the fill "7*" takes the remaining six needles of the ten.
  EXPECT_EQ(r1.front_densities, (std::vector<int16_t>{5, 5, 5, 5, 7, 7, 7, 7, 7, 7}));
  EXPECT_TRUE(r1.back_densities.empty());
  // The word flag sets the 0x8000 bit above the column 4.
  EXPECT_EQ(r1.racking_change, 0x8000 | 4);
  // A row without a comb field carries kNoCombRequest.
  EXPECT_EQ(r1.comb, kNoCombRequest);
  ASSERT_EQ(r1.actions.size(), 2u);
  const auto& c = std::get<CarrierStroke>(r1.actions[0]);
  EXPECT_EQ(c.rail, 2);
  // slot=auto is stored as kChooseSlot.
  EXPECT_EQ(c.slot, kChooseSlot);
  EXPECT_EQ(c.to, 9);
  // A single type= sets both the start and the end type.
  EXPECT_EQ(c.start_type, 2);
  EXPECT_EQ(c.end_type, 2);
  const auto& t = std::get<CollisionTest>(r1.actions[1]);
  // needle_pairs is true although the crash line gives no pairs field.
  EXPECT_TRUE(t.needle_pairs);
  EXPECT_EQ(t.min_distance, 3);

  const Row& r2 = std::get<Row>(p.events[1]);
  EXPECT_EQ(r2.racking, -2);
  EXPECT_EQ(r2.racking_after, -2);  // follows the racking unless given
  EXPECT_EQ(r2.comb, kCombNow);
  // Each '.' of the clamps is stored as a blank.
  EXPECT_EQ(std::string(r2.clamps, 4), "C O ");
  // The word both is stored as 3.
  EXPECT_EQ(r2.cutter_sides, 3);
  EXPECT_EQ(r2.front, std::vector<uint8_t>(10, 0));  // no selection: all needles idle
  // The endpos of the second row names the stroke id 'a' from the first row, so ids stay known
  // across rows.
  const auto& e = std::get<EndPositionChange>(r2.actions[0]);
  EXPECT_EQ(e.stroke, "a");
  EXPECT_TRUE(e.right_end);
  EXPECT_EQ(e.position, 7);
}

// Each dump under tests/host/parsed/ pins what its sample parsed to before the parser was
// rewritten for speed; a new sample needs no dump.
TEST(ProgramFile, SamplesParseToTheirPinnedDumps) {
  namespace fs = std::filesystem;
  // CORVALIN_SOURCE_DIR is a build macro that holds the root of the source tree; the sample paths
  // are built from it.
  const fs::path top = CORVALIN_SOURCE_DIR;
  int compared = 0;
  // The loop walks the dumps, not the samples, so a sample without a dump is never parsed here.
  // Each dump's file stem names its sample under samples/programs with the .kpf extension.
  for (const fs::directory_entry& entry : fs::directory_iterator(top / "tests/host/parsed")) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    const auto dump = ReadFileBytes(entry.path().string());
    const auto text = ReadFileBytes((top / "samples/programs" / (name + ".kpf")).string());
    // A dump whose sample file is missing stops the test here instead of comparing against
    // nothing.
    ASSERT_TRUE(dump && text);
    // DumpProgram writes every value of the program, so any difference in the parsed result shows
    // up as a difference between the two texts.
    EXPECT_EQ(DumpProgram(ParseOk(*text)), *dump);
    ++compared;
  }
  // Catches a missing or emptied dump directory, which would otherwise pass with nothing compared.
  EXPECT_GE(compared, 6);
}

// Statements outside rows each become an event of their own, in file order.
TEST(ProgramFile, RepeatsSectionsAndBar) {
  const Program p = ParseOk(
      "job needles=4\n"
      "section needles=2 first=1 second=3 text=\"A\"\n"
      "repeat number=1 count=3 comment=\"body\"\n"
      "row >\n"
      "endrepeat\n"
      "bar show\n"
      "bar row=1\n");
  // The six events are, in order: the section, the repeat begin, the row, the repeat end, bar show
  // and bar row=1.
  ASSERT_EQ(p.events.size(), 6u);
  EXPECT_EQ(std::get<NeedleSection>(p.events[0]).second, 3);
  EXPECT_EQ(std::get<RepeatBegin>(p.events[1]).count, 3);
  EXPECT_TRUE(std::holds_alternative<Row>(p.events[2]));
  EXPECT_TRUE(std::holds_alternative<RepeatEnd>(p.events[3]));
  EXPECT_TRUE(std::get<BarCommand>(p.events[4]).show);
  EXPECT_EQ(std::get<BarCommand>(p.events[5]).row, 1);
}

// One refused text and its expected message, given without the file name.
struct BadCase {
  const char* text;
  const char* expected;  // "line:column: message"
};

class ProgramFileErrors : public ::testing::TestWithParam<BadCase> {};

// The file is named "bad.kpf", so every expected message is prefixed with "bad.kpf:" before the
// comparison.
TEST_P(ProgramFileErrors, ReportsLineColumnAndWhatWasExpected) {
  auto r = ParseProgram(GetParam().text, "bad.kpf");
  ASSERT_TRUE(std::holds_alternative<ParseError>(r)) << GetParam().text;
  EXPECT_EQ(std::get<ParseError>(r).ToString(), std::string("bad.kpf:") + GetParam().expected);
}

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
        BadCase{"job needles=4\nrow > racking_change=9\n", "2:22: 'racking_change (none or a column)' is 9, expected a whole number from 0 to 4"},
        BadCase{"job needles=4\nrow >\n  front = (M*) .*\n", "3:12: a fill ('*' without a count) cannot stand inside parentheses"},
        BadCase{"job needles=4\nrow >\n  front = () .*\n", "3:11: expected codes inside the parentheses"},
        BadCase{"job needles=4\nrow >\n  front = M*123456\n", "3:13: the count is larger than any row"},
        BadCase{"job needles=4\nrow >\n  front = M*2 .* X\n", "3:18: expected a selection code (M m F f G g S s C - H h T R .), found 'X'"},
        BadCase{"job needles=4\nrow > comment=\"a\"b\n", "2:18: expected a blank after the value of 'comment'"},
        BadCase{"job needles=4\nrow > speed= comment=x\n", "2:13: expected a value after '='"},
        BadCase{"job needles=4\nrow >\n  front_densities = 1*0 2*\n", "3:23: 'front_densities count' is 0, expected a whole number from 1 to 2000"},
        BadCase{"job needles=4\nrow >\n  front_densities = 1* 2*\n", "3:24: only one fill ('*' without a count) per line of 'front_densities'"},
        BadCase{"job needles=4\nrow >\n  front_densities = ,,\n", "3:21: expected density values for 'front_densities'"},
        BadCase{"job needles=4\nrow >\n  back_densities = 1 x*2\n", "3:22: expected a whole number from -32768 to 32767 for 'back_densities', found 'x'"},
        BadCase{"job needles=4\nrow >\n  carrier id=a from=0 to=3\n  endpos right=3\n", "4:3: 'endpos' needs 'stroke' (the id of a carrier stroke)"},
        BadCase{"job needles=4\nrow >\n  carrier id=a from=0 to=3\n  carrier id=a from=0 to=3\n", "4:14: the stroke id 'a' is used twice"},
        BadCase{"job needles=4\nrepeat count=2\n", "2:1: a repeat needs 'number'"},
        BadCase{"job needles=4\nrepeat number=1\nendrepeat now=1\n", "3:11: 'endrepeat' takes no fields"},
        BadCase{"job needles=4\nsection first=1\n", "2:1: a section needs 'needles'"},
        BadCase{"job needles=4\nbar row=1\n", "2:1: 'bar row=' needs a row before it"},
        BadCase{"job needles=4\nrow>\n", "2:4: expected a blank or '=' after 'row'"},
        BadCase{"job needles=4\n= 4\n", "2:1: expected a statement or a field name, found '='"},
        BadCase{"job needles=4\nrow > <\n", "2:7: unexpected '<' after the direction"},
        BadCase{"job needles=4\nrow >\n  comment = \"a\" b\n", "3:16: expected the end of the line after the text of 'comment'"},
        BadCase{"job needles=4\nrow >\n  comment = \"a\\x00b\"\n", "3:13: a text cannot hold the byte 0"},
        BadCase{"job needles=4\nrow >\n  racking_change = 2 flags\n", "3:22: expected 'flag' or the end of the line"},
        BadCase{"job needles=4\nrow >\n  front = M*3 (MM)*2\n", "3:15: 'front' runs past the last needle here: the job has 4 needles"},
        BadCase{"job needles=4\nrow >\n  speed = 99999999999\n", "3:21: expected a whole number from 0 to 65535 for 'speed', found '99999999999'"},
        BadCase{"job needles=4\nrow >\n  front = M M M M\n  front = M*\n", "4:3: 'front' is given twice"},
        BadCase{"job needles=4\nrow >\n  carrier from=0 to=3 from=1\n", "3:23: 'from' is given twice"},
        BadCase{"job needles=4\nrow >\n  density_front1 = 12 N 12\n", "3:23: expected a text in double quotes for 'density_front1 name'"},
        BadCase{"job needles=4\nrow >\n  cutter = middle\n", "3:12: expected none, left, right or both for 'cutter', found 'middle'"},
        BadCase{"job needles=4 racking_bed=side\n", "1:27: expected front or back for 'racking_bed', found 'side'"},
        BadCase{"job needles=4 bar_zone=maybe\n", "1:24: expected shown or hidden for 'bar_zone', found 'maybe'"},
        BadCase{"job needles=4\nrow >\n  crash pairs=on speed=2\n", "3:18: unknown collision-test field 'speed'"},
        BadCase{"job needles=4\nrow >\n  carrier from=0 to=3 type=3\n", "3:28: 'type (0, 1 or 2)' is 3, expected a whole number from 0 to 2"},
        // The characters of a quoted text stand one column after its quote (the old parser
        // pointed at the quote).
        BadCase{"job needles=4\nrow >\n  clamps = \"CXO.\"\n", "3:14: expected C, O or . in 'clamps', found 'X'"},
        BadCase{"job needles=4\nrow >\n  front = \"M\"\n", "3:11: expected a selection code (M m F f G g S s C - H h T R .), found '\"'"}));

// A few hundred bytes must not make the parser take more than a row's worth of memory, however
// far their counts multiply: counts are checked before anything is repeated.
struct HostileCase {
  // Names the generated test and is all that PrintTo prints.
  const char* name;
  // A std::string, so that a case can be built by calls such as Nested(50000).
  std::string text;
  const char* expected;
};

// Lets gtest print a case by its name instead of its text, which can be 100000 characters long.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class ProgramFileHostile : public ::testing::TestWithParam<HostileCase> {};

// The counter is read right around ParseProgram, so only the parse's own allocations, including
// its error, count toward the bound.
TEST_P(ProgramFileHostile, RefusedWithoutExpanding) {
  const uint64_t before = g_bytes_allocated;
  auto r = ParseProgram(GetParam().text, "bad.kpf");
  const uint64_t taken = g_bytes_allocated - before;
  ASSERT_TRUE(std::holds_alternative<ParseError>(r));
  EXPECT_EQ(std::get<ParseError>(r).ToString(), std::string("bad.kpf:") + GetParam().expected);
  // A row of 2000 needles holds 4000 codes; the text and the message come on top.
  EXPECT_LT(taken, 64u * 1024 + 2 * GetParam().text.size()) << taken << " bytes";
}

// Wraps one M in depth pairs of parentheses; for example, Nested(2) is "((M))".
std::string Nested(int depth) { return std::string(depth, '(') + "M" + std::string(depth, ')'); }

// Each message points at the group or item whose count first goes too far. Example: "  front = "
// takes ten columns, so in ThreeLevels the third '(' stands at column 13. In NestingOneTooDeep the
// seventeenth '(' stands at column 27, and DeepNesting is refused at that same column, before the
// rest of its 50000 levels.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramFileHostile,
    ::testing::Values(
        // 200 million codes from one line.
        HostileCase{"GroupOfGroups", "job needles=2000\nrow >\n  front = ((M*2000)*99999)\n",
                    "3:12: the group is longer than any row"},
        HostileCase{"ThreeLevels", "job needles=2000\nrow >\n  front = (((M*2000)*2000)*2000)\n",
                    "3:13: the group is longer than any row"},
        HostileCase{"LongItemsInAGroup", "job needles=2000\nrow >\n  back = (M*99999 F*99999) .*\n",
                    "3:11: the group is longer than any row"},
        HostileCase{"LongGroupInAGroup", "job needles=2000\nrow >\n  back = (M*1999 (FFFF)*99999) .*\n",
                    "3:18: the group is longer than any row"},
        HostileCase{"RowOverrun", "job needles=4\nrow >\n  front = M*99999 M*99999 (M*2000)*99999\n",
                    "3:11: 'front' runs past the last needle here: the job has 4 needles"},
        HostileCase{"DensityOverrun", "job needles=2000\nrow >\n  front_densities = 1*2000 1*2000 1*2000 1*2000\n",
                    "3:28: 'front_densities' runs past the last needle here: the job has 2000 needles"},
        // Deep nesting once overflowed the parser's stack.
        HostileCase{"DeepNesting", "job needles=4\nrow >\n  front = " + Nested(50000) + "\n",
                    "3:27: the groups nest more than 16 deep here"},
        HostileCase{"NestingOneTooDeep", "job needles=4\nrow >\n  front = " + Nested(17) + "*\n",
                    "3:27: the groups nest more than 16 deep here"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Sixteen levels are still accepted, and the fill after the outermost group repeats the single M
// over all four needles.
TEST(ProgramFile, GroupsNestSixteenDeep) {
  const Program p = ParseOk("job needles=4\nrow >\n  front = " + Nested(16) + "*\n");
  EXPECT_EQ(std::get<Row>(p.events[0]).front, Bytes("MMMM"));
}

// A bare word cannot smuggle in the byte 0 that a quoted text refuses: the library would end the
// text there.
TEST(ProgramFile, TextsCannotHoldTheByteZero) {
  // The value is given in both spellings: a bare word with a raw byte 0, kept by the
  // three-argument string constructor, and a quoted "\x00" escape. Both are refused at column 14,
  // the first column after "  takedown = ".
  for (const std::string& value : {std::string("W\0x", 3), std::string("\"W\\x00x\"")}) {
    auto r = ParseProgram("job needles=4\nrow >\n  takedown = " + value + "\n", "t.kpf");
    ASSERT_TRUE(std::holds_alternative<ParseError>(r)) << value;
    EXPECT_EQ(std::get<ParseError>(r).ToString(), "t.kpf:3:14: a text cannot hold the byte 0");
  }
}

// A program too large for the memory at hand is refused with a message, not a crash.
TEST(ProgramFile, RunningOutOfMemoryIsAFault) {
  // The text holds 100 rows, each filling 2000 needles, so the parse needs far more than the 200
  // KiB allowed below. The file has 201 lines, one for the job and two per row.
  std::string text = "job needles=2000\n";
  for (int r = 0; r < 100; ++r) text += "row >\n  front = (M.)*\n";
  // The limit is set relative to what the process has already allocated, so only this parse's
  // requests count toward the 200 KiB.
  g_allocation_limit = g_bytes_allocated + 200 * 1024;
  auto r = ParseProgram(text, "t.kpf");
  // Reset in case the limit never fired, so that later tests and gtest itself can allocate.
  g_allocation_limit = UINT64_MAX;
  ASSERT_TRUE(std::holds_alternative<ParseError>(r));
  const ParseError& e = std::get<ParseError>(r);
  EXPECT_EQ(e.message, "the program does not fit in memory");
  // The failure is reported on a line past the first row and before the end of the file, so the
  // error carries the line being parsed when memory ran out.
  EXPECT_GT(e.line, 2);
  EXPECT_LT(e.line, 200);
}

// A table holds lines of "quoted text = quoted text". Comment lines are skipped, a leading blank
// inside the quotes is kept, and the \xHH escape works as in program files.
TEST(TranslationTable, ParsesPairsAndReportsFaults) {
  auto ok = ParseTranslationTable("# comment\n\" Kamm\" = \" Comb\"\n\"Feinheit wurde ge\\xE4ndert!\" = \"Gauge changed!\"\n", "t.txt");
  ASSERT_TRUE(std::holds_alternative<TranslationTable>(ok));
  const auto& t = std::get<TranslationTable>(ok);
  EXPECT_EQ(t.at(" Kamm"), " Comb");
  EXPECT_EQ(t.at("Feinheit wurde ge\xE4ndert!"), "Gauge changed!");

  const std::pair<const char*, const char*> bad[] = {
      {"\"a\" \"b\"\n", "t.txt:1:5: expected '=' between the German text and its translation"},
      {"\"a\" = b\n", "t.txt:1:7: expected a text in double quotes"},
      {"\"a\" = \"b\"\n\"a\" = \"c\"\n", "t.txt:2:10: this German text is translated twice"},
      {"\"a\" = \"b\" x\n", "t.txt:1:11: expected the end of the line after the translation"}};
  // Each bad text is parsed on its own, so an earlier case cannot affect a later one.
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

// A defaults line and the indented fields after it apply to rows started after it. A row's own
// fields override them, and a defaults line with no fields clears them.
TEST(ProgramFile, DefaultsStartEveryLaterRow) {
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
  // The second row gets speed, front and density from the defaults, although it gives none of them
  // itself.
  const Row& r2 = std::get<Row>(p.events[1]);
  EXPECT_EQ(r2.speed, 300);
  EXPECT_EQ(r2.front, std::vector<uint8_t>(4, 'M'));
  EXPECT_EQ(r2.densities[0].value, 9);
  const Row& r3 = std::get<Row>(p.events[2]);
  EXPECT_EQ(r3.speed, 100);
  EXPECT_EQ(r3.front, std::vector<uint8_t>(4, 'F'));
  // The third row overrides speed and front but still takes its density from the defaults.
  EXPECT_EQ(r3.densities[0].value, 9);
  EXPECT_EQ(std::get<Row>(p.events[3]).speed, 0);  // an empty defaults block clears them
}

}  // namespace
}  // namespace host
