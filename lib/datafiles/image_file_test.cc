/*
 * Checks the image files written for the model planes by reading them back as a reader of the
 * format would. Decode walks the main directory at offset 8, splits the strip into length-prefixed
 * encoded rows up to the zero-length end mark, and follows the next-directory offset to the
 * preview. Each test fills a plane with known cells, builds the expected file rows cell by cell,
 * and compares offsets, rows, preview bytes and trailers. The file-set test also covers naming,
 * replacing the whole file, failure recording and refusal.
 */
#include "datafiles/image_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "datafiles/datafiles_test_util.h"
#include "util/key_files.h"
#include "platform/platform.h"

namespace corvalin {
namespace {

using testing::ByteAt;
using testing::CellValue;
using testing::Directory;
using testing::ReadDirectory;
using testing::U16At;
using testing::U32At;

struct Decoded {
  Directory Main, Preview;
  // The strip's byte count, taken from tag 279 (StripByteCounts).
  uint32_t S = 0;
  std::vector<std::string> Rows;  // decoded strip rows
  bool EndMark = false;
};

// Reads the file the way a reader of the format would: directory, strip rows to the end mark.
Decoded Decode(const std::string& file) {
  // Reads the strip from tag 273's offset over S bytes; each row is a 16-bit length followed by
  // that many encoded bytes.
  Decoded d;
  d.Main = ReadDirectory(file, 8);
  d.S = d.Main[279];
  size_t at = d.Main[273];
  const size_t end = at + d.S;
  while (at + 2 <= end) {
    const uint16_t len = U16At(file, at);
    // A zero length is the end mark; it counts only if it takes exactly the strip's last two
    // bytes.
    if (len == 0) {
      d.EndMark = at + 2 == end;
      break;
    }
    std::string row;
    // A row running past the strip or failing to decode stops the walk, so the row-count
    // assertions catch a broken strip.
    if (at + 2 + len > end ||
        !DecodeRow(reinterpret_cast<const uint8_t*>(file.data()) + at + 2, len, &row)) {
      break;
    }
    d.Rows.push_back(row);
    at += 2 + len;
  }
  // The preview directory sits wherever the main directory's next offset points.
  d.Preview = ReadDirectory(file, d.Main.Next);
  return d;
}

class ImageFileTest : public ::testing::Test {
 protected:
  // The job's source file lies in the scratch folder; model width and first column are set after
  // the job is built.
  std::unique_ptr<Library> Job(uint16_t needles, uint16_t width, uint16_t first_column) {
    auto lib = testing::ModelJob(needles, folder_.File("MUSTER.ABC"));
    lib->job.Model.ModelWidth = width;
    lib->job.Model.FirstColumn = first_column;
    return lib;
  }
  std::string Produce(Library& lib, int plane) {
    StringSink sink;
    DiskErrorRecord error;
    // Expectations are non-fatal, so the contents still come back for the later checks.
    EXPECT_TRUE(ProduceImageFile(lib, plane, &sink, &error));
    EXPECT_EQ(error.Failed, 0);
    return sink.contents();
  }
  testing::ScratchFolder folder_;
};

// The file row the layout table asks for, built cell by cell.
std::string ExpectedRow(int plane, uint32_t row, uint32_t needles, uint32_t width,
                        uint32_t first_column, uint8_t fill) {
  // 50 left control cells, 100 fill bytes up to the needle start at 150, the model columns from
  // first_column, 100 fill bytes, then 50 right control cells from needles + 50. With width 100
  // the row holds 400 bytes, which is ModelWidth + 300.
  std::string r;
  for (uint32_t c = 0; c < 50; ++c) r += static_cast<char>(CellValue(plane, row, c));
  r.append(100, static_cast<char>(fill));
  for (uint32_t k = 0; k < width; ++k) r += static_cast<char>(CellValue(plane, row, first_column + k));
  r.append(100, static_cast<char>(fill));
  for (uint32_t c = 0; c < 50; ++c) r += static_cast<char>(CellValue(plane, row, needles + 50 + c));
  return r;
}

// Worked layout: the strip starts at 8 + 198 = 206. The resolutions sit at 206 + S and 214 + S and
// the colour map at 222 + S. The preview directory follows at 206 + S + 1552 = 1758 + S.
TEST_F(ImageFileTest, SmallImageLayoutAndOffsets) {
  auto lib = Job(120, 100, 60);
  testing::FillPlane(*lib, lib->stores.ModelCarrierPlane, 1, 3);
  const std::string f = Produce(*lib, 1);

  // Little-endian marker and the value 42, then the offset of the first directory.
  EXPECT_EQ(f.substr(0, 4), std::string("II\x2A\0", 4));
  EXPECT_EQ(U32At(f, 4), 8u);
  const Decoded d = Decode(f);
  ASSERT_TRUE(d.Main.Ok);
  const std::vector<uint16_t> order = {273, 254, 256, 257, 258, 259, 262, 277,
                                       278, 279, 282, 283, 284, 296, 317, 320};
  ASSERT_EQ(d.Main.Entries.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(d.Main.Entries[i].Tag, order[i]) << i;
  const uint32_t s = d.S;
  EXPECT_EQ(d.Main[273], 206u);
  EXPECT_EQ(d.Main[254], 0u);
  EXPECT_EQ(d.Main[256], 400u);
  EXPECT_EQ(d.Main[257], 3u);
  EXPECT_EQ(d.Main[259], 128u);
  EXPECT_EQ(d.Main[278], 3u);
  EXPECT_EQ(d.Main[282], 206 + s);
  EXPECT_EQ(d.Main[283], 214 + s);
  EXPECT_EQ(d.Main[320], 222 + s);
  // The colour map entry counts 768 shorts, all zero.
  EXPECT_EQ(d.Main.Entries[15].Count, 768u);
  EXPECT_EQ(d.Main.Next, 1758 + s);

  ASSERT_EQ(d.Rows.size(), 3u);
  EXPECT_TRUE(d.EndMark);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.Rows[i], ExpectedRow(1, i + 1, 120, 100, 60, 6)) << "row " << i + 1;
  }
  // Resolutions 72/1 and an all-zero colour map behind the strip.
  EXPECT_EQ(U32At(f, 206 + s), 72u);
  EXPECT_EQ(U32At(f, 210 + s), 1u);
  EXPECT_EQ(U32At(f, 214 + s), 72u);
  EXPECT_EQ(U32At(f, 218 + s), 1u);
  EXPECT_EQ(f.substr(222 + s, 1536), std::string(1536, '\0'));

