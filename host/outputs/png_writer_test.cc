// The PNG writer against an independent decoder (stb_image): every picture must decode to the
// very pixels it was given, whatever their kind, and every chunk must carry a correct CRC.
#include "outputs/png_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "base/text_util.h"
#include "testing/test_dir.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include "stb_image.h"

namespace host {
namespace {

// Bit by bit, as the standards define them; nothing shared with the writer.
uint32_t ReferenceCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}
uint32_t ReferenceAdler(const uint8_t* p, size_t n) {
  uint64_t a = 1, b = 0;
  for (size_t i = 0; i < n; ++i) {
    a = (a + p[i]) % 65521;
    b = (b + a) % 65521;
  }
  return static_cast<uint32_t>(b << 16 | a);
}
uint32_t Big32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
         static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}

struct Picture {
  int width;
  int height;
  std::vector<uint8_t> rgb;
};

std::string Encode(const Picture& p) {
  StringSink sink;
  PngWriter png(&sink);
  EXPECT_TRUE(png.Begin(p.width, p.height));
  for (int y = 0; y < p.height; ++y) EXPECT_TRUE(png.AddRow(p.rgb.data() + static_cast<size_t>(y) * p.width * 3));
  EXPECT_TRUE(png.Finish());
  return sink.bytes;
}

// Walks the chunks: signature, IHDR first, IEND last, every CRC right. Returns the IDAT count.
int CheckChunks(const std::string& png) {
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  size_t at = 8;
  int idat = 0;
  std::string last;
  while (at + 12 <= png.size()) {
    const uint32_t length = Big32(png, at);
    const std::string type = png.substr(at + 4, 4);
    EXPECT_LE(at + 12 + length, png.size());
    if (at + 12 + length > png.size()) return -1;
    const auto* p = reinterpret_cast<const uint8_t*>(png.data()) + at + 4;
    EXPECT_EQ(ReferenceCrc(p, length + 4), Big32(png, at + 8 + length)) << type << " at " << at;
    if (at == 8) {
      EXPECT_EQ(type, "IHDR");
    }
    if (type == "IDAT") ++idat;
    last = type;
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(last, "IEND");
  return idat;
}

void ExpectDecodesTo(const std::string& png, const Picture& p) {
  int w = 0, h = 0, channels = 0;
  uint8_t* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                          &w, &h, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, p.width);
  EXPECT_EQ(h, p.height);
  EXPECT_EQ(channels, 3);
  if (w == p.width && h == p.height) {
    size_t differ = 0;
    for (size_t i = 0; i < p.rgb.size(); ++i) differ += pixels[i] != p.rgb[i];
    EXPECT_EQ(differ, 0u) << "bytes that do not round-trip";
  }
  stbi_image_free(pixels);
}

// Pictures of the kinds the host draws and of kinds it does not.
Picture Cells(int width, int height) {  // flat cells with a grid and a diagonal, like glyph cells
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
      const int cx = x % 10, cy = y % 10;
      const int cell = (x / 10 * 7 + y / 10 * 3) % 5;
      if (cx == 9 || cy == 9) {
        px[0] = px[1] = px[2] = 225;
      } else if (cx == cy) {
        px[0] = 40, px[1] = 40, px[2] = static_cast<uint8_t>(40 + cell);
      } else {
        px[0] = static_cast<uint8_t>(50 * cell), px[1] = static_cast<uint8_t>(255 - 40 * cell), px[2] = 128;
      }
    }
  }
  return p;
}
Picture Noise(int width, int height, uint32_t seed) {  // nothing to compress
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  std::mt19937 rng(seed);
  for (uint8_t& b : p.rgb) b = static_cast<uint8_t>(rng());
  return p;
}
Picture Flat(int width, int height, uint8_t value) {
  return Picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, value)};
}

