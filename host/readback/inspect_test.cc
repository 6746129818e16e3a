#include "readback/inspect.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/text_util.h"
#include "commands/commands.h"
#include "driver/run_checks.h"
#include "outputs/inspect_picture.h"
#include "outputs/plane_picture.h"
#include "readback/diff.h"
#include "testing/synthetic_set.h"
#include "testing/test_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class InspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir();
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  FileSet Load(const SyntheticSet& s, const std::string& stem = "MUSTER") {
    FileSet set;
    EXPECT_TRUE(LoadFileSet(s.Write(dir_, stem), &set));
    EXPECT_TRUE(set.problems.empty()) << set.problems[0];
    return set;
  }
  fs::path dir_;
};

TEST(InspectTexts, TheSetsTextsNameStitchesSlotsAndSections) {
  SyntheticSet s(4, 1);
  s.d09 = " \r\nSpeed:\r\n Colour[a]: 600\r\n Colour[b]: 300\r\n \r\nTake-down:\r\n Colour [a]: W10\r\n"
          " Colour [b]: W 12\r\n \r\nDensity:\r\n Colour [a]: front: 01100N11 (00000) back: 00000 (00000)\r\n";
  Meanings m;
  ParseSymbolDefinitions(s.d12, &m);
  ParseListText(s.d09, &m);
  ParseExportHead(" AN=20;\r\n NeedleDev=10[e],8[j];\r\n \r\n", &m);
  // The carrier-function block ("[a],YC-NOFUN") defines no stitch.
  EXPECT_EQ(m.symbols, (std::map<char, std::string>{{'v', "STITCH FRONT"}, {'h', "STITCH REAR"}, {'n', "NO KNITTING"}}));
  EXPECT_EQ(m.speeds, (std::map<char, std::string>{{'a', "600"}, {'b', "300"}}));
  EXPECT_EQ(m.takedowns, (std::map<char, std::string>{{'a', "W10"}, {'b', "W 12"}}));
  EXPECT_EQ(m.densities, (std::map<char, std::string>{{'a', "front: 01100N11 (00000) back: 00000 (00000)"}}));
  EXPECT_EQ(m.needle_sections, "10[e],8[j]");
  EXPECT_EQ(SymbolLetter(43), '\\');
  EXPECT_EQ(SymbolIndex('<'), 34);
  EXPECT_EQ(SymbolLetter(44), '?');
}

