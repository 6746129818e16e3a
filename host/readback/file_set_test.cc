/*
 * Checks the reader against bytes built here by hand: run-length row decoding, one image file read
 * back and drawn, every truncation and two single-byte corruptions of an image file, and an index
 * chain with a loop and a cut. Put16, Put32, Entry, Encode, ImageFileBytes and IndexRecord lay out
 * the little-endian, TIFF-style headers, directories and strips. Later tests write a whole file
 * set into a scratch directory and run InspectFileSet on it. The last ones check the picture size
 * PlanPlane picks for planes of up to 65535 cells on a side.
 */
#include "outputs/plane_picture.h"
#include "readback/file_set.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Byte-level builders that follow the written formats, kept apart from the reader on purpose.
void Put16(std::string* s, uint32_t v) {
  // Low byte first: the files are little-endian, as their "II" header says.
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Put32(std::string* s, uint32_t v) {
  // A 32-bit value goes out as its low 16-bit half, then its high half.
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// One 12-byte directory entry: tag, type, count, then a 4-byte value or offset.
void Entry(std::string* s, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Put16(s, tag);
  Put16(s, type);
  Put32(s, count);
  Put32(s, value);
}

// Each run of n equal bytes becomes n / 63 pairs {255, b}, each standing for 63 copies, then the
// remainder. For 130 bytes of 24 this gives {255, 24, 255, 24, 196, 24}, the input the DecodeRow
// test expands.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < row.size();) {
    size_t n = 1;
    while (i + n < row.size() && row[i + n] == row[i]) ++n;
    const uint8_t b = row[i];
    auto rest = [&](size_t r) {
      // A lone byte below 63 stands as itself; a lone byte of 63 or more goes out with a count of
      // one, {193, b}, and any longer remainder r as {192 + r, b}.
      if (r == 1 && b < 63) {
        out.push_back(b);
      } else if (r > 0) {
        out.push_back(static_cast<uint8_t>(192 + r));
        out.push_back(b);
      }
    };
    for (size_t k = 0; k < n / 63; ++k) out.insert(out.end(), {255, b});
    rest(n % 63);
    i += n;
  }
  return out;
}

// An image file: main directory at 8, strip at 206, preview directory after the strip's
// resolutions and colour map.
std::string ImageFileBytes(uint32_t width, const std::vector<std::vector<uint8_t>>& rows,
                           const std::vector<uint8_t>& preview, uint32_t tw, uint32_t th) {
  // The strip is each encoded row behind its 16-bit length, closed by a zero length, the end mark
  // the reader demands.
  std::string strip;
  for (const auto& r : rows) {
    const auto e = Encode(r);
    Put16(&strip, static_cast<uint32_t>(e.size()));
    strip.append(e.begin(), e.end());
  }
  Put16(&strip, 0);
  const uint32_t s = static_cast<uint32_t>(strip.size());
  // A directory is 16 entries (2 + 16 * 12 bytes) and a 4-byte next offset, 198 bytes in all, so
  // its data starts at d + 198: strip or preview, then two 8-byte resolutions, then the 768-value
  // colour map. The main directory at 8 puts the strip at 206, and 8 + 198 + s + 16 + 1536 = 1758
  // + s is where the preview directory begins.
  auto directory = [&](std::string* f, uint32_t d, bool main) {
    Put16(f, 16);
    Entry(f, 273, 4, 1, d + 198);
    Entry(f, 254, 4, 1, main ? 0 : 1);
    Entry(f, 256, 4, 1, main ? width : tw);
    Entry(f, 257, 4, 1, main ? static_cast<uint32_t>(rows.size()) : th);
    Entry(f, 258, 3, 1, 8);
    // Compression 128 in the main directory and 1 in the preview; the damage test shows 1 is
    // refused for the main image.
    Entry(f, 259, 3, 1, main ? 128 : 1);
    Entry(f, 262, 3, 1, 3);
    Entry(f, 277, 3, 1, 1);
    Entry(f, 278, 4, 1, main ? static_cast<uint32_t>(rows.size()) : th);
    Entry(f, 279, 4, 1, main ? s : tw * th);
    Entry(f, 282, 5, 1, d + 198 + (main ? s : tw * th));
    Entry(f, 283, 5, 1, d + 206 + (main ? s : tw * th));
    Entry(f, 284, 3, 1, 1);
    Entry(f, 296, 3, 1, 2);
    Entry(f, 317, 3, 1, 1);
    Entry(f, 320, 3, 768, d + 214 + (main ? s : tw * th));
  };
  std::string f = "II";
  Put16(&f, 42);
  Put32(&f, 8);
  directory(&f, 8, true);
  // Next-directory offset of the main directory, pointing at the preview directory.
  Put32(&f, 1758 + s);
  f += strip;
  for (uint32_t v : {72u, 1u, 72u, 1u}) Put32(&f, v);
  // The colour map: 768 16-bit values, all zero.
  f.append(1536, '\0');
  directory(&f, 1758 + s, false);
  // A zero next offset ends the chain after the preview.
  Put32(&f, 0);
  f.append(preview.begin(), preview.end());
  return f;
}

