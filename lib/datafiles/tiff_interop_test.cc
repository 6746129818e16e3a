// Reads the written image and index files with the standard tagged-image tools, so that the
// files are checked by a reader that is not our own.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/datafiles_test_util.h"
#include "datafiles/image_file.h"
#include "datafiles/machine_data.h"
#include "util/key_files.h"

namespace corvalin {
namespace {

// Runs the command through the shell with stderr joined to stdout, so a tool's error text lands in
// the parsed output; returns empty when popen fails.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Uses the shell builtin "command -v", which exits 0 only when the tool is on the PATH.
bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct DumpEntry {
  uint16_t Tag, Type;
  uint32_t Count;
  // Long values are cut by the dump tool, as in the 768-entry colour maps that end in "...".
  std::string Value;  // as printed between < and >
};
struct DumpDirectory {
  uint32_t Offset = 0, Next = 0;
  std::vector<DumpEntry> Entries;
};

// The directories as the dump tool prints them.
std::vector<DumpDirectory> ParseDump(const std::string& dump) {
  // A directory line carries its offset and the offset of the next directory (0 for the last). An
  // entry line reads name (tag) type-name (type) count<value>, and lines before the first
  // directory are skipped.
  static const std::regex kDirectory(R"(^Directory \d+: offset (\d+) \(0x[0-9a-f]+\) next (\d+) )");
  static const std::regex kEntry(R"(^\S+ \((\d+)\) \S+ \((\d+)\) (\d+)<(.*)>$)");
  std::vector<DumpDirectory> dirs;
  std::istringstream lines(dump);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, kDirectory)) {
      dirs.push_back({static_cast<uint32_t>(std::stoul(m[1])), static_cast<uint32_t>(std::stoul(m[2])), {}});
    } else if (!dirs.empty() && std::regex_match(line, m, kEntry)) {
      dirs.back().Entries.push_back({static_cast<uint16_t>(std::stoul(m[1])),
                                     static_cast<uint16_t>(std::stoul(m[2])),
                                     static_cast<uint32_t>(std::stoul(m[3])), m[4]});
    }
  }
  return dirs;
}

// Entries are compared in file order; an empty expected Value skips the value check, used for
// rationals and colour maps.
void ExpectEntries(const DumpDirectory& dir, const std::vector<DumpEntry>& expected) {
  ASSERT_EQ(dir.Entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].Tag);
    EXPECT_EQ(dir.Entries[i].Tag, expected[i].Tag);
    EXPECT_EQ(dir.Entries[i].Type, expected[i].Type);
    EXPECT_EQ(dir.Entries[i].Count, expected[i].Count);
    if (!expected[i].Value.empty()) {
      EXPECT_EQ(dir.Entries[i].Value, expected[i].Value);
    }
  }
}