TEST(InspectTexts, StitchRunsAreGroupedByTheirRepeat) {
  Meanings m;
  m.symbols = {{'v', "STITCH FRONT"}, {'h', "STITCH REAR"}, {'n', "NO KNITTING"}};
  const uint8_t v = 21, h = 7, n = 13;
  const struct {
    std::vector<NeedleRun> runs;
    const char* text;
  } kCases[] = {
      {{{v, 1, 20}}, "1-20: STITCH FRONT"},
      {{{v, 1, 1}}, "1: STITCH FRONT"},
      {{{v, 1, 1}, {h, 2, 2}, {v, 3, 3}, {h, 4, 4}}, "1-4: 2 x (STITCH FRONT, STITCH REAR)"},
      {{{v, 1, 2}, {h, 3, 4}, {v, 5, 6}, {h, 7, 8}, {v, 9, 9}},
       "1-8: 2 x (2 STITCH FRONT, 2 STITCH REAR); 9: STITCH FRONT"},
      {{{n, 1, 4}, {v, 5, 5}, {h, 6, 6}, {v, 7, 7}, {h, 8, 8}, {n, 9, 12}},
       "1-4: NO KNITTING; 5-8: 2 x (STITCH FRONT, STITCH REAR); 9-12: NO KNITTING"},
      {{{v, 1, 1}, {h, 2, 3}, {v, 4, 4}}, "1: STITCH FRONT; 2-3: STITCH REAR; 4: STITCH FRONT"},
      {{{200, 1, 1}, {30, 2, 2}}, "1: byte 200; 2: symbol 5"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatStitches(c.runs, m), c.text);
}

TEST_F(InspectTest, ARowReadsAsSettingsByValueAndStitchesByName) {
  SyntheticSet s(10, 2);
  // Row 1: knitting with carrier 3 moving right over needles 2-9, speed slot 1, take-down 0,
  // racking -3 (34 and 3 - 1), repeat section 8 with repeat number 3 (32 - 29), a comb, clamp
  // 1 open and 3 closed, cutter code 2 (11), and density set a on 1-5, b on 6-10.
  s.d09 = " \r\nG:\r\n Farbe[a]: 600\r\n Farbe[b]: 300\r\n \r\nW:\r\n Farbe [a]: W10\r\n \r\nF:\r\n"
          " Farbe [a]: vorne: 01100N11 (00000) hinten: 00000 (00000)\r\n";
  s.Left(2, 1, 49) = 0;
  s.Left(2, 1, 19) = s.Left(2, 1, 20) = 1;
  s.Left(2, 1, 21) = s.Left(2, 1, 22) = 0;
  s.Left(2, 1, 23) = 34;
  s.Left(2, 1, 24) = 2;
  s.Left(2, 1, 4) = s.Left(2, 1, 6) = 8;
  s.Left(2, 1, 8) = 29;
  s.Left(2, 1, 15) = 40;
  s.Right(2, 1, 4) = 0;
  s.Right(2, 1, 6) = 0;
  s.Right(2, 1, 8) = 2;
  s.Right(2, 1, 5) = 11;
  for (uint32_t k = 1; k <= 10; ++k) s.Needle(2, 1, k) = k % 2 ? 21 : 7;
  s.SetNeedles(0, 1, 2, 9, 3);
  s.Left(4, 1, 29) = s.Left(4, 1, 30) = 35;
  s.SetNeedles(3, 1, 6, 10, 1);
  // Row 2: a transfer row without carriers, every cell left as a new row has it.
  s.Left(2, 2, 49) = 1;
  s.Left(2, 2, 19) = s.Left(2, 2, 21) = 0;
  s.Left(2, 2, 15) = 0;
  s.SetNeedles(2, 2, 1, 10, 19);
  const FileSet set = Load(s);
  EXPECT_EQ(set.Needles(), 10u);
  EXPECT_EQ(set.Rows(), 2u);

  RowSummary r;
  ASSERT_TRUE(SummariseRow(set, 0, &r));
  EXPECT_EQ(r.racking, -3);
  EXPECT_EQ(r.repeat_number, 3);
  EXPECT_EQ(r.cutter, 2);
  EXPECT_EQ(FormatRow(r, set.meanings),
            "row 1 >: knitting, carrier 3 > over needles 2-9, speed 300, take-down W10, density a on 1-5, "
            "density b on 6-10 (changes within the row), racking -3, repeat section 8 number 3, comb, clamps O-C-, "
            "cutter 2\n  stitches 1-10: 5 x (STITCH FRONT, STITCH REAR)");
  ASSERT_TRUE(SummariseRow(set, 1, &r));
  EXPECT_EQ(FormatRow(r, set.meanings),
            "row 2: transfer, speed 600, take-down W10, density a\n  stitches 1-10: symbol t");
  EXPECT_FALSE(SummariseRow(set, 2, &r));

  std::vector<std::string> lines;
  WriteSummary(set, [&](const std::string& l) { lines.push_back(l); });
  const std::vector<std::string> head = {
      "file set " + (dir_ / "MUSTER.IDX").string() + ": 10 needles in use, 2 machine rows",
      "needles are counted from the leftmost needle in use (needle 1); row 1 is knitted first",
      "needle sections: 10[e]",
      "stitches in use (letter, name, needle cells):",
      "  t symbol t: 10",
      "  h STITCH REAR: 5",
      "  v STITCH FRONT: 5",
      "speeds: a 600; b 300",
      "take-downs: a W10",
      "density sets:",
      "  a vorne: 01100N11 (00000) hinten: 00000 (00000)"};
  ASSERT_EQ(lines.size(), head.size() + 2);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  EXPECT_EQ(lines.back().substr(0, 14), "row 2: transfe");
}

TEST_F(InspectTest, DamagedOrHostileFilesAreNamedNotRead) {
  SyntheticSet s(6, 3);
  const std::string index = s.Write(dir_, "BAD");
  const auto path = [&](const char* ext) { return dir_ / (std::string("BAD.") + ext); };
  // Cut off inside the strip; says it is 65535 x 65535 with a strip at 4 GiB; gone.
  const std::string whole = SyntheticSet::ImageFile(std::vector<std::vector<uint8_t>>(3, std::vector<uint8_t>(306, 6)));
  SyntheticSet::Save(path("D01"), whole.substr(0, 230));
  std::string huge = whole;
  for (int at : {42, 54}) huge.replace(at, 4, std::string("\xFF\xFF\x00\x00", 4));  // width, length
  huge.replace(18, 4, std::string("\xF0\xFF\xFF\xFF", 4));                          // strip offset
  SyntheticSet::Save(path("D02"), huge);
  fs::remove(path("D12"));
  FileSet set;
  ASSERT_TRUE(LoadFileSet(index, &set));
  ASSERT_EQ(set.problems.size(), 3u);
  EXPECT_NE(set.problems[0].find("BAD.D01: row 3 runs past the end of the strip"), std::string::npos) << set.problems[0];
  EXPECT_NE(set.problems[1].find("BAD.D02: "), std::string::npos);
  EXPECT_NE(set.problems[2].find("BAD.D12: missing"), std::string::npos);
  // The rows still read from what is there; names fall back to the symbol letter.
  RowSummary r;
  ASSERT_TRUE(SummariseRow(set, 0, &r));
  EXPECT_TRUE(r.carriers.empty());
  EXPECT_EQ(FormatStitches(r.stitches, set.meanings), "1-6: symbol n");

  // An image narrower than its control cells has no needles and no picture.
  SyntheticSet::Save(path("D03"), SyntheticSet::ImageFile({std::vector<uint8_t>(120, 40)}));
  FileSet narrow;
  ASSERT_TRUE(LoadFileSet(index, &narrow));
  EXPECT_EQ(narrow.Needles(), 0u);
  EXPECT_FALSE(SummariseRow(narrow, 0, &r));
  EXPECT_EQ(RenderKnitterPlane(narrow, kSymbolPlane).width, 0);

  SyntheticSet::Save(index, std::string("II*\0\x08\0\0\0", 8));  // a directory past the end
  FileSet no_index;
  EXPECT_FALSE(LoadFileSet(index, &no_index));
  EXPECT_FALSE(LoadFileSet((dir_ / "NONE.IDX").string(), &no_index));
}

// A set with the library's intent record beside it is in the middle of a commit, or a process
// ended there: inspect, diff and the check after a run refuse it and name the record's files,
// until the record is gone.
TEST_F(InspectTest, SetWithAnIntentRecordIsNotReadAsWhole) {
  SyntheticSet s(4, 2);
  const std::string index = s.Write(dir_, "MUSTER");
  const std::string record = (dir_ / "MUSTER.INTENT").string();
  EXPECT_EQ(IntentRecordPath(index), record);
  SyntheticSet::Save(record,
                     "Corvalin commit 1\r\nreplace\tMUSTER.IDX\tMUSTER.IDX.12.TMP\tMUSTER.IDX.OLD\r\n"
                     "new\tMUSTER%25.D12\tMUSTER%25.D12.12.TMP\t\r\nend 2\r\n");
  FileSet set;
  EXPECT_FALSE(LoadFileSet(index, &set));
  ASSERT_EQ(set.problems.size(), 1u);
  const std::string& p = set.problems[0];
  EXPECT_EQ(p.find(index + ": a commit of this set is under way or was interrupted"), 0u) << p;
  EXPECT_NE(p.find("MUSTER.IDX (replace, new content in MUSTER.IDX.12.TMP, old content in MUSTER.IDX.OLD)"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("MUSTER%.D12 (new, new content in MUSTER%.D12.12.TMP)"), std::string::npos) << p;
  EXPECT_EQ(p.find("cut short"), std::string::npos) << p;
  EXPECT_FALSE(InspectFileSet(index, ""));
  const std::vector<FileProblem> problems = CheckFileSet(index, false, FileTimes{});
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems[0].reason.find("under way or was interrupted"), std::string::npos);
  const char* argv[] = {"corvalin_host", "diff", index.c_str(), index.c_str()};
  EXPECT_EQ(DiffCommand(4, const_cast<char**>(argv)), 2);

  // A record cut short is said to be so.
  SyntheticSet::Save(record, "Corvalin commit 1\r\nrepl");
  FileSet cut;
  EXPECT_FALSE(LoadFileSet(index, &cut));
  ASSERT_EQ(cut.problems.size(), 1u);
  EXPECT_NE(cut.problems[0].find("cut short"), std::string::npos);

  fs::remove(record);
  FileSet whole;
  EXPECT_TRUE(LoadFileSet(index, &whole));
  EXPECT_TRUE(whole.problems.empty());
}

// A set held in memory, one file at a time replaced by hostile bytes; every reader, the
// summary, the pictures and the diff run over each without reading outside the bytes (the
// sanitizer build watches), and the damaged file is named.
TEST(InspectHostile, EveryFileCanBeHostileWithoutHarm) {
  SyntheticSet good(6, 3);
  good.SetNeedles(2, 1, 1, 6, 21);
  std::map<std::string, std::string> files;
  const auto keep = [&](const std::string& path, std::string* bytes, std::string* error) {
    const auto it = files.find(path);
    if (it == files.end()) return *error = "missing", false;
    *bytes = it->second;
    return true;
  };
  const auto reset = [&] {
    files.clear();
    const fs::path dir = ScratchDir();
    good.Write(dir, "H");
    for (const char* ext : {"IDX", "D01", "D02", "D03", "D05", "D06", "D09", "D11", "D12"}) {
      files[std::string("H.") + ext] = *ReadFileBytes((dir / (std::string("H.") + ext)).string());
    }
    fs::remove_all(dir);
  };
  std::string loop = std::string("II*\0", 4);
  SyntheticSet::Put32(&loop, 8);
  SyntheticSet::Put16(&loop, 0);
  SyntheticSet::Put32(&loop, 8);  // the only record names itself as the next
  const struct {
    const char* file;
    std::string bytes;
    bool index_reads;
  } kCases[] = {
      {"H.IDX", loop, false},
      {"H.IDX", std::string("II*\0\x08\0\0\0\xFF\xFF", 10), false},
      // A row length past the strip; a row as wide as a file can say (65535 cells).
      {"H.D03", SyntheticSet::ImageFile({std::vector<uint8_t>(306, 255)}).replace(206, 2, "\xFF\xFF"), true},
      {"H.D03", SyntheticSet::ImageFile({std::vector<uint8_t>(65535, 21)}), true},
      {"H.D01", "II*", true},
      {"H.D12", "  [\r\n  [x]\r\n  {\r\n  [y]\r\n  {NO END\r\n  [", true},
      {"H.D09", "head\r\n x[\r\n x[a\r\n x[a]\r\n x[a]:\r\nnext\r\n [b]: \r\n[", true},
      {"H.D11", " NeedleDev=\r\n NeedleDev", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    reset();
    const FileSet other = [&] {
      FileSet s;
      LoadFileSet("H.IDX", keep, &s);
      return s;
    }();
    files[c.file] = c.bytes;
    FileSet set;
    ASSERT_EQ(LoadFileSet("H.IDX", keep, &set), c.index_reads);
    if (!c.index_reads) continue;
    size_t lines = 0;
    WriteSummary(set, [&](const std::string&) { ++lines; });
    EXPECT_GE(lines, 7u + set.Rows());  // the head, then a call per row
    for (int p = 0; p < kPlaneCount; ++p) {
      const Image im = RenderKnitterPlane(set, p);
      EXPECT_LE(static_cast<int64_t>(im.width) * im.height, PictureLimits{}.max_pixels);
    }
    const DiffResult d = DiffFileSets(other, set);
    const bool text = std::string(c.file).substr(2) >= "D09";
    EXPECT_EQ(d.equal, false);
    if (!text) {
      const bool named = !set.problems.empty() && set.problems[0].find(c.file) != std::string::npos;
      EXPECT_TRUE(named || set.Needles() == 65235u);
    }
  }
}

TEST(InspectPicture, UsedNeedlesFillThePictureWithinTheLimits) {
  const PictureLimits limits;
  const struct {
    uint32_t needles, rows;
    int cell_width, cell_height;
    uint32_t shown_needles, shown_rows;
  } kCases[] = {
      {20, 10, 16, 16, 20, 10},            // few needles: the largest cell
      {100, 200, 9, 9, 100, 200},          // 960 / 100
      {982, 400, 1, 1, 982, 400},          // the widest model the files hold
      {200, 5000, 4, 4, 200, 5000},        // tall: rows as high as needles are wide while it fits
      {200, 20000, 4, 1, 200, 20000},      // taller: rows get less
      {600, 65535, 1, 1, 600, 32661},      // too tall even for a pixel a row: the lowest rows
      {65235, 65535, 1, 1, 32723, 4040},   // as large as a hostile file says: a corner
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.needles) + " x " + std::to_string(c.rows));
    KnitterFrame f;
    ASSERT_TRUE(PlanKnitterPlane(c.needles, c.rows, 12, limits, &f));
    EXPECT_EQ(f.cell_width, c.cell_width);
    EXPECT_EQ(f.cell_height, c.cell_height);
    EXPECT_EQ(f.needles, c.shown_needles);
    EXPECT_EQ(f.rows, c.shown_rows);
    EXPECT_LE(f.width, limits.max_side);
    EXPECT_LE(f.height, limits.max_side);
    EXPECT_LE(static_cast<int64_t>(f.width) * f.height, limits.max_pixels);
  }
  KnitterFrame f;
  EXPECT_FALSE(PlanKnitterPlane(0, 10, 1, limits, &f));
}