TEST(FileSet, DecodeRowExpandsRunsAndRefusesFaults) {
  std::vector<uint8_t> row;
  std::string error;
  // 197 = 192 + 5: five copies of 6.
  const uint8_t five[] = {197, 6};
  ASSERT_TRUE(DecodeRow(five, 2, 5, &row, &error));
  EXPECT_EQ(row, std::vector<uint8_t>(5, 6));
  // Two full runs of 63 and one of 4 make 130.
  const uint8_t long_run[] = {255, 24, 255, 24, 196, 24};
  ASSERT_TRUE(DecodeRow(long_run, 6, 130, &row, &error));
  EXPECT_EQ(row, std::vector<uint8_t>(130, 24));
  // A count byte at the end with no byte after it to repeat.
  const uint8_t dangling[] = {6, 197};
  EXPECT_FALSE(DecodeRow(dangling, 2, 6, &row, &error));
  EXPECT_FALSE(DecodeRow(five, 2, 4, &row, &error));  // too long for the image
  EXPECT_FALSE(DecodeRow(five, 2, 6, &row, &error));  // too short
}

TEST(FileSet, ImageFileRoundTrip) {
  std::vector<std::vector<uint8_t>> rows = {std::vector<uint8_t>(130, 24), std::vector<uint8_t>(130, 6),
                                            std::vector<uint8_t>(130, 0)};
  // Row 3 cycles through 60 to 66, so Encode writes both bare bytes (60 to 62) and counted singles
  // (63 to 66); row 2 opens with a lone 9 before its run of 6.
  for (size_t i = 0; i < 130; ++i) rows[2][i] = static_cast<uint8_t>(60 + i % 7);
  rows[1][0] = 9;
  const std::vector<uint8_t> preview = {1, 2, 3, 4};
  const std::string bytes = ImageFileBytes(130, rows, preview, 2, 2);

  ImageFile image;
  std::string error;
  ASSERT_TRUE(ReadImageFile(bytes, &image, &error)) << error;
  EXPECT_EQ(image.width, 130u);
  EXPECT_EQ(image.height, 3u);
  std::vector<std::vector<uint8_t>> decoded(image.height);
  for (uint32_t y = 0; y < image.height; ++y) EXPECT_TRUE(image.Row(y, &decoded[y]));
  EXPECT_EQ(decoded, rows);
  // An index equal to the height is one past the last row.
  EXPECT_FALSE(image.Row(image.height, &decoded[0]));
  EXPECT_EQ(image.preview_width, 2u);
  EXPECT_EQ(image.preview_bytes, preview);

  const Image plane = RenderPlane(image, "D01");
  // Three pixels a cell across 130 cells, plus 8 pixels at each side.
  EXPECT_EQ(plane.width, 8 * 2 + 130 * 3);
  // File row 1 (all 24) is the lowest row of cells.
  const int bottom = 12 + 8 + 2 * 3;
  // Cell rows begin 12 + 8 pixels from the top, so with three rows of 3 pixels the lowest starts
  // at 26, and the top one holds file row 3.
  EXPECT_EQ(plane.At(8 + 50 * 3, bottom), PaletteColour(24));
  // Column 50 of the top row shows file row 3's value there, 60 + 50 % 7 = 61.
  EXPECT_EQ(plane.At(8 + 50 * 3, 12 + 8), PaletteColour(static_cast<uint8_t>(60 + 50 % 7)));
}

