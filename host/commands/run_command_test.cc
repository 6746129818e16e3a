// The run command's line and the names it gives its files; a bad argument is named in a few
// lines, not the whole usage.
#include "commands/run_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "formats/program.h"
#include "formats/program_file.h"

namespace host {
namespace {

// The two leading entries are the host and the command, since ParseRunArguments starts at index 2.
// The pointers point into args, which is taken by reference so that they stay valid while the
// caller keeps args.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>("corvalin_host"), const_cast<char*>("run")};
  for (std::string& a : args) argv.push_back(a.data());
  return argv;
}

// Sets every option once, with --rows-to at its upper bound 65535 and a --needles value that
// begins with '-', which is still read as the value.
TEST(RunArguments, EveryOptionOfTheCommandLine) {
  std::vector<std::string> args = {"p.kpf", "--library", "L.so", "--output", "O/X.IDX", "--picture", "P.png",
                                   "--full-size", "--rows-from", "3", "--rows-to", "65535", "--rows", "R.txt",
                                   "--translations", "T.txt", "--lang", "de", "--scale", "8", "--jacquard", "back",
                                   "--html", "V.html", "--quiet", "--knitout", "--needles", "-4-10"};
  std::vector<char*> argv = Argv(args);
  RunArguments a;
  std::string error;
  ASSERT_TRUE(ParseRunArguments(static_cast<int>(argv.size()), argv.data(), &a, &error)) << error;
  EXPECT_EQ(a.program_path, "p.kpf");
  EXPECT_EQ(a.library, "L.so");
  EXPECT_EQ(a.output, "O/X.IDX");
  EXPECT_EQ(a.picture, "P.png");
  EXPECT_TRUE(a.full_size);
  EXPECT_EQ(a.rows_from, 3);
  EXPECT_EQ(a.rows_to, 65535);
  EXPECT_EQ(a.rows_path, "R.txt");
  EXPECT_EQ(a.translations_path, "T.txt");
  EXPECT_EQ(a.lang, "de");
  EXPECT_EQ(a.scale, 8);
  // back is view 1.
  EXPECT_EQ(a.jacquard_view, 1);
  EXPECT_EQ(a.html_path, "V.html");
  EXPECT_TRUE(a.quiet);
  EXPECT_TRUE(a.knitout);
  EXPECT_EQ(a.needles, "-4-10");
  EXPECT_FALSE(a.no_picture);
}

TEST(RunArguments, FaultsOfTheWholeLine) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"p.kpf", "--no-picture", "--picture", "P.png"}, "--no-picture and --picture exclude each other"},
      {{"p.kpf", "--rows-from", "5", "--rows-to", "2"}, "--rows-from 5 comes after --rows-to 2"},
      {{"p.kpf", "--rows-from", "0"}, "--rows-from takes a number from 1 to 65535, not '0'"},
      {{"p.kpf", "--jacquard", "side"}, "--jacquard takes front or back, not 'side'"},
      {{"--quiet"}, "no PROGRAM given"},
  };
  // Each case must fail with exactly its message. The cases cover checks made after parsing
  // (exclusive options, row order) as well as those of the table.
  for (auto c : cases) {
    std::vector<char*> argv = Argv(c.args);
    RunArguments a;
    std::string error;
    EXPECT_FALSE(ParseRunArguments(static_cast<int>(argv.size()), argv.data(), &a, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(RunCommand, ABadArgumentIsNamedInAFewLines) {
  std::vector<std::string> args = {"p.kpf", "--outptu", "X.IDX"};
  std::vector<char*> argv = Argv(args);
  ::testing::internal::CaptureStderr();
  // A bad option makes RunCommand print a usage fault and return kExitUsage before any file is
  // read.
  const int status = RunCommand(static_cast<int>(argv.size()), argv.data());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, kExitUsage);
  // The fault must open the output, followed by the run command's usage, in fewer than ten lines
  // and without the other commands' synopsis.
  EXPECT_EQ(err.rfind("corvalin_host run: unknown option '--outptu'\nusage:\n  corvalin_host run PROGRAM", 0), 0u) << err;
  EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 10);
  EXPECT_EQ(err.find("corvalin_host check"), std::string::npos) << "only the run command's synopsis";
}

TEST(RunOutputs, TheIndexFileAndThePicturesBesideIt) {
  Program program;
  RunArguments a;
  a.program_path = "dir/rib.kpf";
  std::string index, picture, error;
  // The program names no output of its own, so the index is STEM.IDX, here out/RIB.IDX, with the
  // picture beside it.
  ASSERT_TRUE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_EQ(index, "out/RIB.IDX");
  EXPECT_EQ(picture, "out/RIB.png");
  // The program's own name for it stays in the program's folder.
  program.job.output = "set/A.IDX";
  ASSERT_TRUE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_EQ(index, "dir/set/A.IDX");
  // A path climbing out of that folder is refused.
  program.job.output = "../A.IDX";
  EXPECT_FALSE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_NE(error.find("leads out of"), std::string::npos) << error;
  program.job.output = "set/A.IDX";
  // --output replaces the program's own name, and --no-picture leaves the picture path empty.
  a.output = "o/B.IDX";
  a.no_picture = true;
  ASSERT_TRUE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_EQ(index, "o/B.IDX");
  EXPECT_EQ(picture, "");
  // The extension check counts the characters after the last dot, so INDEX fails.
  a.output = "o/B.INDEX";
  EXPECT_FALSE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_EQ(error, "o/B.INDEX: expected an output file name with a three-letter extension, such as RIB.IDX");
  EXPECT_EQ(StemOf(""), "PROGRAM");
  EXPECT_EQ(JacquardPicturePath("a.b/RIB.png"), "a.b/RIB-jacquard.png");
  EXPECT_EQ(JacquardPicturePath("pic"), "pic-jacquard.png");
}

// The needles a picture shows and the page opens at: those in use, two columns more either
// side, or the range asked for in the program's numbers (knitout's, with its offset).
TEST(RunColumns, TheNeedlesInUseOrTheRangeAskedFor) {
  // 40 needles with left margin 4: columns 0 to 39 are needles -4 to 35 at offset 0.
  auto parsed = ParseProgram(
      "job needles=40 left_margin=4\n"
      "row >\n"
      "  front = .*12 M*5 .*\n"   // columns 12 to 16
      "  carrier from=-4 to=35\n"  // strokes do not widen it
      "row <\n"
      "  back = .*20 F .*\n",      // column 20
      "t.kpf");
  ASSERT_TRUE(std::holds_alternative<Program>(parsed));
  const Program& program = std::get<Program>(parsed);
  int first = 0, last = 0;
  // Column 12 to 16 on the front and 20 on the back give 12 to 20, then kFitMargin either side.
  EXPECT_TRUE(NeedlesInUse(program, &first, &last));
  EXPECT_EQ(first, 12 - kFitMargin);
  EXPECT_EQ(last, 20 + kFitMargin);
  // Each case gives the offset that needle numbers carry; a needle maps to column needle - offset
  // + 4, cut to 0 to 39.
  const struct {
    const char* needles;
    int offset;
    bool ok;
    int first, last;
    const char* error;
  } kCases[] = {
      {"", 0, true, 10, 22, ""},
      {"all", 0, true, 0, 39, ""},
      {"0-9", 0, true, 4, 13, ""},           // needle n is column n + 4
      {"-4--1", 0, true, 0, 3, ""},
      {"100-109", 100, true, 4, 13, ""},      // knitout needle n is column n - 100 + 4
      {"30-50", 0, true, 34, 39, ""},         // cut at the last column
      {"7-7", 0, true, 11, 11, ""},
      {"40-50", 0, false, 0, 0, "--needles 40-50: the program's needles are -4 to 35"},
      {"9-5", 0, false, 0, 0, "--needles 9-5: 9 comes after 5"},
      {"5", 0, false, 0, 0, "--needles takes A-B, two needle numbers (the program's needles are -4 to 35), or all, not '5'"},
      {"5-", 0, false, 0, 0, "--needles takes A-B, two needle numbers (the program's needles are -4 to 35), or all, not '5-'"},
      {"a-b", 0, false, 0, 0, "--needles takes A-B, two needle numbers (the program's needles are -4 to 35), or all, not 'a-b'"},
      {"1-2x", 0, false, 0, 0, "--needles takes A-B, two needle numbers (the program's needles are -4 to 35), or all, not '1-2x'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.needles);
    std::string error;
    // Set to -7 so that a result left unwritten would show.
    first = last = -7;
    EXPECT_EQ(ChooseColumns(c.needles, program, c.offset, &first, &last, &error), c.ok);
    EXPECT_EQ(error, c.error);
    if (!c.ok) continue;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
  // A program that selects no needle shows every column.
  Program empty;
  empty.job.needles = 8;
  EXPECT_FALSE(NeedlesInUse(empty, &first, &last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 7);
}

}  // namespace
}  // namespace host
