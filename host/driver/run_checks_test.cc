/*
 * Tests two run checks. The model-width check runs on parsed programs and is compared on the row,
 * column and used range it blames. The file-set check runs on a scratch folder whose files are
 * written, emptied or removed and named by a hand-built index. Each width case runs under
 * SCOPED_TRACE so a failure names its case. The file-set test takes file times before its writes
 * and sleeps briefly, so the later writes carry newer times.
 */
#include "driver/run_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "formats/program_file.h"
#include "testing/test_dir.h"

namespace host {
namespace {

// Parses text under the file name t.kpf; a failed parse is reported with the parse error's text.
Program Parse(const std::string& text) {
  auto parsed = ParseProgram(text, "t.kpf");
  EXPECT_TRUE(std::holds_alternative<Program>(parsed)) << std::get<ParseError>(parsed).ToString();
  return std::get<Program>(parsed);
}

TEST(RunChecks, UsedWidthAsTheModelImageWillFindIt) {
  // Each case gives a program and, for one that does not fit, the row, column and used range low
  // to high the check must name. In "983 do not" the margin of 4 plus 983 selected needles reaches
  // column 986, so columns 4 to 986 hold 983 needles, one more than the 982 the image files hold.
  const struct {
    const char* name;
    std::string program;
    bool fits;
    int row, column, low, high;
  } kCases[] = {
      {"982 needles fit", "job needles=990 left_margin=4\nrow > front=.*4M*982.*\n", true, 0, 0, 0, 0},
      {"983 do not", "job needles=990 left_margin=4\nrow > front=.*4M*983.*\n", false, 1, 986, 4, 986},
      {"widened at the right by a later row",
       "job needles=1000\nrow > front=.*4M*496.*\nrow < front=.*500M*491.*\n", false, 2, 990, 4, 990},
      {"widened at the left by a later row",
       "job needles=1000\nrow > front=.*600M*400\nrow < front=.*10M*11.*\n", false, 2, 10, 10, 999},
      {"the back bed counts as well", "job needles=1000\nrow > front=.*5M.* back=.*990M.*\n", false, 1, 990, 5, 990},
      {"column 0 alone widens nothing",
       "job needles=1000\nrow > front=M.*\nrow < front=.*8M*982.*\n", true, 0, 0, 0, 0},
      {"receiving needles are no work", "job needles=1000\nrow > front=.*5M*100.*R.*4\n", true, 0, 0, 0, 0},
      {"codes past a flagged racking change are cleared",
       "job needles=1000\nrow >\n  front = .M*999\n  racking_change = 500 flag\n", true, 0, 0, 0, 0},
      {"codes before an unflagged one are cleared",
       "job needles=1000\nrow >\n  front = M*990 .*\n  racking_change = 10\n", true, 0, 0, 0, 0},
      {"without the model image nothing is written",
       "job needles=1000 model_image=off\nrow > front=M*\n", true, 0, 0, 0, 0},
      {"rows outside an output range may stay out of the model",
       "job needles=1000 simulation=off last_output_row=5\nrow > front=M*\n", true, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const WidthCheck w = CheckModelWidth(Parse(c.program));
    EXPECT_EQ(w.fits, c.fits);
    // A fitting result is only checked for fits; the row and range are compared for failures
    // alone.
    if (c.fits) continue;
    EXPECT_EQ(w.row, c.row);
    EXPECT_EQ(w.column, c.column);
    EXPECT_EQ(w.low, c.low);
    EXPECT_EQ(w.high, c.high);
    // Every failure's text names the limit of 982.
    EXPECT_NE(w.ToString().find("at most 982"), std::string::npos) << w.ToString();
  }
  const WidthCheck w = CheckModelWidth(Parse("job needles=990 left_margin=4\n\nrow > front=.*4M*983.*\n"));
  EXPECT_EQ(w.line, 3);
  EXPECT_EQ(w.ToString(),
            "row 1 (line 3) selects column 986 (needle 982), so the used range becomes columns 4 to 986, 983 needles: "
            "the image files hold at most 982");
}

// Writes the low byte first, the byte order the index header declares.
void Put16(std::string* s, uint16_t v) { s->append({static_cast<char>(v), static_cast<char>(v >> 8)}); }
void Put32(std::string* s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v));
  Put16(s, static_cast<uint16_t>(v >> 16));
}

// An index of one record per (file number, name): the number in entry 273, the name field at
// the address in entry 269.
std::string Index(const std::vector<std::pair<uint32_t, std::string>>& records) {
  std::string f = "II";
  Put16(&f, 42);
  // The first record starts at 8: 2 bytes of "II", 2 of 42 and these 4 bytes.
  Put32(&f, 8);
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t d = static_cast<uint32_t>(f.size());
    // The name field follows the record's directory: a 2-byte entry count, three 12-byte entries
    // and the 4-byte offset of the next record. For the first record at 8 that gives 8 + 42 = 50.
    const uint32_t name_at = d + 2 + 3 * 12 + 4;
    Put16(&f, 3);
    for (const auto& [tag, value] : {std::pair<uint16_t, uint32_t>{273, records[i].first}, {256, 300}, {269, name_at}}) {
      Put16(&f, tag);
      Put16(&f, tag == 269 ? 3 : 4);
      // The name entry has type 3 and a count of 81, the size of the field written below; the
      // other entries hold one value of type 4.
      Put32(&f, tag == 269 ? 81 : 1);
      Put32(&f, value);
    }
    // The next record starts right after this record's 81-byte name field; 0 ends the chain.
    Put32(&f, i + 1 < records.size() ? name_at + 81 : 0);
    std::string field(81, '\0');
    // The first byte holds the name's length, the name follows it, and the rest of the field stays
    // zero.
    field[0] = static_cast<char>(records[i].second.size());
    field.replace(1, records[i].second.size(), records[i].second);
    f += field;
  }
  return f;
}

