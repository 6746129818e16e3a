/*
 * Tests the picture code by drawing synthetic rows and reading pixels back. The checks cover image
 * size, distinct glyph shapes, row order, bar and jacquard cells, and short or missing rows. Other
 * tests cover the PNG header and decoded pixels, the text listing, and CP1252 conversion. A second
 * group plans and streams pictures through PlanPicture, FrameAt and DrawPicture, with PixelRows
 * sinks that collect or count streamed rows. Each streamed picture is compared against
 * RenderPicture or against the chosen limits.
 */
#include "sim_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "test_dir.h"
#include "text_util.h"

namespace host {
namespace {

using L = PictureLayout;

// Pads symbols with 45 and colours with kColourNothing up to needles, so callers list only the
// leading columns. Vectors longer than needles are cut to needles.
SimRow MakeRow(int needles, std::vector<uint8_t> symbols, std::vector<uint8_t> colours) {
  SimRow r;
  symbols.resize(needles, 45);
  colours.resize(needles, kColourNothing);
  r.symbols = symbols;
  r.colours = colours;
  return r;
}

// The 9x9 pixels of a cell, as one string of colours.
std::vector<Rgb> Cell(const Image& im, int rows, int row, int column) {
  // Reads the 9x9 interior in row-major order, from the cell's top-left pixel as placed by
  // PictureLayout.
  std::vector<Rgb> px;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) px.push_back(im.At(L::ColumnLeft(column) + x, L::RowTop(rows, row) + y));
  }
  return px;
}

bool CellHas(const Image& im, int rows, int row, int column, Rgb colour) {
  for (const Rgb& c : Cell(im, rows, row, column)) {
    if (c == colour) return true;
  }
  return false;
}

// 100 needles and 7 rows give 44+1000+48=1092 by 8+70+44=122. With 3 needles the width would be
// 122, so it is raised to 420. Zero rows leave a height of 8+44=52.
TEST(SimPicture, SizeFollowsNeedlesAndRows) {
  SimPicture p;
  p.needles = 100;
  p.rows.assign(7, MakeRow(100, {}, {}));
  const Image im = RenderPicture(p);
  EXPECT_EQ(im.width, 44 + 100 * 10 + 48);
  EXPECT_EQ(im.height, 8 + 7 * 10 + 44);
  EXPECT_EQ(im.rgb.size(), static_cast<size_t>(im.width) * im.height * 3);
  p.needles = 3;  // narrow programs keep room for the legend
  p.rows.clear();
  EXPECT_EQ(RenderPicture(p).width, 420);
  EXPECT_EQ(RenderPicture(p).height, 52);
}

TEST(SimPicture, StitchKindsHaveDistinctGlyphs) {
  // knit, tuck, transfer out, transfer in, split, empty, parked carrier, collision mark, float,
  // comb, closed clamp, open clamp, cutter
  const std::vector<uint8_t> symbols = {18, 20, 32, 31, 123, 45, 58, 38, 87, 33, 43, 41, 39};
  // Ink colour 207 draws every glyph in plain dark ink. The collision cell uses 217 and the empty
  // cell 208.
  const std::vector<uint8_t> colours = {207, 207, 207, 207, 207, 208, 207, 217, 207, 207, 207, 207, 207};
  std::set<Glyph> glyphs;
  for (uint8_t s : symbols) glyphs.insert(GlyphOf(s, false));
  EXPECT_EQ(glyphs.size(), symbols.size());

  SimPicture p;
  p.needles = static_cast<int>(symbols.size());
  p.rows.push_back(MakeRow(p.needles, symbols, colours));
  const Image im = RenderPicture(p);
  std::set<std::vector<uint8_t>> patterns;
  for (int c = 0; c < p.needles; ++c) {
    std::vector<uint8_t> bits;
    // Each cell becomes a bitmap of non-white pixels, so two glyphs that differ only in colour
    // would count as the same.
    for (const Rgb& px : Cell(im, 1, 1, c)) bits.push_back(px == Rgb{255, 255, 255} ? 0 : 1);
    patterns.insert(bits);
  }
  EXPECT_EQ(patterns.size(), symbols.size()) << "two stitch kinds are drawn alike";
  // Column 7 holds the collision symbol, whose strokes are red.
  EXPECT_TRUE(CellHas(im, 1, 1, 7, PaletteColour(kColourCollision)));
}