TEST(PngWriter, ChecksumsMatchTheirDefinitions) {
  const std::string digits = "123456789";
  const auto* d = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(Crc32(0, d, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(Crc32(0, d, 4), d + 4, 5), 0xCBF43926u);  // in pieces
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(Adler32(1, reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
  const Picture noise = Noise(4000, 10, 5);  // runs longer than one modulo step
  EXPECT_EQ(Adler32(1, noise.rgb.data(), noise.rgb.size()), ReferenceAdler(noise.rgb.data(), noise.rgb.size()));
}

TEST(PngWriter, EveryKindOfPictureDecodesToItsPixels) {
  Picture mixed = Cells(300, 200);  // noise in the lower half of some columns: matches and literals
  std::mt19937 rng(7);
  for (int y = 100; y < 200; ++y) {
    for (int x = 0; x < 120; ++x) mixed.rgb[(static_cast<size_t>(y) * 300 + x) * 3 + 1] = static_cast<uint8_t>(rng());
  }
  Picture stripes = Flat(50, 40, 255);  // rows repeat in pairs: the Up filter
  for (int y = 0; y < 40; y += 4) std::fill_n(stripes.rgb.begin() + y * 150, 300, static_cast<uint8_t>(y * 6));
  const struct {
    const char* name;
    Picture picture;
  } kCases[] = {
      {"one pixel", Flat(1, 1, 9)},
      {"odd sizes", Noise(7, 5, 1)},
      {"one column", Noise(1, 300, 2)},
      {"cells", Cells(420, 130)},
      {"cells and noise", mixed},
      {"repeated rows", stripes},
      {"noise over many IDAT chunks", Noise(300, 300, 3)},
      {"rows longer than the window", Cells(12000, 12)},
      {"flat, longer than the window in all", Flat(2000, 100, 200)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string png = Encode(c.picture);
    const int idat = CheckChunks(png);
    EXPECT_GE(idat, 1);
    ExpectDecodesTo(png, c.picture);
    if (std::string(c.name) == "noise over many IDAT chunks") {
      EXPECT_GT(idat, 2);
    }
  }
}

TEST(PngWriter, FlatAndCellPicturesCompressWell) {
  // With fixed codes a match of 258 bytes costs 13 bits: a flat picture comes close to that
  // bound, a picture of repeated cells to a small part of its pixels.
  const Picture flat = Flat(2000, 2000, 255);
  EXPECT_LT(Encode(flat).size(), flat.rgb.size() / 100);
  const Picture cells = Cells(2000, 500);
  EXPECT_LT(Encode(cells).size(), cells.rgb.size() / 20);
}

TEST(PngWriter, TheZlibStreamEndsWithTheAdlerSumOfItsInput) {
  // Pieces as the writer hands them on: bytes, a row filtered to zeros, bytes again.
  const Picture noise = Noise(100, 100, 11);
  std::vector<uint8_t> expected(noise.rgb.begin(), noise.rgb.begin() + 10000);
  expected.push_back(2);
  expected.resize(expected.size() + 70000, 0);  // longer than the window
  expected.insert(expected.end(), noise.rgb.begin() + 10000, noise.rgb.end());
  expected.push_back(0);
  expected.push_back(0);  // a zero lead and one zero: no match at all
  StringSink sink;
  Deflater deflater(&sink);
  ASSERT_TRUE(deflater.Add(noise.rgb.data(), 10000));
  ASSERT_TRUE(deflater.AddZeros(2, 70000));
  ASSERT_TRUE(deflater.Add(noise.rgb.data() + 10000, noise.rgb.size() - 10000));
  ASSERT_TRUE(deflater.AddZeros(0, 1));
  ASSERT_TRUE(deflater.Finish());
  const std::string& z = sink.bytes;
  ASSERT_GT(z.size(), 6u);
  EXPECT_EQ((static_cast<uint8_t>(z[0]) * 256 + static_cast<uint8_t>(z[1])) % 31, 0);  // header check
  EXPECT_EQ(Big32(z, z.size() - 4), ReferenceAdler(expected.data(), expected.size()));
  int length = 0;
  char* raw = stbi_zlib_decode_malloc(z.data(), static_cast<int>(z.size()), &length);
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(static_cast<size_t>(length), expected.size());
  EXPECT_EQ(std::memcmp(raw, expected.data(), expected.size()), 0);
  free(raw);
}

// A sink that takes a given number of bytes and then fails.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(size_t room) : room_(room) {}
  bool Append(const uint8_t*, size_t size) override {
    if (size > room_) return false;
    room_ -= size;
    return true;
  }

 private:
  size_t room_;
};

TEST(PngWriter, RefusesWrongRowCountsSizesAndFailedSinks) {
  const Picture p = Noise(20, 3, 4);
  StringSink sink;
  PngWriter short_png(&sink);
  ASSERT_TRUE(short_png.Begin(20, 3));
  ASSERT_TRUE(short_png.AddRow(p.rgb.data()));
  EXPECT_FALSE(short_png.Finish()) << "two rows missing";

  PngWriter long_png(&sink);
  ASSERT_TRUE(long_png.Begin(20, 1));
  ASSERT_TRUE(long_png.AddRow(p.rgb.data()));
  EXPECT_FALSE(long_png.AddRow(p.rgb.data())) << "a row past the height";

  PngWriter empty(&sink);
  EXPECT_FALSE(empty.Begin(0, 5));
  EXPECT_FALSE(empty.Begin(5, 0));
  EXPECT_FALSE(empty.Begin(0x80000000u, 1));

  // The sink fails in the middle of the pixel data: the writer says so, at the latest at the end.
  const Picture noise = Noise(300, 300, 9);
  FailingSink failing(100000);
  PngWriter png(&failing);
  bool ok = png.Begin(300, 300);
  for (int y = 0; y < 300 && ok; ++y) ok = png.AddRow(noise.rgb.data() + y * 900);
  ok = ok && png.Finish();
  EXPECT_FALSE(ok);
}

TEST(ReplacingFile, ReplacesOnlyOnCommit) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  fs::remove_all(dir);
  const std::string path = (dir / "sub" / "a.txt").string();
  {
    ReplacingFile f(path);
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.Append("first"));
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_EQ(ReadFileBytes(path), "first");
  {
    ReplacingFile f(path);  // dropped half-way: the old file stays, no temporary is left
    ASSERT_TRUE(f.Open());
    ASSERT_TRUE(f.Append("sec"));
  }
  EXPECT_EQ(ReadFileBytes(path), "first");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  fs::create_directories(dir / "folder");
  ReplacingFile blocked((dir / "folder").string());  // a folder stands where the file should go
  ASSERT_TRUE(blocked.Open());
  EXPECT_FALSE(blocked.Commit());
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_FALSE(fs::exists((dir / "folder").string() + ".tmp"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
