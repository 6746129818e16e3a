// The run command's line and the names it gives its files; a bad argument is named in a few
// lines, not the whole usage.
#include "commands/run_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "formats/program.h"

namespace host {
namespace {

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>("corvalin_host"), const_cast<char*>("run")};
  for (std::string& a : args) argv.push_back(a.data());
  return argv;
}

TEST(RunArguments, EveryOptionOfTheCommandLine) {
  std::vector<std::string> args = {"p.kpf", "--library", "L.so", "--output", "O/X.IDX", "--picture", "P.png",
                                   "--full-size", "--rows-from", "3", "--rows-to", "65535", "--rows", "R.txt",
                                   "--translations", "T.txt", "--lang", "de", "--scale", "8", "--jacquard", "back",
                                   "--html", "V.html", "--quiet", "--knitout"};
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
  EXPECT_EQ(a.jacquard_view, 1);
  EXPECT_EQ(a.html_path, "V.html");
  EXPECT_TRUE(a.quiet);
  EXPECT_TRUE(a.knitout);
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
  const int status = RunCommand(static_cast<int>(argv.size()), argv.data());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, kExitUsage);
  EXPECT_EQ(err.rfind("corvalin_host run: unknown option '--outptu'\nusage:\n  corvalin_host run PROGRAM", 0), 0u) << err;
  EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 10);
  EXPECT_EQ(err.find("corvalin_host check"), std::string::npos) << "only the run command's synopsis";
}

TEST(RunOutputs, TheIndexFileAndThePicturesBesideIt) {
  Program program;
  RunArguments a;
  a.program_path = "dir/rib.kpf";
  std::string index, picture, error;
  ASSERT_TRUE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_EQ(index, "out/RIB.IDX");
  EXPECT_EQ(picture, "out/RIB.png");
  // The program's own name for it stays in the program's folder.
  program.job.output = "set/A.IDX";
  ASSERT_TRUE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_EQ(index, "dir/set/A.IDX");
  program.job.output = "../A.IDX";
  EXPECT_FALSE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_NE(error.find("leads out of"), std::string::npos) << error;
  program.job.output = "set/A.IDX";
  a.output = "o/B.IDX";
  a.no_picture = true;
  ASSERT_TRUE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_EQ(index, "o/B.IDX");
  EXPECT_EQ(picture, "");
  a.output = "o/B.INDEX";
  EXPECT_FALSE(ChooseOutputPaths(a, &program, &index, &picture, &error));
  EXPECT_EQ(error, "o/B.INDEX: expected an output file name with a three-letter extension, such as RIB.IDX");
  EXPECT_EQ(StemOf(""), "PROGRAM");
  EXPECT_EQ(JacquardPicturePath("a.b/RIB.png"), "a.b/RIB-jacquard.png");
  EXPECT_EQ(JacquardPicturePath("pic"), "pic-jacquard.png");
}

}  // namespace
}  // namespace host