TEST(SimPicture, FirstRowAtTheBottomInItsYarnColour) {
  SimPicture p;
  p.needles = 4;
  p.rows.push_back(MakeRow(4, {18}, {3}));       // row 1: a knit in yarn 3 at column 0
  p.rows.push_back(MakeRow(4, {46, 19}, {208, 5}));  // row 2: yarn 5 at column 1
  const Image im = RenderPicture(p);
  // A later row has a smaller top pixel, so display row 1 sits lowest.
  EXPECT_LT(L::RowTop(2, 2), L::RowTop(2, 1));
  EXPECT_TRUE(CellHas(im, 2, 1, 0, PaletteColour(3)));
  EXPECT_FALSE(CellHas(im, 2, 2, 0, PaletteColour(3)));
  EXPECT_TRUE(CellHas(im, 2, 2, 1, PaletteColour(5)));
  EXPECT_NE(PaletteColour(3), PaletteColour(5));
}

TEST(SimPicture, BarZoneAndJacquardCells) {
  SimPicture p;
  p.needles = 3;
  // Column 0 is a carrier body in yarn 2. The '9' cells on the empty-rail code draw nothing in
  // yarn colour.
  SimRow body = MakeRow(3, {'8', '9', '9'}, {2, kColourEmptyRail, kColourEmptyRail});
  body.bar_row = true;
  p.rows.push_back(body);
  Image im = RenderPicture(p);
  EXPECT_TRUE(CellHas(im, 1, 1, 0, PaletteColour(2)));   // the carrier body
  EXPECT_FALSE(CellHas(im, 1, 1, 1, PaletteColour(2)));  // empty rail row

  SimPicture j;
  j.needles = 2;
  j.jacquard = true;
  j.rows.push_back(MakeRow(2, {7, 208}, {7, 208}));
  im = RenderPicture(j);
  const auto cell = Cell(im, 1, 1, 0);
  // A jacquard swatch covers all 81 pixels of the interior.
  EXPECT_EQ(std::count(cell.begin(), cell.end(), PaletteColour(7)), 81);
  EXPECT_FALSE(CellHas(im, 1, 1, 1, PaletteColour(7)));
}

TEST(SimPicture, MissingPlanesAndShortRowsDrawNothing) {
  SimPicture p;
  p.needles = 5;
  SimRow shortRow;
  shortRow.symbols = {18};  // fewer columns than needles, no colours
  p.rows.push_back(shortRow);
  p.rows.push_back(SimRow{});
  const Image im = RenderPicture(p);
  // The one symbol with no colour entry is drawn in the default dark ink.
  EXPECT_TRUE(CellHas(im, 2, 1, 0, Rgb{40, 40, 40}));  // drawn without yarn colour
  // An empty row has no symbols, so nothing is drawn and its cells keep the grid grey.
  EXPECT_FALSE(CellHas(im, 2, 2, 0, Rgb{40, 40, 40}));  // a row the library did not supply
}

TEST(SimPicture, WritesPngAndLeavesNoFileOnFailure) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  fs::remove_all(dir);
  SimPicture p;
  p.needles = 30;
  p.rows.assign(2, MakeRow(30, {18}, {1}));
  const Image im = RenderPicture(p);
  const std::string path = (dir / "sub" / "x.png").string();
  ASSERT_TRUE(WritePng(path, im));
  const auto bytes = ReadFileBytes(path);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_GT(bytes->size(), 24u);
  // Bytes 1 to 3 of a PNG signature spell PNG. Width and height are read big-endian from the
  // header chunk at offsets 16 and 20.
  EXPECT_EQ(bytes->substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>((*bytes)[at])) << 24 |
           static_cast<uint8_t>((*bytes)[at + 1]) << 16 | static_cast<uint8_t>((*bytes)[at + 2]) << 8 |
           static_cast<uint8_t>((*bytes)[at + 3]);
  };
  EXPECT_EQ(be32(16), static_cast<uint32_t>(im.width));
  EXPECT_EQ(be32(20), static_cast<uint32_t>(im.height));
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A folder where the file should go: the write fails and nothing is left behind.
  const std::string blocked = (dir / "blocked").string();
  // The target path is an existing folder, so the write must fail and leave that folder and no
  // .tmp file.
  fs::create_directories(fs::path(blocked) / "inner");
  EXPECT_FALSE(WritePng(blocked, im));
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_FALSE(fs::exists(blocked + ".tmp"));
  fs::remove_all(dir);
}

