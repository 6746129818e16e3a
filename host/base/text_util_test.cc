#include "base/text_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_dir.h"

namespace host {
namespace {

TEST(ReadFileBytes, ReadsWholeFilesAndStopsAtTheLimit) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  fs::remove_all(dir);
  // Longer than one read, with every byte value, so that a lost or repeated piece shows.
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  const std::string path = (dir / "f.bin").string();
  ASSERT_TRUE(WriteFileReplacing(path, bytes));

  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_EQ(ReadFileBytes(path, bytes.size()), bytes);
  EXPECT_EQ(ReadFileBytes(path, bytes.size() + 1), bytes);
  // A caller with a limit passes one more and sees that the file exceeds it.
  EXPECT_EQ(ReadFileBytes(path, 70000), bytes.substr(0, 70000));
  EXPECT_EQ(ReadFileBytes(path, 0), "");

  ASSERT_TRUE(WriteFileReplacing(path, ""));
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_FALSE(ReadFileBytes((dir / "missing.bin").string()));
  fs::remove_all(dir);
}

struct ProgramTextCase {
  const char* name;
  std::string in;
  bool ok;
  std::string out;  // the bytes, or the "line:column" of the fault
  friend void PrintTo(const ProgramTextCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramTextTest : public testing::TestWithParam<ProgramTextCase> {};

TEST_P(ProgramTextTest, ConvertsToWindows1252OrNamesTheFault) {
  const ProgramTextCase& c = GetParam();
  std::string out, problem;
  int line = 0, column = 0;
  const bool ok = ProgramTextToCp1252(c.in, &out, &line, &column, &problem);
  ASSERT_EQ(ok, c.ok) << problem;
  if (ok) {
    EXPECT_EQ(out, c.out);
  } else {
    EXPECT_EQ(std::to_string(line) + ":" + std::to_string(column), c.out);
    EXPECT_FALSE(problem.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramTextTest,
    testing::Values(
        ProgramTextCase{"Ascii", "job\n  needles = 8\n", true, "job\n  needles = 8\n"},
        ProgramTextCase{"MarkDropped", "\xEF\xBB\xBFjob\n", true, "job\n"},
        ProgramTextCase{"MarkAlone", "\xEF\xBB\xBF", true, ""},
        ProgramTextCase{"Utf8Umlaut", "\"Gr\xC3\xBC\xC3\x9F\"", true, "\"Gr\xFC\xDF\""},
        // Euro sign and left double quote live at 0x80 and 0x93 of the code page.
        ProgramTextCase{"Utf8HighBlock", "\xE2\x82\xAC\xE2\x80\x9C", true, "\x80\x93"},
        // Not UTF-8 and unmarked: Windows-1252 bytes as written.
        ProgramTextCase{"Cp1252Kept", "Gr\xFC\xDF\n", true, "Gr\xFC\xDF\n"},
        // Columns count characters: the umlaut before the fault is one.
        ProgramTextCase{"NoCp1252Form", "job\n  x = \"\xC3\xA4\xE2\x88\x9E\"\n", false, "2:9"},
        ProgramTextCase{"EmojiAfterMark", "\xEF\xBB\xBF\n\n\xF0\x9F\x98\x80", false, "3:1"},
        ProgramTextCase{"MarkedButNotUtf8", "\xEF\xBB\xBF" "ab\xFC", false, "1:3"},
        ProgramTextCase{"TruncatedAfterMark", "\xEF\xBB\xBF\xC3", false, "1:1"}),
    [](const testing::TestParamInfo<ProgramTextCase>& info) { return info.param.name; });

}  // namespace
}  // namespace host