TEST(RunChecks, AFileSetIsCompleteOnlyWhenThisJobWroteAllOfIt) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string index = (dir / "M.IDX").string();
  const std::vector<std::string> files = MachineFiles(index, true);
  // The set is expected to have 11 files beside this index.
  ASSERT_EQ(files.size(), 11u);
  auto write = [&](const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
  write((dir / "M.D09").string(), "old");
  // Only the old M.D09 exists yet, so the times hold one file; CheckFileSet compares against them
  // to tell which files this job wrote.
  const FileTimes before = FileTimesOf(files);
  EXPECT_EQ(before.size(), 1u);
  // File times are as fine as the file system keeps them: let the clock move on.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // Record 4 names ".D04": the image of plane 4 is ".D03", which the set has.
  write(index, Index({{1, "M.D01"}, {4, "M.D04"}, {2, "M.D02"}}));
  for (const std::string& f : files) {
    if (f != index) write(f, "x");
  }
  // Every file was written after the saved times and the index names files that exist, so no
  // problem is reported.
  EXPECT_TRUE(CheckFileSet(index, true, before).empty());

  fs::remove(dir / "M.D05");
  write((dir / "M.D11").string(), "");
  write(index, Index({{1, "M.D01"}, {7, "M.D07"}}));
  std::map<std::string, std::string> problems;
  // Problems are keyed by bare file name, so the expected map does not depend on the scratch
  // folder's path.
  for (const FileProblem& p : CheckFileSet(index, true, before)) problems[fs::path(p.path).filename().string()] = p.reason;
  EXPECT_EQ(problems, (std::map<std::string, std::string>{{"M.D05", "missing"},
                                                          {"M.D11", "empty"},
                                                          {"M.D07", "missing, though the index names it"}}));
  // A file left from before, untouched by the job.
  problems.clear();
  // Times taken now make every file look unchanged since, as if an earlier job had left it.
  for (const FileProblem& p : CheckFileSet(index, true, FileTimesOf(files))) {
    problems[fs::path(p.path).filename().string()] = p.reason;
  }
  EXPECT_EQ(problems["M.D01"], "not written by this job (left from an earlier one)");

  // A three-byte index cannot be parsed; its problem comes first, and rfind at 0 checks that the
  // reason starts with the fixed prefix.
  write(index, "II*");
  const auto broken = CheckFileSet(index, false, before);
  ASSERT_FALSE(broken.empty());
  EXPECT_EQ(broken[0].path, index);
  EXPECT_EQ(broken[0].reason.rfind("cannot be read back: ", 0), 0u) << broken[0].reason;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
