/*
 * Checks the index file byte by byte for a model 300 wide with 120 rows, with and without a
 * machine parameter file. It follows the record chain from the header and compares each record's
 * entries, offsets, resolutions and name field with values derived from the 400- and 384-byte
 * record sizes. A table test covers IndexNameField on separators, dots, an empty path and an
 * over-long name. The last test makes each of the four file calls fail in turn and checks that the
 * index already on disk survives, then commits a good one.
 */
#include "datafiles/index_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "datafiles/datafiles_test_util.h"
#include "util/key_files.h"
#include "platform/platform.h"

namespace corvalin {
namespace {

using testing::ByteAt;
using testing::Directory;
using testing::ReadDirectory;
using testing::U32At;

class IndexFileTest : public ::testing::Test {
 protected:
  // The output path MUSTER.ABC is why every expected name starts with "MUSTER.D".
  std::unique_ptr<Library> Job(bool parameter_set) {
    auto lib = testing::ModelJob(400, folder_.File("MUSTER.ABC"));
    lib->job.Model.ModelRowCount = 120;
    lib->job.Model.ModelWidth = 300;
    if (parameter_set) lib->job.Settings.MachineParamFile = folder_.File("MUSTER.D10");
    return lib;
  }
  static std::string Produce(Library& lib) {
    StringSink sink;
    DiskErrorRecord error;
    EXPECT_TRUE(ProduceIndexFile(lib, &sink, &error));
    EXPECT_EQ(error.Failed, 0);
    return sink.contents();
  }
  testing::ScratchFolder folder_;
};

struct Record {
  uint32_t Offset;
  Directory Dir;
};

// Starts at the first offset stored at byte 4 and stops at a zero next field, or after 20 records
// if the links loop.
std::vector<Record> Chain(const std::string& f) {
  std::vector<Record> records;
  uint32_t at = U32At(f, 4);
  while (at != 0 && records.size() < 20) {
    records.push_back({at, ReadDirectory(f, at)});
    at = records.back().Dir.Next;
  }
  return records;
}

std::string NameIn(const std::string& f, size_t at) { return f.substr(at + 1, ByteAt(f, at)); }

TEST_F(IndexFileTest, RecordsChainedWithParameterSet) {
  auto lib = Job(true);
  const std::string f = Produce(*lib);
  // Five 400-byte image records and three 384-byte text records after the 8-byte header: 8 + 2000
  // + 1152 = 3160.
  ASSERT_EQ(f.size(), 3160u);
  EXPECT_EQ(f.substr(0, 8), std::string("II\x2A\0\x08\0\0\0", 8));
  const std::vector<Record> chain = Chain(f);
  // Each offset is the previous one plus that record's size, e.g. 2008 + 384 = 2392 after record
  // 9.
  const std::vector<uint32_t> offsets = {8, 408, 808, 1208, 1608, 2008, 2392, 2776};
  const std::vector<uint32_t> numbers = {1, 2, 4, 5, 6, 9, 10, 11};
  ASSERT_EQ(chain.size(), offsets.size());
  const std::vector<uint16_t> order = {273, 254, 256, 257, 258, 259, 262, 277, 278,
                                       279, 282, 283, 284, 296, 317, 320, 269, 270};
  for (size_t i = 0; i < chain.size(); ++i) {
    SCOPED_TRACE(numbers[i]);
    const Record& r = chain[i];
    EXPECT_EQ(r.Offset, offsets[i]);
    ASSERT_EQ(r.Dir.Entries.size(), 18u);
    for (size_t e = 0; e < order.size(); ++e) EXPECT_EQ(r.Dir.Entries[e].Tag, order[e]);
    EXPECT_EQ(r.Dir[273], numbers[i]);
    // Only record 2 carries the extra row, so its strip byte count is 300 × 121 = 36300.
    const uint32_t rows = numbers[i] == 2 ? 121 : 120;
    EXPECT_EQ(r.Dir[256], 300u);
    EXPECT_EQ(r.Dir[257], rows);
    EXPECT_EQ(r.Dir[278], rows);
    EXPECT_EQ(r.Dir[279], 300 * rows);
    EXPECT_EQ(r.Dir[259], 1u);
    EXPECT_EQ(r.Dir[320], 0u);
    // 222 is the record head, 2 + 18 × 12 + 4 bytes; the second rational follows 8 bytes later.
    EXPECT_EQ(r.Dir[282], r.Offset + 222);
    EXPECT_EQ(r.Dir[283], r.Offset + 230);
    EXPECT_EQ(r.Dir[269], r.Offset + 238);
    EXPECT_EQ(r.Dir[270], r.Offset + 319);
    EXPECT_EQ(r.Dir.Entries[16].Count, 81u);
    // The name field stands after the resolutions only in the image records.
    const bool image = numbers[i] <= 6;
    // For text records this is 222, although entry 269 holds the offset plus 238.
    const uint32_t name_at = r.Offset + (image ? 238 : 222);
    if (image) {
      EXPECT_EQ(U32At(f, r.Offset + 222), 72u);
      EXPECT_EQ(U32At(f, r.Offset + 226), 1u);
      EXPECT_EQ(U32At(f, r.Offset + 230), 72u);
      EXPECT_EQ(U32At(f, r.Offset + 234), 1u);
    }
    EXPECT_EQ(NameIn(f, name_at), "MUSTER.D" + ZeroPadded(static_cast<int32_t>(numbers[i]), 2));
    EXPECT_EQ(f.substr(name_at + 81, 81), std::string(81, '\0'));
  }
  EXPECT_EQ(chain.back().Dir.Next, 0u);
  // Record 1: entry 11 holds 230, entry 17 holds 246, where the name begins with its length.
  EXPECT_EQ(chain[0].Dir.Entries[10].Value, 230u);
  EXPECT_EQ(chain[0].Dir.Entries[16].Value, 246u);
  EXPECT_EQ(ByteAt(f, 246), 10);
  EXPECT_EQ(f.substr(247, 10), "MUSTER.D01");
  // These 71 bytes cover the name field's 70 padding bytes and the first byte of the description
  // at 327.
  EXPECT_EQ(f.substr(257, 71), std::string(71, '\0'));
}

TEST_F(IndexFileTest, WithoutParameterSetRecord9LinksToRecord11) {
  auto lib = Job(false);
  const std::string f = Produce(*lib);
  // Without record 10 the file ends where that record would have begun: 2392 + 384 = 2776.
  ASSERT_EQ(f.size(), 2776u);
  const std::vector<Record> chain = Chain(f);
  ASSERT_EQ(chain.size(), 7u);
  EXPECT_EQ(chain[5].Dir[273], 9u);
  EXPECT_EQ(chain[5].Dir.Next, 2392u);
  EXPECT_EQ(chain[6].Offset, 2392u);
  EXPECT_EQ(chain[6].Dir[273], 11u);
  EXPECT_EQ(chain[6].Dir.Next, 0u);
}

TEST(IndexNameFieldTest, NamesFromTheOutputPath) {
  struct Case {
    std::string path;
    int number;
    std::string name;
  };
  const Case cases[] = {
      {"C:\\PRG\\MUSTER.ABC", 4, "MUSTER.D04"},
      {"C:\\PRG\\MUSTER.ABC", 11, "MUSTER.D11"},
      {"/tmp/x/MUSTER.ABC", 1, "MUSTER.D01"},
      {"C:\\P.G\\A.B.C", 2, "A.D02"},  // the first '.' of the file name, not of the path
      {"C:\\PRG\\MUSTER_ABC", 5, "MUSTER.D05"},  // no '.': the file actually written
      {"C:\\PRG\\AB", 9, "PR.D09"},  // the stem cuts into the folder
      {"", 1, ".D01"},
      {std::string(100, 'N') + ".ABC", 1, std::string(80, 'N')},
  };
  for (const Case& c : cases) {
    const std::string field = IndexNameField(c.path, c.number);
    ASSERT_EQ(field.size(), 81u) << c.path;
    EXPECT_EQ(ByteAt(field, 0), c.name.size()) << c.path;
    EXPECT_EQ(field.substr(1, c.name.size()), c.name) << c.path;
    // The bytes after the name must be zero, 70 of them for a 10-character name.
    EXPECT_EQ(field.substr(1 + c.name.size()), std::string(80 - c.name.size(), '\0')) << c.path;
  }
}

TEST_F(IndexFileTest, UnwritablePathsLeaveTheOldIndex) {
  auto lib = Job(false);
  const std::string path = lib->job.Settings.OutputPath;
  ASSERT_TRUE(WriteWholeFile(path, "older index"));
  // The file is made in memory and written in four calls: open, write, flush, close.
  for (int nth : {1, 2, 3, 4}) {
    FileSetWriter set(&lib->job.Output.DiskError, ShortStem(path));
    ASSERT_TRUE(set.Begin());
    // Makes the nth file call fail; it is disarmed before the checks, which read files themselves.
    platform::FaultArm(platform::FaultKind::kFile, nth, true);
    EXPECT_FALSE(WriteIndexFile(*lib, &set)) << nth;
    platform::FaultDisarm();
    EXPECT_EQ(set.failure().ErrorClass, kErrorClassFile) << nth;
    // The failure lies with the temporary the set writes to, while `path` keeps the older content.
    EXPECT_EQ(set.failure().Path, set.TemporaryOf(path)) << nth;
    EXPECT_EQ(ReadWholeFile(path), "older index") << nth;
  }
  {
    // A folder that is not there: the lock, the first file of the set, cannot be made.
    lib->job.Settings.OutputPath = folder_.File("missing/MUSTER.ABC");
    FileSetWriter set(&lib->job.Output.DiskError, ShortStem(lib->job.Settings.OutputPath));
    // Without Begin, the failure still names the lock file MUSTER.LOCK in the missing folder.
    EXPECT_FALSE(WriteIndexFile(*lib, &set));
    EXPECT_NE(set.failure().ErrorCode, 0);
    EXPECT_EQ(set.failure().Path, folder_.File("missing/MUSTER.LOCK"));
  }

  lib->job.Settings.OutputPath = path;
  FileSetWriter set(&lib->job.Output.DiskError, ShortStem(path));
  EXPECT_TRUE(WriteIndexFile(*lib, &set));
  EXPECT_TRUE(set.Commit());
  // After Commit, `path` holds exactly the bytes ProduceIndexFile makes.
  EXPECT_EQ(ReadWholeFile(path), Produce(*lib));
  // A temporary that the failed writes could not remove is gone with the next good one.
  EXPECT_FALSE(platform::FileExists(set.TemporaryOf(path)));
}

}  // namespace
}  // namespace corvalin