TEST(FileSet, DamagedImageFilesAreRefusedNotOverread) {
  const std::string bytes = ImageFileBytes(70, {std::vector<uint8_t>(70, 5), std::vector<uint8_t>(70, 80)},
                                           {7, 7}, 2, 1);
  ImageFile image;
  std::string error;
  ASSERT_TRUE(ReadImageFile(bytes, &image, &error)) << error;
  // Every prefix, from empty up to one byte short of the trailing preview, must be refused.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(ReadImageFile(bytes.substr(0, n), &image, &error)) << "cut at " << n;
  }
  std::string no_end_mark = bytes;
  // The end mark's low byte follows the strip start 206 and both rows with their 2-byte lengths;
  // setting it to 1 turns the closing zero length into a non-zero one.
  const size_t end_mark = 206 + 2 + Encode(std::vector<uint8_t>(70, 5)).size() + 2 + Encode(std::vector<uint8_t>(70, 80)).size();
  ASSERT_EQ(no_end_mark[end_mark], 0);
  no_end_mark[end_mark] = 1;
  EXPECT_FALSE(ReadImageFile(no_end_mark, &image, &error));
  EXPECT_NE(error.find("end mark"), std::string::npos) << error;
  std::string raw = bytes;
  // The directory at 8, its 2-byte count and five 12-byte entries lead to the sixth entry, tag
  // 259; 8 more bytes skip tag, type and count to the value's low byte, turning 128 into 1.
  raw[8 + 2 + 5 * 12 + 8] = 1;  // compression 1 in the main directory
  EXPECT_FALSE(ReadImageFile(raw, &image, &error));
  EXPECT_NE(error.find("compression 1"), std::string::npos);
}

// One 18-entry record at offset d: 222 bytes of count, entries and next offset, two resolutions
// only when n is at most 6, then two 81-byte fields, the first holding the name behind a length
// byte. That makes 400 bytes with the resolutions and 384 without, while the 269 and 270 entries
// always point as if the resolutions were there.
std::string IndexRecord(uint32_t d, uint32_t n, uint32_t next, const std::string& name) {
  const bool resolutions = n <= 6;
  std::string r;
  Put16(&r, 18);
  Entry(&r, 273, 4, 1, n);
  Entry(&r, 254, 4, 1, 0);
  Entry(&r, 256, 4, 1, 300);
  Entry(&r, 257, 4, 1, 120);
  for (int k = 0; k < 12; ++k) Entry(&r, 258, 3, 1, 8);  // fillers the reader does not need
  Entry(&r, 269, 3, 81, d + 238);
  Entry(&r, 270, 3, 81, d + 319);
  Put32(&r, next);
  if (resolutions) {
    for (uint32_t v : {72u, 1u, 72u, 1u}) Put32(&r, v);
  }
  std::string field(81, '\0');
  // The field starts with the name's length; the rest stays zero.
  field[0] = static_cast<char>(name.size());
  field.replace(1, name.size(), name);
  r += field;
  r.append(81, '\0');
  return r;
}

TEST(FileSet, IndexChainAndItsFaults) {
  std::string f = "II";
  Put16(&f, 42);
  Put32(&f, 8);
  // The first record at 8 is 400 bytes long, so the second starts at 408.
  f += IndexRecord(8, 1, 408, "MUSTER.D01");
  f += IndexRecord(408, 9, 0, "MUSTER.D09");
  ASSERT_EQ(f.size(), 8u + 400 + 384);
  std::vector<host::IndexRecord> records;
  std::string error;
  ASSERT_TRUE(ReadIndexFile(f, &records, &error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "MUSTER.D01");
  EXPECT_EQ(records[0].directory.next, 408u);
  EXPECT_EQ(records[1].name, "MUSTER.D09");  // stands 16 bytes earlier in this record
  EXPECT_EQ(records[1].directory.Value(256), 300u);

  std::string loop = f;
  // The second record's next offset follows its 2-byte count and 18 entries; setting it to 8
  // points it at the first record.
  loop[408 + 2 + 18 * 12] = 8;  // the second record links back to the first
  loop[408 + 2 + 18 * 12 + 1] = 0;
  EXPECT_FALSE(ReadIndexFile(loop, &records, &error));
  EXPECT_NE(error.find("loops"), std::string::npos);
  // Cut inside the first record.
  EXPECT_FALSE(ReadIndexFile(f.substr(0, 300), &records, &error));
  // A header that does not start with "II" is refused.
  EXPECT_FALSE(ReadIndexFile("MM\x00\x2A", &records, &error));
}

}  // namespace
}  // namespace host

#include <filesystem>
#include <fstream>

#include "base/text_util.h"
#include "testing/test_dir.h"

