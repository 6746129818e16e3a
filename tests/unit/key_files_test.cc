/*
 * Tests for the key-file helpers and small text tools that the job code uses. Each file test
 * writes a fixture into a TempDir, calls one helper and compares the resulting bytes exactly,
 * including CR LF line ends. The fault tests arm platform fault injection on the nth file call and
 * disarm it before checking, so the checks' own reads are never hit. The last test covers how
 * Library routes translation and progress through optional host callbacks.
 */
#include "util/key_files.h"

#include <gtest/gtest.h>

#include <vector>

#include "job/library.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace corvalin {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(ReadKeyTest, ValueRules) {
  TempDir dir;
  const std::string file = dir.Path("M.D10");
  // The fixture mixes CR LF and bare LF line ends and ends without any line end, so ReadKey has to
  // split on either and still read an unterminated last line.
  WriteFile(file,
            "!M_TYP :VK3;\r\n"
            "!M_COMP : BREMWALDE;\r\n"
            "!EMPTY          :\r\n"
            "!TWICE :1;\r\n"
            "!TWICE :2;\r\n"
            "!NOSEP\r\n"
            "!SEMI :a;;\r\n"
            "!SPEEDX :(1,2);\r\n"
            "!LONG :" + std::string(300, 'x') + "\r\n"
            "!LF :lf;\n"
            "!last:end;");
  struct Case {
    const char* key;
    std::string value;
  };
  // "!SEMI :a;;" gives "a;" because only one trailing semicolon is cut. The 300 x's after "!LONG
  // :" come back as 256, the cap on a value.
  const std::vector<Case> cases = {
      {"!M_TYP", "VK3"},
      {"!M_COMP", " BREMWALDE"},      // only one trailing ';' goes, blanks stay
      {"!EMPTY", ""},
      {"!TWICE", "2"},                // the last matching line wins
      {"!NOSEP", "!NOSEP"},           // no separator: the whole line
      {"!SEMI", "a;"},
      {"!SPEED", "(1,2)"},            // a longer key that begins with the key matches
      {"!LONG", std::string(256, 'x')},
      {"!LF", "lf"},
      {"!last", "end"},               // last line without a line end
      {"!ABSENT", ""},
      {"!m_typ", ""},                 // case matters
  };
  // The key is streamed into the failure message so the failing case can be identified inside the
  // loop.
  for (const Case& c : cases) EXPECT_EQ(ReadKey(file, c.key, ':'), c.value) << c.key;
}

TEST(ReadKeyTest, MissingFileGivesEmptyAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(ReadKey(dir.Path("none.D10"), "!GAUGE", ':'), "");
  // A lookup in a missing file must not create that file as a side effect.
  EXPECT_FALSE(Exists(dir.Path("none.D10")));
}

TEST(WriteKeyLineTest, ReplacesEveryMatchKeepingItsSpacing) {
  TempDir dir;
  const std::string file = dir.Path("M.D10");
  // "!GAUGE2" also starts with "!GAUGE", so it is rewritten too. The bare "!GAUGE" line has no
  // separator, so the new value is joined straight onto the key. "end" gains CR LF because every
  // line is written back with CR LF.
  WriteFile(file, "!M_COMP :X;\r\n!GAUGE :10;\r\n!NEEDLE:1;\r\n!GAUGE2  :10;\r\n!GAUGE\r\nend");
  // Only the text after the given line's ':' ("12;") is used. Each matched line keeps its own key
  // part up to and including its separator, so the padding in the argument is dropped.
  ASSERT_TRUE(WriteKeyLine(file, "!GAUGE          :12;", ':'));
  EXPECT_EQ(ReadFile(file),
            "!M_COMP :X;\r\n!GAUGE :12;\r\n!NEEDLE:1;\r\n!GAUGE2  :12;\r\n!GAUGE12;\r\nend\r\n");
  // The temporary is the target with its extension changed to TMP, and it must be gone after a
  // successful write.
  EXPECT_FALSE(Exists(dir.Path("M.TMP")));
}