// The decoded strip of directory 1, as the info tool prints it: hex bytes after "Strip 0:".
std::vector<uint8_t> PreviewBytes(const std::string& info) {
  // Reads the two-digit lowercase hex words after "Strip 0:" (8 characters) and stops at the first
  // word that is not one.
  std::vector<uint8_t> bytes;
  const size_t at = info.find("Strip 0:");
  if (at == std::string::npos) return bytes;
  std::istringstream hex(info.substr(at + 8));
  std::string word;
  while (hex >> word) {
    if (word.size() != 2 || word.find_first_not_of("0123456789abcdef") != std::string::npos) break;
    bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

// Needs the libtiff command-line tools; the test is skipped rather than failed when they are
// absent.
TEST(TiffInteropTest, StandardToolsReadTheWrittenFiles) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "runs on the native target only";
  if (!HaveTool("tiffdump") || !HaveTool("tiffinfo")) GTEST_SKIP() << "libtiff tools missing";

  testing::ScratchFolder folder;
  auto lib = testing::ModelJob(200, folder.File("MUSTER.ABC"));
  T_ModBild* stores[] = {&lib->stores.ModelCarrierPlane, &lib->stores.ModelRangePlane,
                         &lib->stores.ModelSymbolPlane, &lib->stores.ModelDensityPlane,
                         &lib->stores.ModelTrackPlane};
  const int planes[] = {1, 2, 4, 5, 6};
  for (int i = 0; i < 5; ++i) testing::FillPlane(*lib, *stores[i], planes[i], 170);
  lib->job.Model.ModelWidth = 170;
  lib->job.Model.FirstColumn = 60;
  lib->job.Sim.NeedleSections = {{100, 8}, {70, 9}};
  lib->job.Settings.MachineParamFile = folder.File("MUSTER.D10");
  WriteMachineData(*lib);

  // 170 x 170 gives Sx = Sy = 3 and a preview of 56 x 56.
  const PreviewShape shape = PreviewShapeOf(170, 170);
  ASSERT_EQ(shape.Tw, 56u);
  const std::string tw = std::to_string(shape.Tw), th = std::to_string(shape.Th);
  const std::string zeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ...";
  for (int i = 0; i < 5; ++i) {
    const std::string path = folder.File("MUSTER.D0" + std::to_string(ImageFileNumber(planes[i])));
    SCOPED_TRACE(path);
    const std::string file = ReadWholeFile(path);
    // Entry 9 of the main directory is tag 279; its value sits at 8 (header) + 2 (count) + 9 × 12
    // + 8 (past tag, type and count).
    const uint32_t s = testing::U32At(file, 8 + 2 + 9 * 12 + 8);  // StripByteCounts
    // Plane 2 has 171 rows, one more than the 170 filled.
    const std::string h = std::to_string(planes[i] == 2 ? 171 : 170);
    const std::vector<DumpDirectory> dirs = ParseDump(Capture("tiffdump '" + path + "'"));
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].Offset, 8u);
    // The main directory spans bytes 8 to 206 (2 + 16 × 12 + 4 = 198 bytes), and its strip starts
    // at 206. After the strip come 1552 bytes, which equals two rationals (16) plus a 768-entry
    // 16-bit colour map (1536). The preview directory follows.
    EXPECT_EQ(dirs[0].Next, 1758 + s);
    EXPECT_EQ(dirs[1].Offset, 1758 + s);
    EXPECT_EQ(dirs[1].Next, 0u);
    ExpectEntries(dirs[0], {{273, 4, 1, "206"}, {254, 4, 1, "0"}, {256, 4, 1, "470"},
                            {257, 4, 1, h}, {258, 3, 1, "8"}, {259, 3, 1, "128"},
                            {262, 3, 1, "3"}, {277, 3, 1, "1"}, {278, 4, 1, h},
                            {279, 4, 1, std::to_string(s)}, {282, 5, 1, "72"},
                            {283, 5, 1, "72"}, {284, 3, 1, "1"}, {296, 3, 1, "2"},
                            {317, 3, 1, "1"}, {320, 3, 768, zeros}});
    // The preview's strip follows its own 198-byte directory, at 1758 + s + 198 = 1956 + s.
    ExpectEntries(dirs[1], {{273, 4, 1, std::to_string(1956 + s)}, {254, 4, 1, "1"},
                            {256, 4, 1, tw}, {257, 4, 1, th}, {258, 3, 1, "8"},
                            {259, 3, 1, "1"}, {262, 3, 1, "3"}, {277, 3, 1, "1"},
                            {278, 4, 1, th}, {279, 4, 1, std::to_string(shape.Tw * shape.Th)},
                            {282, 5, 1, "72"}, {283, 5, 1, "72"}, {284, 3, 1, "1"},
                            {296, 3, 1, "2"}, {317, 3, 1, "1"}, {320, 3, 768, zeros}});

    std::vector<uint8_t> expected;
    for (uint32_t j = 0; j < shape.Th; ++j) {
      for (uint32_t k = 0; k < shape.Tw; ++k) {
        // The preview samples every Sy-th row starting at row 1, and every Sx-th column starting
        // at column 0.
        expected.push_back(testing::CellValue(planes[i], j * shape.Sy + 1, k * shape.Sx));
      }
    }
    EXPECT_EQ(PreviewBytes(Capture("tiffinfo -1 -d '" + path + "'")), expected);
  }

  const std::string index = folder.File("MUSTER.ABC");
  const std::vector<DumpDirectory> dirs = ParseDump(Capture("tiffdump '" + index + "'"));
  // Image records are 400 bytes apart and text records 384 (2008 to 2392 to 2776); in the index,
  // tag 273 holds the record number, not an offset.
  const std::vector<uint32_t> numbers = {1, 2, 4, 5, 6, 9, 10, 11};
  const std::vector<uint32_t> offsets = {8, 408, 808, 1208, 1608, 2008, 2392, 2776};
  ASSERT_EQ(dirs.size(), numbers.size());
  for (size_t i = 0; i < dirs.size(); ++i) {
    SCOPED_TRACE(numbers[i]);
    EXPECT_EQ(dirs[i].Offset, offsets[i]);
    EXPECT_EQ(dirs[i].Next, i + 1 < offsets.size() ? offsets[i + 1] : 0u);
    const std::string rows = numbers[i] == 2 ? "171" : "170";
    // The byte counts are width × rows: 170 × 170 = 28900, and 170 × 171 = 29070 for plane 2.
    const std::string bytes = numbers[i] == 2 ? "29070" : "28900";
    // The resolutions and names are checked byte by byte elsewhere; text records have none.
    ExpectEntries(dirs[i], {{273, 4, 1, std::to_string(numbers[i])}, {254, 4, 1, "0"},
                            {256, 4, 1, "170"}, {257, 4, 1, rows}, {258, 3, 1, "8"},
                            {259, 3, 1, "1"}, {262, 3, 1, "3"}, {277, 3, 1, "1"},
                            {278, 4, 1, rows}, {279, 4, 1, bytes}, {282, 5, 1, ""},
                            {283, 5, 1, ""}, {284, 3, 1, "1"}, {296, 3, 1, "2"},
                            {317, 3, 1, "1"}, {320, 3, 768, ""}, {269, 3, 81, ""},
                            {270, 3, 81, ""}});
  }
  // Entry 10 is tag 282, whose value ExpectEntries left unchecked; the first record's resolution
  // is checked here.
  EXPECT_EQ(dirs[0].Entries[10].Value, "72");
}

}  // namespace
}  // namespace corvalin