TEST(TextUtil, Cp1252ToUtf8) {
  // Covers a byte mapped to two UTF-8 bytes, one mapped to three, and a byte with no mapping,
  // which becomes '?'.
  EXPECT_EQ(Cp1252ToUtf8("Feinheit wurde ge\xE4ndert!"), "Feinheit wurde ge\xC3\xA4ndert!");
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(Cp1252ToUtf8("\x81"), "?");
}

TEST(ListRows, NamesEachRowsKindAndListsItsCodes) {
  SimPicture p;
  p.needles = 3;
  p.rows.push_back(MakeRow(3, {18, 45, 38}, {1, 208, 217}));
  p.rows[0].label = "1";
  p.rows[0].direction = ">>";
  p.rows.push_back(MakeRow(3, {46}, {}));
  p.rows[1].attribute = 211;
  p.rows[1].back_racking = -2;
  p.rows.push_back(MakeRow(3, {'7'}, {}));
  p.rows[2].bar_row = true;
  // Row 2 shows the padding from MakeRow, with symbols 45 and colours 208. The bar row lists its
  // '7' as 55.
  EXPECT_EQ(ListRows(p),
            "row 1: front attribute 208 flag 0 label \"1\" direction >> racking 0 0\n"
            "row 1 symbols 18 45 38\nrow 1 colours 1 208 217\n"
            "row 2: back attribute 211 flag 0 racking 0 -2\n"
            "row 2 symbols 46 45 45\nrow 2 colours 208 208 208\n"
            "row 3: bar attribute 208 flag 0 racking 0 0\n"
            "row 3 symbols 55 45 45\nrow 3 colours 208 208 208\n");

  SimPicture j;
  j.needles = 2;
  j.jacquard = true;
  j.rows.push_back(MakeRow(2, {}, {2, 208}));
  j.rows[0].label = "1-2";
  EXPECT_EQ(ListRows(j), "jacquard 1: label \"1-2\"\njacquard 1 colours 2 208\n");
}

}  // namespace
}  // namespace host

#include "stb_image.h"

namespace host {
namespace {

// Odd rows use symbol 18 and even rows 19. Colours cycle through yarns 2, 3, 1 by 1 + r % 3.
// Column 0 is always empty, and row 3 has a collision in the middle column. Odd rows are labelled
// (r+1)/2, so rows 1 and 3 get "1" and "2". Direction is ">>" when r % 4 is 0 or 1. Row 2 carries
// the racked attribute 211.
SimPicture Sample(int needles, int rows) {
  SimPicture p;
  p.needles = needles;
  for (int r = 1; r <= rows; ++r) {
    std::vector<uint8_t> symbols(needles, r % 2 == 1 ? 18 : 19), colours(needles, static_cast<uint8_t>(1 + r % 3));
    symbols[0] = 45;
    colours[0] = kColourNothing;
    if (r == 3) symbols[needles / 2] = 38, colours[needles / 2] = kColourCollision;
    SimRow row = MakeRow(needles, symbols, colours);
    if (r % 2 == 1) row.label = std::to_string((r + 1) / 2);
    row.direction = r % 4 < 2 ? ">>" : "<<";
    row.attribute = r == 2 ? 211 : 208;
    p.rows.push_back(row);
  }
  return p;
}

// Each case fixes the needles, the rows asked for and the limits. It then expects the cell size
// PlanPicture picks and the last row it keeps. Every frame is also checked against the side and
// pixel limits.
TEST(PicturePlan, FullSizeWhileItFitsThenSmallerCellsThenTheLowestRows) {
  const PictureLimits limits;
  PictureLimits full_size = limits;  // glyphs up to the limits of the viewers
  full_size.max_glyph_pixels = full_size.max_pixels;
  const struct {
    bool full_size;
    int needles, rows, cell, last;
  } kCases[] = {
      {false, 28, 25, 10, 25},        // the rib sample
      {false, 100, 378, 10, 378},     // as many rows as have glyphs by default at 100 needles
      {false, 100, 379, 4, 379},      // one more: smaller cells
      {false, 508, 4005, 4, 4005},    // 2,000 rows of 500 needles
      {false, 2008, 7200, 2, 7200},   // 3,600 rows of 2,000 needles
      {false, 990, 65535, 1, 32726},  // the largest simulation: the lowest whole rows that fit
      {true, 2000, 662, 10, 662},     // as many rows as fit at full size with the widest program
      {true, 2000, 663, 4, 663},      // one more: smaller cells
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.needles) + " x " + std::to_string(c.rows));
    PictureFrame f;
    // Row ranges here always start at display row 1.
    ASSERT_TRUE(PlanPicture(c.needles, 1, c.rows, c.full_size ? full_size : limits, &f));
    EXPECT_EQ(f.cell, c.cell);
    EXPECT_EQ(f.first_row, 1);
    EXPECT_EQ(f.last_row, c.last);
    EXPECT_LE(f.width, limits.max_side);
    EXPECT_LE(f.height, limits.max_side);
    EXPECT_LE(static_cast<int64_t>(f.width) * f.height, limits.max_pixels);
  }
  PictureFrame f;
  EXPECT_FALSE(PlanPicture(40000, 1, 10, limits, &f)) << "wider than a picture may be even at 1 pixel";
  // A range starts where it is asked to; the full size returns when the range is small.
  ASSERT_TRUE(PlanPicture(100, 201, 400, limits, &f));
  EXPECT_EQ(f.cell, 10);
  EXPECT_EQ(f.RowTop(400), PictureLayout::kTop);
  EXPECT_EQ(f.height, PictureLayout::Height(200));
}