  // Preview: 100 wide and 3 high gives Sx 2, Sy 1, 50 x 3 bytes.
  ASSERT_TRUE(d.Preview.Ok);
  const uint32_t p = 1758 + s;
  // Each preview cell is stored just after its 198-byte directory.
  EXPECT_EQ(d.Preview[273], p + 198);
  EXPECT_EQ(d.Preview[254], 1u);
  EXPECT_EQ(d.Preview[256], 50u);
  EXPECT_EQ(d.Preview[257], 3u);
  EXPECT_EQ(d.Preview[259], 1u);
  EXPECT_EQ(d.Preview[279], 150u);
  EXPECT_EQ(d.Preview[282], p + 198 + 150);
  EXPECT_EQ(d.Preview[283], p + 206 + 150);
  EXPECT_EQ(d.Preview[320], p + 214 + 150);
  EXPECT_EQ(d.Preview.Next, 0u);
  for (uint32_t j = 0; j < 3; ++j) {
    for (uint32_t k = 0; k < 50; ++k) {
      ASSERT_EQ(ByteAt(f, p + 198 + j * 50 + k), CellValue(1, j + 1, k * 2)) << j << "," << k;
    }
  }
  EXPECT_EQ(U32At(f, p + 198 + 150), 72u);
  // Preview directory at 1758 + S, plus its 198 bytes, 150 cells and a second 1552-byte trailer.
  EXPECT_EQ(f.size(), 1956u + s + 150 + 1552);
  EXPECT_EQ(f.substr(f.size() - 1536), std::string(1536, '\0'));
}

// 500 wide and 200 high give Sx = 500/80 + 1 = 7 and Tw = 500/7 = 71. They also give Sy = 200/80 +
// 1 = 3 and Th = 200/3 = 66. Preview row j comes from picture row j * 3 + 1.
TEST_F(ImageFileTest, PreviewSamplesEverySxthCellOfEverySythRow) {
  auto lib = Job(520, 500, 60);
  testing::FillPlane(*lib, lib->stores.ModelSymbolPlane, 4, 200);
  const std::string f = Produce(*lib, 4);
  const Decoded d = Decode(f);
  ASSERT_EQ(d.Rows.size(), 200u);
  EXPECT_EQ(d.Preview[256], 71u);
  EXPECT_EQ(d.Preview[257], 66u);
  EXPECT_EQ(d.Preview[279], 71u * 66u);
  const uint32_t base = d.Preview[273];
  // Preview row 5 comes from picture row 16, cells 0, 7, 14, ...
  for (uint32_t k = 0; k < 71; ++k) {
    ASSERT_EQ(ByteAt(f, base + 5 * 71 + k), CellValue(4, 16, k * 7)) << k;
  }
  // The last preview row, 65, comes from picture row 196.
  EXPECT_EQ(ByteAt(f, base + 65 * 71), CellValue(4, 65 * 3 + 1, 0));
  EXPECT_EQ(U32At(f, d.Preview[282]), 72u);
}

// The range plane's image is one row taller (3 + 1), and its gap bytes are 24 instead of 6.
TEST_F(ImageFileTest, RangePlaneHasFill24AndTheNeedleSectionRow) {
  auto lib = Job(120, 100, 60);
  testing::FillPlane(*lib, lib->stores.ModelRangePlane, 2, 3);
  // Each section is {needles, code}: 10 cells of 8 from 150, none for the zero-needle section,
  // then 5 cells of 9.
  lib->job.Sim.NeedleSections = {{10, 8}, {0, 3}, {5, 9}};
  const Decoded d = Decode(Produce(*lib, 2));
  EXPECT_EQ(d.Main[257], 4u);
  EXPECT_EQ(d.Main[278], 4u);
  ASSERT_EQ(d.Rows.size(), 4u);
  EXPECT_EQ(d.Rows[0], ExpectedRow(2, 1, 120, 100, 60, 24));
  const std::string& sections = d.Rows[3];
  ASSERT_EQ(sections.size(), 400u);
  std::string expected(400, 6);
  // Section rows use 9 on the left, 6 between the sections, and the right control cells of the
  // last picture row.
  expected.replace(0, 50, 50, 9);
  expected.replace(150, 10, 10, 8);
  expected.replace(160, 5, 5, 9);
  expected.replace(350, 50, ExpectedRow(2, 3, 120, 100, 60, 24).substr(350));
  EXPECT_EQ(sections, expected);
}

TEST_F(ImageFileTest, NeedleSectionRowEdgeCases) {
  {
    SCOPED_TRACE("no sections: all 6");
    auto lib = Job(120, 100, 60);
    testing::FillPlane(*lib, lib->stores.ModelRangePlane, 2, 2);
    const Decoded d = Decode(Produce(*lib, 2));
    ASSERT_EQ(d.Rows.size(), 3u);
    // Without sections, even the control cells stay 6.
    EXPECT_EQ(d.Rows[2], std::string(400, 6));
  }
  {
    SCOPED_TRACE("sections past the row are cut before the right control cells");
    auto lib = Job(120, 100, 60);
    testing::FillPlane(*lib, lib->stores.ModelRangePlane, 2, 1);
    // The first section fills 150 to 300. The second would run far past, so it is cut at 350,
    // where the right control cells begin.
    lib->job.Sim.NeedleSections = {{150, 8}, {60000, 9}};
    const Decoded d = Decode(Produce(*lib, 2));
    ASSERT_EQ(d.Rows.size(), 2u);
    std::string expected(400, 6);
    expected.replace(0, 50, 50, 9);
    expected.replace(150, 150, 150, 8);
    expected.replace(300, 50, 50, 9);
    expected.replace(350, 50, ExpectedRow(2, 1, 120, 100, 60, 24).substr(350));
    EXPECT_EQ(d.Rows[1], expected);
  }
  {
    SCOPED_TRACE("no picture rows: fresh control cells on the right");
    auto lib = Job(120, 100, 60);
    // With no picture rows, the strip holds only the section row, and the right control cells are
    // the fresh value 40.
    lib->job.Model.ModelRowCount = 0;
    lib->job.Sim.NeedleSections = {{4, 8}};
    const std::string f = Produce(*lib, 2);
    const Decoded d = Decode(f);
    ASSERT_EQ(d.Rows.size(), 1u);
    std::string expected(400, 6);
    expected.replace(0, 50, 50, 9);
    expected.replace(150, 4, 4, 8);
    expected.replace(350, 50, 50, 40);
    EXPECT_EQ(d.Rows[0], expected);
    // An empty preview: the resolutions follow its directory directly.
    EXPECT_EQ(d.Preview[279], 0u);
    EXPECT_EQ(d.Preview[282], d.Preview[273]);
    EXPECT_EQ(U32At(f, d.Preview[282]), 72u);
    EXPECT_EQ(f.size(), d.Preview[273] + 1552u);
  }
}

TEST_F(ImageFileTest, ModelsWiderThan982NeedlesAreRefused) {
  // 983 is one past the limit; the refusal comes before the header, so the sink stays empty.
  auto lib = Job(1000, 983, 50);
  testing::FillPlane(*lib, lib->stores.ModelCarrierPlane, 1, 2);
  StringSink sink;
  DiskErrorRecord error;
  EXPECT_FALSE(ProduceImageFile(*lib, 1, &sink, &error));
  EXPECT_EQ(error.Failed, 1);
  EXPECT_EQ(error.ErrorClass, kErrorClassRefused);
  EXPECT_TRUE(sink.contents().empty());

  // 982 + 300 = 1282 bytes per row.
  lib->job.Model.ModelWidth = 982;  // the widest row that fits: 1282 bytes
  const Decoded d = Decode(Produce(*lib, 1));
  ASSERT_EQ(d.Rows.size(), 2u);
  EXPECT_EQ(d.Rows[0], ExpectedRow(1, 1, 1000, 982, 50, 6));
}

TEST_F(ImageFileTest, CellsOutsideThePictureRowReadAsFill) {
  // A first column that would reach past the row must not read outside it.
  auto lib = Job(120, 100, 200);
  testing::FillPlane(*lib, lib->stores.ModelTrackPlane, 6, 1);
  const Decoded d = Decode(Produce(*lib, 6));
  ASSERT_EQ(d.Rows.size(), 1u);
  for (uint32_t k = 0; k < 100; ++k) {
    const uint8_t want = 200 + k < 220 ? CellValue(6, 1, 200 + k) : 6;
    ASSERT_EQ(static_cast<uint8_t>(d.Rows[0][150 + k]), want) << k;
  }
}

TEST_F(ImageFileTest, FilesAreNamedByFileNumberAndReplacedWhole) {
  auto lib = Job(120, 100, 60);
  T_ModBild* planes[] = {&lib->stores.ModelCarrierPlane, &lib->stores.ModelRangePlane,
                         &lib->stores.ModelSymbolPlane, &lib->stores.ModelDensityPlane,
                         &lib->stores.ModelTrackPlane};
  // Plane 4 is written as D03, so no D04 file appears.
  const int numbers[] = {1, 2, 4, 5, 6};
  for (int i = 0; i < 5; ++i) testing::FillPlane(*lib, *planes[i], numbers[i], 3);
  {
    FileSetWriter set(&lib->job.Output.DiskError, folder_.File("MUSTER"));
    for (int plane : numbers) EXPECT_TRUE(WriteImageFile(*lib, plane, &set)) << plane;
    EXPECT_TRUE(set.Commit());
  }
  for (const char* ext : {"D01", "D02", "D03", "D05", "D06"}) {
    EXPECT_TRUE(platform::FileExists(folder_.File(std::string("MUSTER.") + ext))) << ext;
  }
  EXPECT_FALSE(platform::FileExists(folder_.File("MUSTER.D04")));
  EXPECT_EQ(ReadWholeFile(folder_.File("MUSTER.D03")), Produce(*lib, 4));

  // A write that fails in the middle leaves the complete older file and the failing file's
  // name and the system's error in the record.
  const std::string before = ReadWholeFile(folder_.File("MUSTER.D05"));
  testing::FillPlane(*lib, lib->stores.ModelDensityPlane, 9, 3);
  {
    FileSetWriter set(&lib->job.Output.DiskError, folder_.File("MUSTER"));
    ASSERT_TRUE(set.Begin());
    // The armed file fault makes the D05 write fail part way; the temporary is removed and the
    // older D05 stays intact.
    platform::FaultArm(platform::FaultKind::kFile, 4);
    EXPECT_FALSE(WriteImageFile(*lib, 5, &set));
    platform::FaultDisarm();
    EXPECT_FALSE(set.Commit());
    EXPECT_EQ(set.failure().ErrorClass, kErrorClassFile);
    EXPECT_EQ(set.failure().ErrorCode, platform::IoErrorCode());
    EXPECT_EQ(set.failure().Path, set.TemporaryOf(folder_.File("MUSTER.D05")));
    EXPECT_FALSE(platform::FileExists(set.TemporaryOf(folder_.File("MUSTER.D05"))));
  }
  EXPECT_EQ(ReadWholeFile(folder_.File("MUSTER.D05")), before);

  // A model wider than the rows can hold is refused before any file is made.
  lib->job.Model.ModelWidth = kMaxModelWidth + 1;
  FileSetWriter set(&lib->job.Output.DiskError, folder_.File("MUSTER"));
  EXPECT_FALSE(WriteImageFile(*lib, 1, &set));
  EXPECT_EQ(set.failure().ErrorClass, kErrorClassRefused);
  EXPECT_FALSE(platform::FileExists(set.TemporaryOf(folder_.File("MUSTER.D01"))));
  EXPECT_FALSE(platform::FileExists(folder_.File("MUSTER.LOCK")));
}

}  // namespace
}  // namespace corvalin