TEST(WriteKeyLineTest, AbsentKeyIsAppendedAsGiven) {
  TempDir dir;
  const std::string file = dir.Path("M.D10");
  WriteFile(file, "!M_COMP :X;\r\n");
  ASSERT_TRUE(WriteKeyLine(file, "!GAUGE          :12;", ':'));
  // With no match, the line is appended exactly as passed, padding included, followed by CR LF.
  EXPECT_EQ(ReadFile(file), "!M_COMP :X;\r\n!GAUGE          :12;\r\n");
  EXPECT_FALSE(Exists(dir.Path("M.TMP")));
}

TEST(WriteKeyLineTest, MissingFileIsCreatedWithTheLine) {
  TempDir dir;
  const std::string file = dir.Path("new.D10");
  ASSERT_TRUE(WriteKeyLine(file, "!SPEED:(1);", ':'));
  EXPECT_EQ(ReadFile(file), "!SPEED:(1);\r\n");
}

TEST(WriteKeyLineTest, ValueIsCutTo256Characters) {
  TempDir dir;
  const std::string file = dir.Path("M.D10");
  WriteFile(file, "!K :1;\r\n");
  ASSERT_TRUE(WriteKeyLine(file, "!K:" + std::string(300, 'v'), ':'));
  // The 300 characters after the separator are stored as 256, behind the existing key part "!K :".
  EXPECT_EQ(ReadFile(file), "!K :" + std::string(256, 'v') + "\r\n");
}

TEST(WriteKeyLineTest, FileNamedTmpIsNotItsOwnTemporary) {
  TempDir dir;
  // Changing this name's extension to TMP gives the same path, yet the rewrite still ends with the
  // new value.
  const std::string file = dir.Path("M.TMP");
  WriteFile(file, "!K :1;\r\n");
  ASSERT_TRUE(WriteKeyLine(file, "!K:2;", ':'));
  EXPECT_EQ(ReadFile(file), "!K :2;\r\n");
}

// A failure at any file operation leaves the original whole and no temporary file behind;
// where the write went through, the file holds the complete new text.
TEST(WriteKeyLineTest, FailureAtEachStepLeavesOriginalIntact) {
  TempDir dir;
  const std::string file = dir.Path("M.D10");
  const std::string original = "!M_COMP :X;\r\n!GAUGE :10;\r\n";
  const std::string updated = "!M_COMP :X;\r\n!GAUGE :12;\r\n";
  int failures = 0;
  // Trying positions 1 to 12 lets the fault fall on each file call in turn. Once nth is past the
  // calls WriteKeyLine makes, nothing fails and the write succeeds.
  for (int nth = 1; nth <= 12; ++nth) {
    // The file is reset on every pass because a successful pass has already changed it.
    WriteFile(file, original);
    platform::FaultArm(platform::FaultKind::kFile, nth);
    const bool ok = WriteKeyLine(file, "!GAUGE          :12;", ':');
    platform::FaultDisarm();
    // The file must hold either the complete old text or the complete new text, never a mix.
    EXPECT_EQ(ReadFile(file), ok ? updated : original) << "fault at call " << nth;
    EXPECT_FALSE(Exists(dir.Path("M.TMP"))) << "fault at call " << nth;
    if (!ok) ++failures;
  }
  // Open, read, create, write, close and replace can each fail.
  EXPECT_GE(failures, 5);
  // Past the last operation nothing fails any more.
  EXPECT_EQ(ReadFile(file), updated);
}

TEST(WriteKeyLineTest, UnreadableFileIsNotReplaced) {
  TempDir dir;
  const std::string file = dir.Path("M.D10");
  WriteFile(file, "!A :1;\r\n!B :2;\r\n");
  platform::FaultArm(platform::FaultKind::kFile, 1);  // the open for reading
  // A missing file is created with the line, but a file that exists and cannot be opened yields
  // false and keeps both of its lines.
  EXPECT_FALSE(WriteKeyLine(file, "!B:3;", ':'));
  platform::FaultDisarm();
  EXPECT_EQ(ReadFile(file), "!A :1;\r\n!B :2;\r\n");
}