TEST_F(InspectTest, ThePlanePictureShowsNeedleCellsOnlyAndALegendOfMeanings) {
  SyntheticSet s(4, 2);
  s.SetNeedles(2, 1, 1, 4, 21);  // row 1: STITCH FRONT
  s.Needle(2, 2, 3) = 7;         // row 2: needle 3 STITCH REAR, the rest empty
  const FileSet set = Load(s);
  const std::vector<LegendEntry> legend = KnitterLegend(set, kSymbolPlane);
  ASSERT_EQ(legend.size(), 3u);
  EXPECT_EQ(legend[0].meaning, "v STITCH FRONT");
  EXPECT_EQ(legend[0].count, 4u);
  EXPECT_EQ(legend[1].meaning, "n NO KNITTING");
  EXPECT_EQ(legend[2].meaning, "h STITCH REAR");
  EXPECT_EQ(KnitterLegend(set, kCarrierPlane)[0].meaning, "no carrier");

  const Image im = RenderKnitterPlane(set, kSymbolPlane);
  KnitterFrame f;
  ASSERT_TRUE(PlanKnitterPlane(4, 2, 3, PictureLimits{}, &f));
  ASSERT_EQ(im.width, f.width);
  ASSERT_EQ(im.height, f.height);
  ASSERT_EQ(f.cell_width, 16);
  // Cells start after the margin and the row numbers; row 2 is above row 1.
  const int left = 8 + 28, top = 12 + 8;
  const auto centre = [&](int needle, int row_from_top) {
    return im.At(left + (needle - 1) * 16 + 8, top + row_from_top * 16 + 8);
  };
  const Rgb front = KnitterColour(kSymbolPlane, 21), rear = KnitterColour(kSymbolPlane, 7);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(centre(n, 1), front) << n;
  EXPECT_EQ(centre(3, 0), rear);
  EXPECT_EQ(centre(1, 0), KnitterColour(kSymbolPlane, 13));
  EXPECT_EQ(im.At(left + 4 * 16 + 2, top + 8), (Rgb{255, 255, 255}));  // nothing past the needles
  // The legend's colour boxes, most used first, below the needle numbers.
  const int legend_top = top + 2 * 16 + 10 + 8;
  EXPECT_EQ(im.At(8 + 3, legend_top + 3), front);
  EXPECT_EQ(im.At(8 + 3, legend_top + 10 + 3), KnitterColour(kSymbolPlane, 13));
  EXPECT_EQ(im.At(8 + 3, legend_top + 20 + 3), rear);
}

}  // namespace
}  // namespace host