// Pixel row y of the image, as bytes.
std::vector<uint8_t> PixelRow(const Image& im, int y) {
  // y is in the frame's coordinates. im.top is subtracted to index the rows the buffer holds.
  const auto* p = im.rgb.data() + static_cast<size_t>(y - im.top) * im.width * 3;
  return std::vector<uint8_t>(p, p + static_cast<size_t>(im.width) * 3);
}

class Collect : public PixelRows {
 public:
  explicit Collect(Image* im) : im_(im) {}
  // Appends one streamed row of width*3 bytes to the image buffer and always returns true.
  bool AddRow(const uint8_t* rgb) override {
    im_->rgb.insert(im_->rgb.end(), rgb, rgb + static_cast<size_t>(im_->width) * 3);
    return true;
  }

 private:
  Image* im_;
};

TEST(PicturePlan, ARangeOfRowsIsDrawnAsInTheWholePicture) {
  const SimPicture p = Sample(30, 8);
  const Image whole = RenderPicture(p);
  PictureFrame f;
  ASSERT_TRUE(FrameAt(30, 3, 6, 10, PictureLimits{}, &f));
  Image part;
  part.width = f.width;
  part.height = f.height;
  std::vector<int> fetched;
  Collect sink(&part);
  ASSERT_TRUE(DrawPicture(f, false, [&](int r, SimRow* row) { fetched.push_back(r), *row = p.rows[r - 1]; }, &sink));
  // Rows are fetched from the top of the range down, each once, in the order the pixel rows are
  // streamed.
  EXPECT_EQ(fetched, (std::vector<int>{6, 5, 4, 3})) << "top row first, each once";
  ASSERT_EQ(part.rgb.size(), static_cast<size_t>(f.width) * f.height * 3);
  for (int r = 3; r <= 6; ++r) {
    for (int k = 0; k < 10; ++k) {
      // Each of the 10 pixel rows of a cell band must match the same row drawn in the whole 8-row
      // picture.
      EXPECT_EQ(PixelRow(part, f.RowTop(r) + k), PixelRow(whole, L::RowTop(8, r) + k)) << "row " << r << " + " << k;
    }
  }
  // The legend is compared from the bottom edge up, over kBottom pixel rows.
  for (int k = 0; k < L::kBottom; ++k) {  // the legend
    EXPECT_EQ(PixelRow(part, f.height - 1 - k), PixelRow(whole, whole.height - 1 - k));
  }
}