TEST(CopyFileOverTest, ReplacesTargetAndMissingSourceLeavesNone) {
  TempDir dir;
  WriteFile(dir.Path("a.D10"), "new\r\n");
  WriteFile(dir.Path("b.D10"), "old old old\r\n");
  // The target is longer than the source, so the copy has to truncate it rather than overwrite
  // only its start.
  CopyFileOver(dir.Path("a.D10"), dir.Path("b.D10"));
  EXPECT_EQ(ReadFile(dir.Path("b.D10")), "new\r\n");

  // A missing source removes the target instead of leaving the old content in place.
  CopyFileOver(dir.Path("missing.D10"), dir.Path("b.D10"));
  EXPECT_FALSE(Exists(dir.Path("b.D10")));
}

// A copy that fails at any file call leaves the target as it was, and no temporary beside it;
// when every call fails from then on, the temporary cannot be removed either, and the next copy
// takes it over.
TEST(CopyFileOverTest, FailedCopyLeavesTheTargetAsItWas) {
  TempDir dir;
  const std::string source = dir.Path("a.D10");
  const std::string target = dir.Path("b.D10");
  WriteFile(source, "new content\r\n");
  int failures = 0;
  for (int nth = 1; nth <= 12; ++nth) {
    // A sticky fault keeps failing every file call from the nth onward. A non-sticky fault fails
    // only the nth call.
    for (bool sticky : {false, true}) {
      WriteFile(target, "old content, longer\r\n");
      platform::FaultArm(platform::FaultKind::kFile, nth, sticky);
      const bool ok = CopyFileOver(source, target);
      platform::FaultDisarm();
      const std::string label = std::to_string(nth) + (sticky ? " on" : " once");
      EXPECT_EQ(ReadFile(target), ok ? "new content\r\n" : "old content, longer\r\n") << label;
      if (!sticky) { EXPECT_FALSE(Exists(dir.Path("b.TMP"))) << label; }
      if (!ok) ++failures;
    }
  }
  EXPECT_GE(failures, 2);
  EXPECT_EQ(ReadFile(source), "new content\r\n");
  // A b.TMP left behind by a sticky pass may still exist here, and this copy must succeed over it.
  EXPECT_TRUE(CopyFileOver(source, target));
  EXPECT_FALSE(Exists(dir.Path("b.TMP")));
}

TEST(CopyFileOverTest, CopyOntoItselfKeepsTheFile) {
  TempDir dir;
  WriteFile(dir.Path("a.D10"), "keep\r\n");
  // Copying a file onto itself must not empty it.
  CopyFileOver(dir.Path("a.D10"), dir.Path("a.D10"));
  EXPECT_EQ(ReadFile(dir.Path("a.D10")), "keep\r\n");
}

TEST(ReadWholeFileTest, RawBytesOrEmpty) {
  TempDir dir;
  // The explicit length of 7 keeps the embedded NUL. CR LF and the high byte check that no
  // line-end translation takes place.
  const std::string bytes = std::string("a\r\nb\0c\xE4", 7);
  WriteFile(dir.Path("x.D45"), bytes);
  EXPECT_EQ(ReadWholeFile(dir.Path("x.D45")), bytes);
  EXPECT_EQ(ReadWholeFile(dir.Path("none.D45")), "");
}

TEST(ChangeExtensionTest, ReplacesFromTheLastDotOfTheName) {
  EXPECT_EQ(ChangeExtension("C:\\PRG\\MUSTER.D10", "TMP"), "C:\\PRG\\MUSTER.TMP");
  // Only a dot after the last path separator counts, so the dot in "P.RG" is ignored and the
  // extension is appended.
  EXPECT_EQ(ChangeExtension("C:\\P.RG\\MUSTER", "TMP"), "C:\\P.RG\\MUSTER.TMP");
  EXPECT_EQ(ChangeExtension("/a.b/m.tar.gz", "TMP"), "/a.b/m.tar.TMP");
  EXPECT_EQ(ChangeExtension("M.", "TMP"), "M.TMP");
}