namespace host {
namespace {

// Builds a set of one index record, the same 4 x 2 image for all five planes and the three texts
// D09, D11 and D12; D10 and D45 are not written, and the first inspection still succeeds.
TEST(FileSet, InspectWritesOnePicturePerPlane) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  std::string index = "II";
  Put16(&index, 42);
  Put32(&index, 8);
  index += IndexRecord(8, 1, 0, "MUSTER.D01");
  write("MUSTER.IDX", index);
  // Two rows of four cells and a one-cell preview.
  const std::string image = ImageFileBytes(4, {{6, 6, 1, 2}, {6, 7, 7, 7}}, {6}, 1, 1);
  for (const char* ext : {"D01", "D02", "D03", "D05", "D06"}) write(std::string("MUSTER.") + ext, image);
  for (const char* ext : {"D09", "D11", "D12"}) write(std::string("MUSTER.") + ext, " \r\nFarbe\r\n");

  const std::string index_path = (dir / "MUSTER.IDX").string();
  EXPECT_TRUE(InspectFileSet(index_path, (dir / "pictures").string()));
  for (const char* ext : {"D01", "D02", "D03", "D05", "D06"}) {
    EXPECT_TRUE(fs::exists(dir / "pictures" / (std::string("MUSTER-") + ext + ".png"))) << ext;
  }
  // With one plane file gone the inspection fails.
  fs::remove(dir / "MUSTER.D05");
  EXPECT_FALSE(InspectFileSet(index_path, (dir / "pictures").string()));
  // An index holding only "II" is refused too.
  write("MUSTER.IDX", "II");
  EXPECT_FALSE(InspectFileSet(index_path, ""));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Each case gives the cell size in pixels and the columns and rows kept: 3 for an ordinary plane,
// 2 or 1 for taller ones, and past that only the lowest rows or a corner. Every frame must stay
// within the side and pixel limits.
TEST(FileSet, PlanePicturesOfAnySizeStayWithinTheLimits) {
  const PictureLimits limits;
  const struct {
    uint32_t width, height;
    int cell;
    uint32_t columns, rows;
  } kCases[] = {
      {1282, 120, 3, 1282, 120},        // an ordinary plane
      {1282, 11000, 2, 1282, 11000},    // too tall for 3 pixels a cell
      {1282, 65536, 1, 1282, 32531},    // too tall for 1: the lowest rows
      {65535, 65535, 1, 32751, 4050},   // as wide and tall as a file can say: a corner
      {65535, 1, 1, 32751, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    PlaneFrame f;
    ASSERT_TRUE(PlanPlane(c.width, c.height, 256, limits, &f));
    EXPECT_EQ(f.cell, c.cell);
    EXPECT_EQ(f.columns, c.columns);
    EXPECT_EQ(f.rows, c.rows);
    EXPECT_LE(f.width, limits.max_side);
    EXPECT_LE(f.height, limits.max_side);
    EXPECT_LE(static_cast<int64_t>(f.width) * f.height, limits.max_pixels);
  }
}

// 65535 rows of four cells do not fit even at 1 pixel a cell, so only rows 1 to 32721 are drawn
// and the printed line says so.
TEST(FileSet, InspectDrawsATallPlaneAsFarAsItFits) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string index = "II";
  Put16(&index, 42);
  Put32(&index, 8);
  index += IndexRecord(8, 1, 0, "TALL.D01");
  std::ofstream(dir / "TALL.IDX", std::ios::binary) << index;
  std::vector<std::vector<uint8_t>> rows(65535, std::vector<uint8_t>{6, 7, 8, 9});
  const std::string image = ImageFileBytes(4, rows, {6}, 1, 1);
  for (const char* ext : {"D01", "D02", "D03", "D05", "D06"}) {
    std::ofstream(dir / (std::string("TALL.") + ext), std::ios::binary) << image;
  }
  for (const char* ext : {"D09", "D11", "D12"}) std::ofstream(dir / (std::string("TALL.") + ext)) << "x";
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(InspectFileSet((dir / "TALL.IDX").string(), (dir / "p").string()));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("the picture shows columns 1 to 4 and rows 1 to 32721 of 4 x 65535"), std::string::npos) << out;
  const auto png = ReadFileBytes((dir / "p" / "TALL-D01.png").string());
  ASSERT_TRUE(png.has_value());
  // Reads a big-endian 32-bit value; in a PNG, bytes 20 to 23 are the IHDR height, after the
  // 8-byte signature, the chunk length and type, and the width.
  const auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>((*png)[at])) << 24 | static_cast<uint8_t>((*png)[at + 1]) << 16 |
           static_cast<uint8_t>((*png)[at + 2]) << 8 | static_cast<uint8_t>((*png)[at + 3]);
  };
  // The picture's height stays within 32767 pixels.
  EXPECT_LE(be32(20), 32767u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
