#include "formats/knitout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "base/text_util.h"
#include "formats/program_file.h"
#include "formats/program_source.h"
#include "formats/program_writer.h"
#include "testing/program_compare.h"

namespace host {
namespace {

const std::string kSource = CORVALIN_SOURCE_DIR;

KnitoutImport ImportOk(const std::string& text) {
  auto r = ImportKnitout(text, "t.k");
  if (const auto* e = std::get_if<ParseError>(&r)) {
    ADD_FAILURE() << e->ToString();
    return KnitoutImport{};
  }
  return std::get<KnitoutImport>(std::move(r));
}

char CodeChar(uint8_t c) { return c == 0 ? '.' : c == kTransferCode ? 'T' : c == kReceiveCode ? 'R' : static_cast<char>(c); }

// One line a row: direction, racking (of the back bed), speed, take-down, the codes of the needles
// (margins left out), the move distance of the hold codes, densities used, strokes as
// slot:from>to, the knitout lines.
std::string Rows(const KnitoutImport& k) {
  std::ostringstream o;
  const int lm = k.program.job.left_margin;
  const int w = k.program.job.needles - 2 * lm;
  size_t i = 0;
  for (const Event& e : k.program.events) {
    const auto* r = std::get_if<Row>(&e);
    if (r == nullptr) continue;
    o << r->direction << " r" << int(r->racking) << (k.rows[i].quarter_pitch ? "q" : "") << " s" << r->speed << " t"
      << r->takedown << " F";
    for (int c = lm; c < lm + w; ++c) o << CodeChar(r->front[c]);
    o << " B";
    for (int c = lm; c < lm + w; ++c) o << CodeChar(r->back[c]);
    if (r->move_distance != 0) o << " md" << int(r->move_distance);
    o << " d" << r->densities[0].value << "/" << r->densities[1].value << "/" << r->densities[2].value << "/"
      << r->densities[3].value;
    for (const RowAction& a : r->actions) {
      if (const auto* c = std::get_if<CarrierStroke>(&a)) {
        o << " c" << int(c->slot) << ":" << c->from << ">" << c->to << "@" << c->line;
      } else if (const auto* t = std::get_if<CollisionTest>(&a)) {
        o << (t->needle_pairs ? " crash" : " crash-nopairs");
      }
    }
    o << " L" << k.rows[i].first_line << "-" << k.rows[i].last_line << "\n";
    ++i;
  }
  return o.str();
}

// Headers of the focused cases: line 3 is the first operation.
const std::string kHead = ";!knitout-2\n;;Carriers: A B C\n";

struct GroupCase {
  const char* name;
  std::string body;
  std::string rows;
};

class KnitoutGrouping : public ::testing::TestWithParam<GroupCase> {};

TEST_P(KnitoutGrouping, RowsAsMachinePasses) {
  const KnitoutImport k = ImportOk(kHead + GetParam().body);
  EXPECT_EQ(Rows(k), GetParam().rows);
  EXPECT_TRUE(k.warnings.empty()) << k.warnings.front().text;
  // What the import made reads back from its program file unchanged.
  auto parsed = ParseProgram(WriteProgramFile(k.program), "t.kpf");
  ASSERT_TRUE(std::holds_alternative<Program>(parsed)) << std::get<ParseError>(parsed).ToString();
  EXPECT_TRUE(SamePrograms(k.program, std::get<Program>(parsed)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnitoutGrouping,
    ::testing::Values(
        // The first stroke of a carrier starts beside its first stitch; a change of direction
        // opens a row, and the next stroke starts where the last one stopped. Without settings
        // of the program the rows take the host's speed, take-down and density.
        GroupCase{"DirectionChange",
                  "in A\nknit + f0 A\nknit + f1 A\nknit + f2 A\nknit - f2 A\nknit - f1 A\n",
                  "> r0 s600 tW100 FMMM B... d1100/0/1100/0 c1:-1>3@4 L4-6\n"
                  "< r0 s600 tW100 F.MM B... d1100/0/1100/0 c1:3>0@7 L7-8\n"},
        // A new carrier set opens a row; carriers of one set each get a stroke. A carrier stops
        // one needle past its last stitch, so going on at that needle takes it back first.
        GroupCase{"CarrierSets",
                  "in A B\nknit + f0 A B\nknit + f1 A B\nknit + f3 A\nknit + f4 A B\n",
                  "> r0 s600 tW100 FMM... B..... d1100/0/1100/0 c1:-1>2@4 c2:-1>2@4 L4-5\n"
                  "> r0 s600 tW100 F...M. B..... d1100/0/1100/0 c1:2>4@6 L6-6\n"
                  "< r0 s600 tW100 F..... B..... d1100/0/1100/0 c1:4>3@7 L7-7\n"
                  "> r0 s600 tW100 F....M B..... d1100/0/1100/0 c1:3>5@7 c2:2>5@7 L7-7\n"},
        // Knitting on needles behind the carrier needs it to come back first (a kickback row).
        GroupCase{"Kickback",
                  "in A\nknit + f1 A\nknit + f2 A\nknit + f0 A\n",
                  "> r0 s600 tW100 F.MM B... d1100/0/1100/0 c1:0>3@4 L4-5\n"
                  "< r0 s600 tW100 F... B... d1100/0/1100/0 c1:3>-1@6 L6-6\n"
                  "> r0 s600 tW100 FM.. B... d1100/0/1100/0 c1:-1>1@6 L6-6\n"},
        // A pass that turns at the needle where the last one stopped: the last stroke runs on one
        // needle instead of a kickback row of its own.
        GroupCase{"TurnRunsOn",
                  "in A\nknit - f3 A\nknit - f2 A\nknit + f1 A\nknit + f2 A\n",
                  "< r0 s600 tW100 F.MM B... d1100/0/1100/0 c1:3>-1@4 L4-5\n"
                  "> r0 s600 tW100 FMM. B... d1100/0/1100/0 c1:-1>2@6 L6-7\n"},
        // Facing needles cannot knit in one pass at a whole racking.
        GroupCase{"FacingNeedlesSplit",
                  "in A\nknit + f0 A\nknit + b0 A\nknit + f1 A\n",
                  "> r0 s600 tW100 FM. B.. d1100/0/1100/0 c1:-1>1@4 L4-4\n"
                  "< r0 s600 tW100 F.. B.. d1100/0/1100/0 c1:1>-1@5 L5-5\n"
                  "> r0 s600 tW100 F.M BM. d1100/0/1100/0 c1:-1>2@5 L5-6\n"},
        // Transfers and drops have rows of their own, without yarn; each goes the other way
        // from the row before. The racking and the speed are the row's: at racking -1 back
        // needle n faces front needle n - 1.
        GroupCase{"TransfersAndDrops",
                  "in A\nx-speed-number 5\nknit - f1 A\nknit - f0 A\nx-speed-number 2\nxfer f0 b0\nrack -1\n"
                  "xfer b1 f0\nxfer f1 b2\nrack 0\ndrop f1\namiss b2\nknit + b0\ntuck - f0\n",
                  "< r0 s5 tW100 FMM. B... d1100/0/1100/0 c1:2>-1@5 L5-6\n"
                  "> r0 s2 tW100 FT.. BR.. d1100/0/1100/0 L8-8\n"
                  "< r-1 s2 tW100 FRT. B.TR d1100/0/1100/0 L10-11\n"
                  "> r0 s2 tW100 F.G. BG.S d1100/0/1100/0 L13-15\n"
                  "< r0 s2 tW100 FS.. B... d1100/0/1100/0 L16-16\n"},
        // A split knits with yarn and sends the old loops over; at racking 1 f2 faces b1.
        // Needles 1 to 3 are used, so knitout needle 1 is the job's needle 0. The row is drawn
        // unracked, so its stroke starts clear of b1 where it is drawn, too.
        GroupCase{"SplitWithYarn",
                  "in B\nknit + f2 B\nknit + f3 B\nrack 1\nsplit + f2 b1 B\nsplit + f3 b2 B\n",
                  "> r0 s600 tW100 F.MM B... d1100/0/1100/0 c2:0>3@4 L4-5\n"
                  "< r1 s600 tW100 F... B... d1100/0/1100/0 c2:3>-1@7 L7-7\n"
                  "> r1 s600 tW100 F.CC BRR. d1100/0/1100/0 c2:-1>3@7 L7-8\n"},
        // A split of a needle without loops sends nothing: it knits.
        GroupCase{"SplitOfAnEmptyNeedle", "in B\nrack 1\nsplit + f2 b1 B\n",
                  "> r1 s600 tW100 F.M B.. d1100/0/1100/0 c2:0>2@5 L5-5\n"},
        // A slider holds loops apart from its needle: the loops of f1 move out to bs1 (H), b1
        // knits, and at racking 1 they come back in from bs1 to f2, which faces it (h); the
        // hold buffer's place of bs1 is the front column less the racking (move distance 1).
        // A transfer from an empty needle moves nothing and gets no code.
        GroupCase{"Sliders",
                  "in A\nknit + f1 A\nknit + f2 A\nxfer f1 bs1\nxfer f0 bs0\nknit - b1 A\nrack 1\n"
                  "xfer bs1 f2\nrack 0\nxfer b1 fs1\nrack -1\nxfer fs0 b1\n",
                  "> r0 s600 tW100 F.MM B... d1100/0/1100/0 c1:0>3@4 L4-5\n"
                  "< r0 s300 tW100 F.H. B... d1100/0/1100/0 L6-7\n"
                  "< r0 s600 tW100 F... B.M. d1100/0/1100/0 c1:3>0@8 L8-8\n"
                  "> r1 s300 tW100 F..h B... md1 d1100/0/1100/0 L10-10\n"
                  "< r0 s300 tW100 F... B.H. d1100/0/1100/0 L12-12\n"},
        // Stitch values: the first of a bed is setting 1, another one setting 2; a third opens
        // a row. x-stitch-number N is N.00 named N<N>.
        GroupCase{"StitchSettings",
                  "in A\nstitch 5.5 0\nknit + f0 A\nx-stitch-number 7\ntuck + f1 A\nknit + b2 A\n"
                  "stitch 5.5 0\nknit + f3 A\nx-stitch-number 9\nknit + f4 A\n",
                  "> r0 s600 tW100 FMf.M. B..M.. d550/700/700/0 c1:-1>4@5 L5-10\n"
                  "< r0 s600 tW100 F..... B..... d900/0/900/0 c1:4>3@12 L12-12\n"
                  "> r0 s600 tW100 F....M B..... d900/0/900/0 c1:3>5@12 L12-12\n"},
        // The roller advance becomes the take-down of later rows, the added advance that of the
        // next pass only; a speed number is the rows' speed.
        GroupCase{"SpeedAndTakeDown",
                  "in A\nx-speed-number 7\nx-roller-advance 250\nknit + f0 A\nx-add-roller-advance -50\n"
                  "knit - f0 A\nknit + f0 A\n",
                  "> r0 s7 tW250 FM B. d1100/0/1100/0 c1:-1>1@6 L6-6\n"
                  "< r0 s7 tW200 FM B. d1100/0/1100/0 c1:1>-1@8 L8-8\n"
                  "> r0 s7 tW250 FM B. d1100/0/1100/0 c1:-1>1@9 L9-9\n"},
        // At a quarter pitch both beds knit in one pass, ordered by where the needles stand: at
        // 0.25 each back needle a quarter right of its front needle, at -0.75 three quarters
        // left. The row racks by the whole part below, the strokes clear the needles as the
        // library places them (a back needle at its whole place), and the pair test is off.
        GroupCase{"QuarterPitch",
                  "in A\nrack 0.25\nknit + f0 A\nknit + b0 A\nknit + f1 A\nknit + b1 A\nrack -0.75\n"
                  "knit - f1 A\nknit - b1 A\nknit - f0 A\nknit - b0 A\n",
                  "> r0q s600 tW100 FMM BMM d1100/0/1100/0 c1:-1>2@5 crash-nopairs L5-8\n"
                  "< r-1q s600 tW100 FMM BMM d1100/0/1100/0 c1:2>-2@10 crash-nopairs L10-13\n"},
        // `out` takes a carrier to the parking place at the nearer edge.
        GroupCase{"OutParks",
                  "in A C\nknit + f0 A\nknit + f1 A\nknit + f2 A\nknit + f3 A\nknit - f1 C\nout A\nout C\n",
                  "> r0 s600 tW100 FMMMM B.... d1100/0/1100/0 c1:-1>4@4 L4-7\n"
                  "< r0 s600 tW100 F.M.. B.... d1100/0/1100/0 c3:2>0@8 L8-8\n"
                  "< r0 s600 tW100 F.... B.... d1100/0/1100/0 c3:0>-1@10 L10-10\n"}),
    [](const ::testing::TestParamInfo<GroupCase>& i) { return i.param.name; });

TEST(Knitout, WidthAndPositionPlaceTheNeedles) {
  struct Case {
    const char* position;
    int offset;
  };
  // Needles 3 to 6 on a bed of 10.
  const std::string ops = "in A\nknit + f3 A\nknit + f6 A\n";
  for (const Case& c : {Case{"Left", 3}, Case{"Right", -3}, Case{"Center", 0}, Case{"Keep", 0}}) {
    const KnitoutImport k = ImportOk(";!knitout-2\n;;Width: 10\n;;Position: " + std::string(c.position) +
                                     "\n;;Carriers: A\n" + ops);
    EXPECT_EQ(k.needle_offset, c.offset) << c.position;
    EXPECT_EQ(k.program.job.needles, 10 + 2 * kKnitoutMargin) << c.position;
    const Row& r = std::get<Row>(k.program.events[0]);
    EXPECT_EQ(r.front[3 - c.offset + kKnitoutMargin], 'M') << c.position;
    EXPECT_EQ(r.front[6 - c.offset + kKnitoutMargin], 'M') << c.position;
  }
  // Without a width the job is as wide as the needles used.
  const KnitoutImport k = ImportOk(kHead + "in A\nknit + f-2 A\nknit + f5 A\n");
  EXPECT_EQ(k.program.job.needles, 8 + 2 * kKnitoutMargin);
  EXPECT_EQ(k.needle_offset, -2);
}

TEST(Knitout, HeadersGiveTheJob) {
  const KnitoutImport k = ImportOk(
      ";!knitout-2\n;;Machine: BREMWALDE VK3\n;;Gauge: 12\n;;Carriers: 1 2 3 4 5\n;;Yarn-2: wool blue\n"
      ";;Colour: red\n;;X-Machine-File: samples/params/VK3.D10\nin 5\nknit + f0 5\n");
  const JobHeader& j = k.program.job;
  EXPECT_EQ(j.machine_name, "BREMWALDE VK3");
  EXPECT_EQ(j.gauge, 12);
  EXPECT_EQ(j.machine_file, "samples/params/VK3.D10");
  EXPECT_EQ(j.left_margin, kKnitoutMargin);
  EXPECT_EQ(j.racking_bed, 1);  // the back bed racks by the knitout racking
  EXPECT_EQ(j.rails, 3);  // two carriers a rail
  EXPECT_TRUE(j.bar_zone_shown);
  EXPECT_EQ(k.carrier_names, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(k.header_comments, (std::vector<std::string>{";;Yarn-2: wool blue", ";;Colour: red"}));
  const auto& stroke = std::get<CarrierStroke>(std::get<Row>(k.program.events[0]).actions[0]);
  EXPECT_EQ(stroke.slot, 5);
  EXPECT_EQ(stroke.rail, 3);
}

// Every row keeps the line range it came from, and every needle the line of its operation.
TEST(Knitout, RowsNameTheirLines) {
  const KnitoutImport k = ImportOk(kHead + "in A\n; a comment\nknit + f0 A\n\nknit + f2 A ;x\nknit - b1 A\n");
  ASSERT_EQ(k.rows.size(), 2u);
  EXPECT_EQ(k.rows[0].first_line, 5);
  EXPECT_EQ(k.rows[0].last_line, 7);
  EXPECT_EQ(k.rows[0].LineAt(false, kKnitoutMargin + 0), 5);
  EXPECT_EQ(k.rows[0].LineAt(false, kKnitoutMargin + 2), 7);
  EXPECT_EQ(k.rows[0].LineAt(false, kKnitoutMargin + 1), 0);
  EXPECT_EQ(k.rows[1].LineAt(true, kKnitoutMargin + 1), 8);
  EXPECT_EQ(std::get<Row>(k.program.events[1]).line, 8);
}

struct WarningCase {
  const char* name;
  std::string text;
  std::vector<std::string> warnings;  // "line:column: text"
  std::vector<std::string> notes;     // the same, with a collapsed note's count and lines
};

class KnitoutWarnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(KnitoutWarnings, NameTheirLine) {
  const KnitoutImport k = ImportOk(GetParam().text);
  std::vector<std::string> warnings, notes;
  for (const SourceNote& w : k.warnings) warnings.push_back(std::to_string(w.line) + ":" + std::to_string(w.column) + ": " + w.text);
  // Notes as the command line prints them, less the file name.
  for (const SourceNote& n : k.notes) notes.push_back(NoteToString("", n, "note").substr(1));
  EXPECT_EQ(warnings, GetParam().warnings);
  EXPECT_EQ(notes, GetParam().notes);
}

// The settings the import chose for the rows are notes only when the program gives none; these
// cases give all three.
const std::string kSet = "x-speed-number 5\nx-roller-advance 40\nx-stitch-number 9\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, KnitoutWarnings,
    ::testing::Values(
        // Extensions the machine files have no place for are said once, with their count.
        WarningCase{"PauseAndExtensions",
                    kHead + kSet + "in A\nknit + f0 A\npause\n  x-presser-mode on\nx-vis-color red A\nx-vis-color blue A\n"
                    "x-presser-mode off\nknit + f1 A\n",
                    {},
                    {"8:1: note: 'pause': the machine files have no operator stop; the rows run on",
                     "9:3: note: extension 'x-presser-mode' has no place in the machine files' rows; ignored (2 times; lines 9, 12)",
                     "10:1: note: extension 'x-vis-color' is not supported; ignored (2 times; lines 10, 11)"}},
        WarningCase{"Headers",
                    ";!knitout-3\n;;X-Sinker: 4\n;;Carriers: A\n;;Yarn-Z: silk\n" + kSet + "in A\nknit + f0 A\n",
                    {"4:3: 'Yarn-Z' names no carrier of the 'Carriers' header"},
                    {"1:1: note: knitout version 3 is newer than 2, the version read here",
                     "2:3: note: extension header 'X-Sinker' is not supported; kept as a comment"}},
        WarningCase{"StitchPullAfterTheLoop", kHead + "stitch 10 5\n", {},
                    {"3:11: note: the second stitch value (the pull after the loop) has no place in a row's density; only the "
                     "first is used"}},
        WarningCase{"CarriersLeftOver", kHead + kSet + "in A\ninhook B\nknit + f0 B\nin C\nout C\n",
                    {"10:1: carrier 'C' goes out without a stitch since line 9",
                     "6:1: carrier 'A' is brought in but never used", "7:1: the inserting hook is never released"},
                    {}},
        WarningCase{"MissWithoutCarriers", kHead + "miss + f3\n", {"3:1: 'miss' without carriers moves nothing; ignored"},
                    {}},
        WarningCase{"CrLf", kHead + kSet + "in A\r\nknit + f0 A\r\n", {},
                    {"6:5: note: CR LF line ends are not standard knitout; read as LF"}},
        // Rows the program gives no settings for get the host's, said once each.
        WarningCase{"DefaultSettings", kHead + "in A\nknit + f0 A\nxfer f0 b0\nknit - b0 A\n", {},
                    {"4:1: note: no x-speed-number before this row: rows run at the host's speeds, 600 with yarn and 300 for "
                     "transfers and drops",
                     "4:1: note: no x-roller-advance before this row: rows take the host's take-down 'W100'",
                     "4:1: note: no stitch or x-stitch-number before this row: stitches take the host's density 1100 N11"}},
        // Passes cut into rows where one carriage pass cannot make them are counted.
        WarningCase{"SplitPasses",
                    kHead + kSet + "in A\nknit + f0 A\nknit + b0 A\nknit + f1 A\nknit + b1 A\nxfer f2 b2\nxfer b2 f2\n",
                    {},
                    {"12:1: note: 1 pass was cut into another row where a needle or a slider's place acts twice (the first "
                     "here)",
                     "8:1: note: 2 passes were cut into another row where facing needles at a whole racking would act "
                     "together (the first here)"}},
        // Splits that send a loop over reach the simulation only; a split of an empty needle
        // knits and is no split there.
        WarningCase{"YarnSplits",
                    kHead + kSet + "in A\nsplit + f4 b4 A\nknit - f3 A\nknit - f2 A\nsplit + f2 b2 A\nsplit + f3 b3 A\n",
                    {},
                    {"10:1: note: 2 splits are simulated; the machine files have no split stitch, their needles knit "
                     "nothing there (the first here)"}}),
    [](const ::testing::TestParamInfo<WarningCase>& i) { return i.param.name; });

struct BadCase {
  const char* name;
  std::string text;
  std::string message;  // "t.k:line:column: ..."
};

class KnitoutMalformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(KnitoutMalformed, StopsWithLineColumnAndWhatWasExpected) {
  auto r = ImportKnitout(GetParam().text, "t.k");
  ASSERT_TRUE(std::holds_alternative<ParseError>(r)) << "imported without a fault";
  EXPECT_EQ(std::get<ParseError>(r).ToString(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KnitoutMalformed,
    ::testing::Values(
        BadCase{"NoMagicLine", ";;Carriers: A\nin A\n", "t.k:1:1: expected the knitout magic line ';!knitout-2' first"},
        BadCase{"BadVersion", ";!knitout-x\n", "t.k:1:11: expected a version number after ';!knitout-'"},
        BadCase{"UnknownOperation", kHead + "in A\nknot + f1 A\n",
                "t.k:4:1: unknown operation 'knot': expected in, inhook, releasehook, out, outhook, knit, tuck, miss, "
                "split, xfer, drop, amiss, rack, stitch, pause or an x- extension"},
        BadCase{"UnknownBed", kHead + "in A\nknit + x5 A\n", "t.k:4:8: unknown bed 'x' in 'x5': expected f, b, fs or bs"},
        BadCase{"NeedleWithoutNumber", kHead + "in A\nknit + f A\n", "t.k:4:9: expected a needle number after 'f', found 'f'"},
        BadCase{"NotANeedle", kHead + "xfer 12 b12\n", "t.k:3:6: expected a needle such as f12 or b-3, found '12'"},
        BadCase{"BadDirection", kHead + "in A\nknit > f1 A\n", "t.k:4:6: expected the direction '+' or '-', found '>'"},
        BadCase{"MissingNeedle", kHead + "in A\nknit +\n", "t.k:4:7: expected a direction and a needle: knit D N CS after '+'"},
        BadCase{"SliderKnits", kHead + "in A\nknit + fs1 A\n",
                "t.k:4:8: a slider holds loops only in transfers: expected f or b for 'knit'"},
        BadCase{"NeedleOutsideTheJob", ";!knitout-2\n;;Width: 10\n;;Position: Keep\n;;Carriers: A\nin A\nknit + f10 A\n",
                "t.k:6:8: needle f10 lies outside the job's needles 0 to 9 (the Width header)"},
        BadCase{"NegativeNeedleKept", ";!knitout-2\n;;Position: Keep\n;;Carriers: A\nxfer f-1 b-1\n",
                "t.k:4:6: needle f-1 lies outside the job's needles 0 to 0"},
        BadCase{"UnknownCarrier", kHead + "in D\n", "t.k:3:4: unknown carrier 'D': expected one of the ';;Carriers:' header"},
        BadCase{"NoCarriersHeader", ";!knitout-2\nin A\n", "t.k:2:4: carrier 'A' needs a ';;Carriers:' header that names it"},
        BadCase{"CarrierNotIn", kHead + "in A\nknit + f1 A B\n",
                "t.k:4:13: carrier 'B' is not in action: expected 'in B' or 'inhook B' before"},
        BadCase{"CarrierInTwice", kHead + "in A\nknit + f1 A\nin A\n", "t.k:5:4: carrier 'A' is in action already"},
        BadCase{"OutWithoutIn", kHead + "out B\n", "t.k:3:5: carrier 'B' is not in action: nothing to take out"},
        BadCase{"ReleaseWithoutHook", kHead + "in A\nreleasehook A\n",
                "t.k:4:13: the inserting hook holds no carriers: expected 'inhook' before"},
        BadCase{"ReleaseBeforeAStitch", kHead + "inhook A\nreleasehook A\n",
                "t.k:4:1: expected a stitch with the hooked carriers before 'releasehook'"},
        BadCase{"SecondHook", kHead + "inhook A\ninhook B\n",
                "t.k:4:1: the inserting hook still holds the carriers brought in at line 3: expected 'releasehook' first"},
        BadCase{"HalfPitch", kHead + "rack 0.5\n",
                "t.k:3:6: racking 0.5 cannot be done: the machine racks by whole needles or a quarter pitch past one (such as "
                "0.25 or -0.75)"},
        BadCase{"RackTooFar", kHead + "rack -9\n", "t.k:3:6: racking -9 cannot be done: the machine racks at most 8 needles either way"},
        // A quarter pitch past -9 racks the whole part -9.
        BadCase{"QuarterPastTheFarthest", kHead + "rack -8.75\n",
                "t.k:3:6: racking -8.75 cannot be done: the machine racks at most 8 needles either way"},
        BadCase{"RackNotANumber", kHead + "rack two\n", "t.k:3:6: expected a racking value such as 2 or -0.75, found 'two'"},
        BadCase{"TransferAtQuarterPitch", kHead + "rack 0.25\nxfer f1 b1\n",
                "t.k:4:1: no needles face each other at racking 0.25: a transfer needs a whole racking"},
        // At racking R back needle n faces front needle n + R, both ways round.
        BadCase{"TransferNotAligned", kHead + "rack 2\nxfer f1 b1\n", "t.k:4:9: f1 faces b-1 at racking 2: expected b-1"},
        BadCase{"TransferNotAlignedFromTheBack", kHead + "rack -1\nxfer b3 f3\n",
                "t.k:4:9: b3 faces f2 at racking -1: expected f2"},
        BadCase{"SliderToSlider", kHead + "xfer fs1 bs1\n", "t.k:3:10: a slider's loops go to a needle of the other bed: expected b after fs1"},
        BadCase{"SlidersOfBothBedsAtOnePlace", kHead + "in A\nknit + f1 A\nknit + b1 A\nxfer f1 bs1\nxfer b1 fs1\n",
                "t.k:7:9: fs1 cannot take loops while bs1 holds some: the machine keeps the sliders' loops of both beds in one place a needle"},
        BadCase{"TransferSameBed", kHead + "xfer f1 f2\n", "t.k:3:9: a transfer goes to the other bed: expected a back needle after f1"},
        BadCase{"TooManyParameters", kHead + "xfer f1 b1 A\n", "t.k:3:12: unexpected 'A' after the two needles"},
        // A byte 0 would cut the text short in the library and cannot be written to a program file.
        BadCase{"MachineWithByteZero", std::string(";!knitout-2\n;;Machine: VK\0\0K1\n", 30),
                "t.k:2:14: a text cannot hold the byte 0"},
        BadCase{"MachineFileWithByteZero", std::string(";!knitout-2\n;;X-Machine-File: a\0.D10\n", 37),
                "t.k:2:20: a text cannot hold the byte 0"},
        BadCase{"GaugeNotANumber", ";!knitout-2\n;;Gauge: fine\n", "t.k:2:10: expected a whole number from 1 to 255 for 'Gauge', found 'fine'"},
        BadCase{"UnknownPosition", ";!knitout-2\n;;Position: Middle\n",
                "t.k:2:13: expected Left, Center, Right or Keep for 'Position', found 'Middle'"},
        BadCase{"CarrierNamedTwice", ";!knitout-2\n;;Carriers: A B A\n", "t.k:2:17: carrier 'A' is named twice"},
        BadCase{"StitchOutOfRange", kHead + "stitch 400 0\n", "t.k:3:8: expected a stitch value from -327.67 to 327.67, found '400'"},
        BadCase{"SpeedNumber", kHead + "x-speed-number -1\n", "t.k:3:16: expected a whole number from 0 to 65535, found '-1'"},
        BadCase{"TooWide", ";!knitout-2\n;;Carriers: A\nxfer f0 b0\nxfer f3000 b3000\n",
                "t.k:4:6: needle f3000 makes the program span 3001 needles; the host takes at most 1992"},
        BadCase{"PastTheWidthHeader", ";!knitout-2\n;;Width: 10\n;;Carriers: A\nin A\nknit + f0 A\nknit + f9 A\nknit + f10 A\n",
                "t.k:7:8: needle f10 makes the needles used span 11, more than the 10 of the Width header"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return i.param.name; });

// The samples: the rows each imports are compared with the program file checked by hand once
// (tests/host/knitout/NAME.kpf; CORVALIN_UPDATE_GOLDEN=1 rewrites them), and that file reads
// back to the same Program.
class KnitoutSample : public ::testing::TestWithParam<const char*> {};

TEST_P(KnitoutSample, RowsMatchTheGoldenProgramFile) {
  const std::string name = GetParam();
  ProgramSource source;
  ASSERT_TRUE(LoadProgramSource(kSource + "/samples/knitout/" + name + ".k", false, &source));
  source.path = "samples/knitout/" + name + ".k";  // as the comments name it from the top folder
  ASSERT_TRUE(source.knitout);
  EXPECT_TRUE(source.content.warnings.empty());
  const std::string text = WriteProgramFile(source.content.program, SourceComments(source));
  const std::string golden = kSource + "/tests/host/knitout/" + name + ".kpf";
  if (std::getenv("CORVALIN_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(WriteFileReplacing(golden, text));
  }
  const auto expected = ReadFileBytes(golden);
  ASSERT_TRUE(expected.has_value()) << golden;
  EXPECT_EQ(text, *expected);

  auto parsed = ParseProgram(text, name + ".kpf");
  ASSERT_TRUE(std::holds_alternative<Program>(parsed)) << std::get<ParseError>(parsed).ToString();
  EXPECT_TRUE(SamePrograms(source.content.program, std::get<Program>(parsed)));
}

INSTANTIATE_TEST_SUITE_P(Samples, KnitoutSample,
                         ::testing::Values("rib", "jacquard", "intarsia", "tube", "lace", "cable", "quarter"));

// Damaged knitout never crashes the import: it gives a fault or a Program, and such a Program
// still reads back from its program file unchanged.
TEST(Knitout, DamagedTextGivesAFaultOrAProgram) {
  static const char kBytes[] = " \n\t;:+-.fbsx0123456789ABin";
  std::mt19937 random(20261215);
  int programs = 0, faults = 0;
  for (const char* name : {"rib", "jacquard", "lace", "cable", "quarter"}) {
    const auto original = ReadFileBytes(kSource + "/samples/knitout/" + name + ".k");
    ASSERT_TRUE(original.has_value());
    for (int round = 0; round < 150; ++round) {
      std::string text = *original;
      const int damages = 1 + static_cast<int>(random() % 4);
      for (int d = 0; d < damages && !text.empty(); ++d) {
        const size_t at = random() % text.size();
        switch (random() % 4) {
          case 0: text.erase(at, 1 + random() % 6); break;
          case 1: text.insert(at, 1, kBytes[random() % (sizeof kBytes - 1)]); break;
          case 2: text[at] = kBytes[random() % (sizeof kBytes - 1)]; break;
          default: {  // a line again somewhere else
            const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
            const size_t end = text.find('\n', at);
            text.insert(random() % text.size(), text.substr(start, end == std::string::npos ? end : end - start + 1));
          }
        }
      }
      auto r = ImportKnitout(text, "t.k");
      if (std::holds_alternative<ParseError>(r)) {
        ++faults;
        continue;
      }
      ++programs;
      const Program& p = std::get<KnitoutImport>(r).program;
      auto parsed = ParseProgram(WriteProgramFile(p), "t.kpf");
      ASSERT_TRUE(std::holds_alternative<Program>(parsed)) << std::get<ParseError>(parsed).ToString() << "\n" << text;
      ASSERT_TRUE(SamePrograms(p, std::get<Program>(parsed))) << text;
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(programs, 50);
  EXPECT_GT(faults, 50);
}

// The hand-written program files survive a write and a read as well.
TEST(ProgramWriter, SampleProgramsReadBackTheSame) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "/samples/programs")) {
    if (entry.path().extension() != ".kpf") continue;
    ++seen;
    const auto text = ReadFileBytes(entry.path().string());
    ASSERT_TRUE(text.has_value());
    auto first = ParseProgram(*text, entry.path().string());
    ASSERT_TRUE(std::holds_alternative<Program>(first)) << std::get<ParseError>(first).ToString();
    const std::string written = WriteProgramFile(std::get<Program>(first));
    auto second = ParseProgram(written, "written.kpf");
    ASSERT_TRUE(std::holds_alternative<Program>(second)) << std::get<ParseError>(second).ToString() << "\n" << written;
    EXPECT_TRUE(SamePrograms(std::get<Program>(first), std::get<Program>(second))) << entry.path();
  }
  EXPECT_GE(seen, 6);
}

TEST(ProgramWriter, TextsAreQuotedWithEscapes) {
  Program p;
  p.job.needles = 4;
  p.job.program_name = "M\xE4 \"x\" #1 \\";
  Row r;
  r.comment = "tab\there";
  r.front = {'M', 0, kTransferCode, kReceiveCode};
  r.back.assign(4, 0);
  r.racking_after = 0;
  p.events.emplace_back(r);
  p.row_count = 1;
  const std::string text = WriteProgramFile(p, ProgramComments{{"top"}, {"first row"}});
  EXPECT_NE(text.find("  program_name = \"M\\xE4 \\\"x\\\" #1 \\\\\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  comment = \"tab\\x09here\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# first row\nrow >\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  front = M . T R\n"), std::string::npos) << text;
  auto parsed = ParseProgram(text, "t.kpf");
  ASSERT_TRUE(std::holds_alternative<Program>(parsed)) << std::get<ParseError>(parsed).ToString();
  EXPECT_TRUE(SamePrograms(p, std::get<Program>(parsed)));
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The lines of a row's needles are kept as runs; whatever order the operations come in, each
// column gives back the line it was set to, and columns never set give 0.
TEST(RowSourceLines, RunsGiveBackEveryLine) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 300; ++round) {
    RowSource source;
    std::vector<int> want[2] = {std::vector<int>(60, 0), std::vector<int>(60, 0)};
    int line = 10;
    const int pattern = round % 3;  // a pass, every other needle, no order at all
    std::vector<int> columns(60);
    for (int c = 0; c < 60; ++c) columns[c] = c;
    if (pattern == 2) std::shuffle(columns.begin(), columns.end(), random);
    for (int k = 0; k < 60; ++k) {
      const int c = pattern == 1 ? (k * 2) % 60 + (k >= 30 ? 1 : 0) : columns[k];
      const bool back = pattern == 0 ? false : (random() % 3 == 0);
      if (want[back][c] != 0 || random() % 5 == 0) continue;
      line += 1 + static_cast<int>(random() % 2);
      source.SetLine(back, c, line);
      want[back][c] = line;
    }
    for (int back = 0; back < 2; ++back) {
      std::vector<int> got;
      source.Lines(back != 0, 60, &got);
      EXPECT_EQ(got, want[back]) << round;
      for (int c = 0; c < 60; ++c) ASSERT_EQ(source.LineAt(back != 0, c), want[back][c]) << round << " " << c;
    }
  }
}

// A text too large to keep its operations is read twice, and gives the same program, rows,
// lines, warnings and notes as when its operations are kept.
TEST(Knitout, BothWaysOfReadingGiveTheSameImport) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(kSource + "/samples/knitout")) paths.push_back(e.path());
  const std::string corpus = kSource + "/../shared/knitout-corpus";
  if (std::filesystem::is_directory(corpus)) {
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
      if (e.path().extension() == ".k") paths.push_back(e.path());
    }
  }
  auto describe = [](const std::variant<KnitoutImport, ParseError>& r) {
    if (const auto* e = std::get_if<ParseError>(&r)) return e->ToString();
    const KnitoutImport& k = std::get<KnitoutImport>(r);
    std::string s = DumpProgram(k.program);
    for (const RowSource& row : k.rows) {
      s += std::to_string(row.first_line) + "-" + std::to_string(row.last_line) + ":";
      for (int back = 0; back < 2; ++back) {
        std::vector<int> lines;
        row.Lines(back != 0, k.program.job.needles, &lines);
        for (int l : lines) s += " " + std::to_string(l);
      }
      s += "\n";
    }
    for (const SourceNote& n : k.warnings) s += NoteToString("", n) + "\n";
    for (const SourceNote& n : k.notes) s += NoteToString("", n, "note") + "\n";
    return s;
  };
  for (const std::string& path : paths) {
    const auto text = ReadFileBytes(path);
    ASSERT_TRUE(text.has_value()) << path;
    const auto kept = ImportKnitout(*text, path);
    const auto twice = ImportKnitout(*text, path, 0);
    EXPECT_EQ(describe(kept), describe(twice)) << path;
  }
  EXPECT_GE(paths.size(), 7u);
}

}  // namespace
}  // namespace host