TEST(TextToolsTest, IsWholeNumber) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"  -42", true}, {"+", false}, {"1 2", false}, {"", false}, {"   ", false},
      {"007", true},   {"+7", true}, {"--7", false}, {"7 ", false}, {"x", false},
  };
  for (const auto& [text, whole] : cases) EXPECT_EQ(IsWholeNumber(text), whole) << text;
}

TEST(TextToolsTest, ZeroPaddedAndSigned) {
  EXPECT_EQ(ZeroPadded(7, 2), "07");
  EXPECT_EQ(ZeroPadded(123, 2), "123");
  // The minus sign counts towards the width and the zeros go in front of it. A width smaller than
  // the digits never truncates.
  EXPECT_EQ(ZeroPadded(-5, 3), "0-5");
  EXPECT_EQ(ZeroPadded(0, 0), "0");
  // The sign counts towards the width and zero gets '+', so 7 at width 3 gives "+07".
  EXPECT_EQ(SignedZeroPadded(7, 3), "+07");
  EXPECT_EQ(SignedZeroPadded(-12, 4), "-012");
  EXPECT_EQ(SignedZeroPadded(0, 2), "+0");
  EXPECT_EQ(SignedZeroPadded(-30, 4), "-030");
  EXPECT_EQ(SignedZeroPadded(INT32_MIN, 3), "-2147483648");
}

TEST(TextToolsTest, SignOfAndSwapWords) {
  // Zero counts as positive.
  EXPECT_EQ(SignOf(0), 1);
  EXPECT_EQ(SignOf(5), 1);
  EXPECT_EQ(SignOf(-1), -1);
  uint16_t a = 1, b = 65535;
  SwapWords(&a, &b);
  EXPECT_EQ(a, 65535);
  EXPECT_EQ(b, 1);
}

TEST(TextToolsTest, MachineFamilyOf) {
  // Matching ignores case and works by prefix. VK1 and VK2 give 1, VK3 gives 2, VK4 and VK5 give
  // 3, and other VK suffixes give 0. "STOLL" gives 5 and "SHIMA" gives 4, while "SHIM" and a
  // leading blank give 0.
  const std::vector<std::pair<std::string, uint8_t>> cases = {
      {"BREMWALDE VK1", 1},        {"bremwalde vk2 xl", 1}, {"BREMWALDE VK3", 2},
      {"bremwalde vk4 extra", 3},  {"BREMWALDE VK5", 3},    {"BREMWALDE VK", 0},
      {"BREMWALDE VK6", 0},        {"STOLL anything", 5},   {"stoll", 5},
      {"SHIM", 0},                 {"Shima SES", 4},        {"", 0},
      {" BREMWALDE VK1", 0},
  };
  for (const auto& [name, family] : cases) EXPECT_EQ(MachineFamilyOf(name), family) << name;
}

TEST(HostTextsTest, TranslateAndProgressGoThroughTheCallbacks) {
  Library lib;
  EXPECT_EQ(lib.Translate("vorne"), "vorne");  // no callback: the German text
  lib.ReportProgress(0, 21, 3);                // no callback: nothing happens

  std::vector<std::string> asked;
  std::vector<int> progress;
  // The callbacks capture locals by reference, so the test can see each German text passed in.
  lib.host.Translate = [&](const std::string& german) {
    asked.push_back(german);
    return "front";
  };
  lib.host.Progress = [&](uint8_t mode, uint16_t total, uint16_t position) {
    progress = {mode, total, position};
  };
  EXPECT_EQ(lib.Translate("vorne"), "front");
  EXPECT_EQ(asked, std::vector<std::string>{"vorne"});
  // A total of 65535 must reach the callback unchanged across the full uint16_t range.
  lib.ReportProgress(1, 65535, 7);
  EXPECT_EQ(progress, (std::vector<int>{1, 65535, 7}));
}

}  // namespace
}  // namespace corvalin