TEST(PicturePlan, SmallCellsShowOneColourPerCell) {
  SimPicture p = Sample(12, 4);
  PictureFrame f;
  // Cell size 4 leaves a 3x3 interior. So offset +1 is inside the cell and +3 is the grid line
  // checked below.
  ASSERT_TRUE(FrameAt(12, 1, 4, 4, PictureLimits{}, &f));
  f.caption = "ROWS 1 TO 2";
  Image im;
  im.width = f.width;
  im.height = f.height;
  Collect sink(&im);
  ASSERT_TRUE(DrawPicture(f, false, [&](int r, SimRow* row) { *row = p.rows[r - 1]; }, &sink));
  auto cell = [&](int r, int c) { return im.At(f.ColumnLeft(c) + 1, f.RowTop(r) + 1); };
  // With Sample's colours, row 1 is yarn 2 and row 2 is yarn 3. Row 3 has the collision at column
  // 12/2=6.
  EXPECT_EQ(cell(1, 3), PaletteColour(2));            // a knit in yarn 2
  EXPECT_EQ(cell(2, 3), PaletteColour(3));
  EXPECT_EQ(cell(1, 0), (Rgb{255, 255, 255}));        // an empty needle
  EXPECT_EQ(cell(3, 6), PaletteColour(kColourCollision));
  EXPECT_EQ(im.At(f.ColumnLeft(3) + 3, f.RowTop(1) + 1), (Rgb{225, 225, 225}));  // grid line
  // The attribute box of row 2 holds the racked attribute 211, shown in yellow at x=3.
  EXPECT_EQ(im.At(3, f.RowTop(2) + 1), (Rgb{255, 230, 120}));  // the attribute box of a racked row

  SimPicture j;
  j.needles = 3;
  j.jacquard = true;
  j.rows.push_back(MakeRow(3, {6, 208, 9}, {6, 208, 9}));
  ASSERT_TRUE(FrameAt(3, 1, 1, 1, PictureLimits{}, &f));
  Image jm;
  jm.width = f.width;
  jm.height = f.height;
  Collect jsink(&jm);
  ASSERT_TRUE(DrawPicture(f, true, [&](int r, SimRow* row) { *row = j.rows[r - 1]; }, &jsink));
  EXPECT_EQ(jm.At(f.ColumnLeft(0), f.RowTop(1)), PaletteColour(6));
  EXPECT_EQ(jm.At(f.ColumnLeft(1), f.RowTop(1)), (Rgb{255, 255, 255}));
  EXPECT_EQ(jm.At(f.ColumnLeft(2), f.RowTop(1)), PaletteColour(9));
}

TEST(PicturePlan, APictureCutToItsLimitsStreamsEveryRowOnce) {
  // Small limits stand in for the real ones: the same arithmetic, a thousandth of the pixels.
  const PictureLimits limits{3000, 600000, 60000};
  PictureFrame f;
  ASSERT_TRUE(PlanPicture(200, 1, 9000, limits, &f));
  EXPECT_EQ(f.cell, 1);
  EXPECT_EQ(f.last_row % 2, 0) << "whole knitting rows";
  EXPECT_LE(f.height, 3000);
  EXPECT_LE(static_cast<int64_t>(f.width) * f.height, 600000);
  class Count : public PixelRows {
   public:
    // Counts each streamed pixel row. The pre-increment makes the result always true.
    bool AddRow(const uint8_t*) override { return ++rows > 0; }
    int rows = 0;
  } count;
  int fetched = 0;
  const SimRow row = MakeRow(200, {18}, {1});
  ASSERT_TRUE(DrawPicture(f, false, [&](int, SimRow* r) { ++fetched, *r = row; }, &count));
  EXPECT_EQ(count.rows, f.height);
  EXPECT_EQ(fetched, f.Rows());
}

TEST(SimPicture, WrittenPngDecodesToTheRenderedPixels) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  const Image im = RenderPicture(Sample(40, 12));
  const std::string path = (dir / "p.png").string();
  ASSERT_TRUE(WritePng(path, im));
  const auto bytes = ReadFileBytes(path);
  ASSERT_TRUE(bytes.has_value());
  int w = 0, h = 0, n = 0;
  uint8_t* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), static_cast<int>(bytes->size()),
                                      &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, im.width);
  EXPECT_EQ(h, im.height);
  // Decoding back to three channels must give byte-for-byte the pixels that were encoded.
  EXPECT_EQ(std::memcmp(px, im.rgb.data(), im.rgb.size()), 0);
  stbi_image_free(px);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
