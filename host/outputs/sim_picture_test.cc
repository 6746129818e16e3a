/*
 * Checks the simulation picture by rendering synthetic SimRow planes, either whole through
 * RenderPicture or streamed through DrawPicture into a PixelRows collector, and reading pixels
 * back at the places PictureLayout or a PictureFrame assigns to cells, labels and margins. Whole
 * pictures are checked with PictureLayout's static geometry and streamed ones with the frame's
 * RowTop and ColumnLeft, so each test must use the geometry that matches how its image was made.
 * The suites cover size, glyphs, colours, marks, legend, title, frame planning under
 * PictureLimits, column ranges, carrier names, scaling, PNG output and the picture sink, plus
 * ListRows and Cp1252ToUtf8.
 */
#include "outputs/picture_sink.h"
#include "outputs/row_listing.h"
#include "outputs/sim_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

#include "base/text_util.h"
#include "testing/test_dir.h"

namespace host {
namespace {

using L = PictureLayout;

// Pads both planes to `needles` entries so the drawer never reads past them: missing symbols
// become 45 (the empty needle in the glyph test's list) and missing colours kColourNothing. Longer
// planes are cut, since resize also shrinks.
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
  // Reads 9x9 rather than the whole 10-pixel cell because at full size the tenth column and row
  // are the grid gap (Gap() is 1 for cells of 4 or more). Pixels go row by row, 81 in all, which
  // is what the jacquard test counts.
  std::vector<Rgb> px;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) px.push_back(im.At(L::ColumnLeft(column) + x, L::RowTop(rows, row) + y));
  }
  return px;
}

// True as soon as any of the cell's 81 pixels has the colour, so it proves presence, not coverage.
bool CellHas(const Image& im, int rows, int row, int column, Rgb colour) {
  for (const Rgb& c : Cell(im, rows, row, column)) {
    if (c == colour) return true;
  }
  return false;
}

TEST(SimPicture, SizeFollowsNeedlesAndRows) {
  SimPicture p;
  p.needles = 100;
  p.rows.assign(7, MakeRow(100, {}, {}));
  const Image im = RenderPicture(p);
  // 100 needles give 52 + 1000 + 48 = 1100 pixels, above the 420-pixel minimum.
  EXPECT_EQ(im.width, 52 + 100 * 10 + 48);
  // Title, rows, needle numbers and a legend that wraps to the width.
  EXPECT_EQ(im.height, 20 + 7 * 10 + 14 + 6 + L::LegendLines(im.width) * 12);
  EXPECT_EQ(im.rgb.size(), static_cast<size_t>(im.width) * im.height * 3);
  // 52 + 3 * 10 + 48 = 130 is below kMinWidth, so Width returns 420.
  p.needles = 3;  // narrow programs keep room for the legend
  p.rows.clear();
  EXPECT_EQ(RenderPicture(p).width, 420);
  // With no rows the height is the title's 20, then kNumbers 14 plus 6, which is the second 20,
  // then the legend lines.
  EXPECT_EQ(RenderPicture(p).height, 20 + 20 + L::LegendLines(420) * 12);
  // The legend wraps to the width: the narrow picture needs more lines than the 1100-pixel one,
  // and a very wide one fits it on one line.
  EXPECT_GT(L::LegendLines(420), L::LegendLines(1100));
  EXPECT_EQ(L::LegendLines(20000), 1);
}

TEST(SimPicture, StitchKindsHaveDistinctGlyphs) {
  // knit, tuck, transfer out, transfer in, split, empty, parked carrier, collision mark, float,
  // comb, closed clamp, open clamp, cutter
  const std::vector<uint8_t> symbols = {18, 20, 32, 31, 123, 45, 58, 38, 87, 33, 43, 41, 39};
  // Column 7 (symbol 38, the collision mark) takes kColourCollision's code, which the last check
  // looks for in its cell.
  const std::vector<uint8_t> colours = {207, 207, 207, 207, 207, 208, 207, 217, 207, 207, 207, 207, 207};
  // (87: a yarn passing an empty back needle)
  std::set<Glyph> glyphs;
  // GlyphOf must map every one of these codes to a different glyph outside bar rows, or the set
  // ends up smaller than the list.
  for (uint8_t s : symbols) glyphs.insert(GlyphOf(s, false));
  EXPECT_EQ(glyphs.size(), symbols.size());

  SimPicture p;
  p.needles = static_cast<int>(symbols.size());
  p.rows.push_back(MakeRow(p.needles, symbols, colours));
  const Image im = RenderPicture(p);
  std::set<std::vector<uint8_t>> patterns;
  for (int c = 0; c < p.needles; ++c) {
    std::vector<uint8_t> bits;
    // Each cell is reduced to ink or white, so the count compares shapes, not colours: two kinds
    // differing only in tint would still count as drawn alike.
    for (const Rgb& px : Cell(im, 1, 1, c)) bits.push_back(px == Rgb{255, 255, 255} ? 0 : 1);
    patterns.insert(bits);
  }
  EXPECT_EQ(patterns.size(), symbols.size()) << "two stitch kinds are drawn alike";
  EXPECT_TRUE(CellHas(im, 1, 1, 7, PaletteColour(kColourCollision)));
}

TEST(SimPicture, FirstRowAtTheBottomInItsYarnColour) {
  SimPicture p;
  p.needles = 4;
  // Rows are pushed in display order, so rows[0] is display row 1.
  p.rows.push_back(MakeRow(4, {18}, {3}));       // row 1: a knit in yarn 3 at column 0
  p.rows.push_back(MakeRow(4, {46, 19}, {208, 5}));  // row 2: yarn 5 at column 1
  const Image im = RenderPicture(p);
  // With 2 rows, RowTop(2, 2) = 20 + 0 * 10 = 20 and RowTop(2, 1) = 30, so row 2 lies above row 1.
  EXPECT_LT(L::RowTop(2, 2), L::RowTop(2, 1));
  EXPECT_TRUE(CellHas(im, 2, 1, 0, PaletteColour(3)));
  EXPECT_FALSE(CellHas(im, 2, 2, 0, PaletteColour(3)));
  EXPECT_TRUE(CellHas(im, 2, 2, 1, PaletteColour(5)));
  EXPECT_NE(PaletteColour(3), PaletteColour(5));
}

TEST(SimPicture, BarZoneAndJacquardCells) {
  SimPicture p;
  p.needles = 3;
  // Symbols here are the characters '8' and '9', which the expectations below treat as a carrier
  // body and an empty rail when the row is a bar row.
  SimRow body = MakeRow(3, {'8', '9', '9'}, {2, kColourEmptyRail, kColourEmptyRail});
  body.bar_row = true;
  p.rows.push_back(body);
  Image im = RenderPicture(p);
  EXPECT_TRUE(CellHas(im, 1, 1, 0, PaletteColour(2)));   // the carrier body
  EXPECT_FALSE(CellHas(im, 1, 1, 1, PaletteColour(2)));  // empty rail row

  SimPicture j;
  j.needles = 2;
  j.jacquard = true;
  // In a jacquard view the symbol plane is ignored for drawing purposes by these checks; the
  // colour plane alone decides the cell.
  j.rows.push_back(MakeRow(2, {7, 208}, {7, 208}));
  im = RenderPicture(j);
  const auto cell = Cell(im, 1, 1, 0);
  // A jacquard cell is filled wholly with its colour: all 81 pixels, with no glyph on top.
  EXPECT_EQ(std::count(cell.begin(), cell.end(), PaletteColour(7)), 81);
  EXPECT_FALSE(CellHas(im, 1, 1, 1, PaletteColour(7)));
}

TEST(SimPicture, MissingPlanesAndShortRowsDrawNothing) {
  SimPicture p;
  p.needles = 5;
  SimRow shortRow;
  // One symbol and an empty colour plane: the drawer must stop at the planes' ends and draw the
  // column in ink instead of a yarn colour.
  shortRow.symbols = {18};  // fewer columns than needles, no colours
  p.rows.push_back(shortRow);
  p.rows.push_back(SimRow{});
  const Image im = RenderPicture(p);
  // Two rows, so row 1 is the short row at the bottom and row 2 the empty SimRow above it.
  EXPECT_TRUE(CellHas(im, 2, 1, 0, Rgb{40, 40, 40}));  // drawn without yarn colour
  EXPECT_FALSE(CellHas(im, 2, 2, 0, Rgb{40, 40, 40}));  // a row the library did not supply
}

TEST(SimPicture, WritesPngAndLeavesNoFileOnFailure) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  fs::remove_all(dir);
  SimPicture p;
  p.needles = 30;
  // The target sits in a directory that does not exist yet, so WritePng must create "sub" itself.
  p.rows.assign(2, MakeRow(30, {18}, {1}));
  const Image im = RenderPicture(p);
  const std::string path = (dir / "sub" / "x.png").string();
  ASSERT_TRUE(WritePng(path, im));
  const auto bytes = ReadFileBytes(path);
  ASSERT_TRUE(bytes.has_value());
  // At least 24 bytes, so the two 32-bit reads at offsets 16 and 20 stay in range.
  ASSERT_GT(bytes->size(), 24u);
  // Bytes 1 to 3 of the PNG signature spell "PNG"; after the 8-byte signature come the IHDR
  // chunk's length and type, then its width at 16 and height at 20, both big-endian.
  EXPECT_EQ(bytes->substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>((*bytes)[at])) << 24 |
           static_cast<uint8_t>((*bytes)[at + 1]) << 16 | static_cast<uint8_t>((*bytes)[at + 2]) << 8 |
           static_cast<uint8_t>((*bytes)[at + 3]);
  };
  EXPECT_EQ(be32(16), static_cast<uint32_t>(im.width));
  EXPECT_EQ(be32(20), static_cast<uint32_t>(im.height));
  // The temporary file the write goes through must be gone after a successful write.
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A folder where the file should go: the write fails and nothing is left behind.
  const std::string blocked = (dir / "blocked").string();
  // A non-empty directory stands at the target path, so the file cannot take its place.
  fs::create_directories(fs::path(blocked) / "inner");
  EXPECT_FALSE(WritePng(blocked, im));
  // The failed write leaves the directory untouched and cleans up its temporary file.
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_FALSE(fs::exists(blocked + ".tmp"));
  fs::remove_all(dir);
}

TEST(TextUtil, Cp1252ToUtf8) {
  // Cp1252 0xE4 becomes the two UTF-8 bytes C3 A4; 0x80 becomes the euro sign's three bytes; 0x81
  // has no character in cp1252 and becomes '?'.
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
  // Each row lists a header (kind, attribute, flag, optional label and direction, front and back
  // racking) and then its symbol and colour planes. The padding MakeRow added shows up as 45 and
  // 208, and '7' lists as its character code 55.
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
  // A jacquard row lists only its label and colour plane, without symbols, attribute or racking.
  EXPECT_EQ(ListRows(j), "jacquard 1: label \"1-2\"\njacquard 1 colours 2 208\n");
}

}  // namespace
}  // namespace host

#include "stb_image.h"

namespace host {
namespace {

// Builds a picture with something on every row: symbol 18 on odd rows and 19 on even, colour 1 + r
// % 3 (2, 3, 1, 2, ...), column 0 empty, a collision mark in the middle column of row 3, labels
// "1", "2", ... on odd rows only, and attribute 211 on row 2 only. Other tests read these values
// back.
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
    // r % 4 < 2 gives ">>" on rows 1, 4, 5 and 8 and "<<" on rows 2, 3, 6 and 7.
    row.direction = r % 4 < 2 ? ">>" : "<<";
    row.attribute = r == 2 ? 211 : 208;
    p.rows.push_back(row);
  }
  return p;
}

TEST(PicturePlan, FullSizeWhileItFitsThenSmallerCellsThenTheLowestRows) {
  const PictureLimits limits;
  PictureLimits full_size = limits;  // glyphs up to the limits of the viewers
  // Raising the glyph budget to max_pixels leaves only the viewers' limits to bound the full size.
  full_size.max_glyph_pixels = full_size.max_pixels;
  // The most rows with glyphs by default at 100 needles: the picture's pixels within the limit.
  const int width100 = L::Width(100);
  // The most rows with glyphs at 100 needles: the glyph pixel budget divided by the width gives
  // pixel rows; the head and foot are subtracted, and what is left is divided by the cell. The two
  // asserts prove that this is exactly the boundary, not an estimate.
  const int most = static_cast<int>((limits.max_glyph_pixels / width100 - L::kTop - L::Bottom(width100)) / L::kCell);
  ASSERT_LE(static_cast<int64_t>(L::Height(100, most)) * width100, limits.max_glyph_pixels);
  ASSERT_GT(static_cast<int64_t>(L::Height(100, most + 1)) * width100, limits.max_glyph_pixels);
  // Each case gives the cell PlanPicture must pick and the last display row it keeps; every frame
  // must also stay within the side and pixel limits.
  const struct {
    bool full_size;
    int needles, rows, cell, last;
  } kCases[] = {
      {false, 28, 25, 10, 25},        // the rib sample
      {false, 100, most, 10, most},   // as many rows as have glyphs by default at 100 needles
      {false, 100, most + 1, 4, most + 1},  // one more: smaller cells
      {false, 508, 4005, 4, 4005},    // 2,000 rows of 500 needles
      {false, 2008, 7200, 2, 7200},   // 3,600 rows of 2,000 needles
      {false, 990, 65535, 1, 32700},  // the largest simulation: the lowest whole rows that fit
      {true, 2000, 662, 10, 662},     // as many rows as fit at full size with the widest program
      {true, 2000, 663, 4, 663},      // one more: smaller cells
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.needles) + " x " + std::to_string(c.rows));
    PictureFrame f;
    ASSERT_TRUE(PlanPicture(c.needles, 1, c.rows, c.full_size ? full_size : limits, &f));
    EXPECT_EQ(f.cell, c.cell);
    EXPECT_EQ(f.first_row, 1);
    EXPECT_EQ(f.last_row, c.last);
    EXPECT_LE(f.width, limits.max_side);
    EXPECT_LE(f.height, limits.max_side);
    EXPECT_LE(static_cast<int64_t>(f.width) * f.height, limits.max_pixels);
  }
  PictureFrame f;
  // 40000 needle columns are wider than max_side even at one pixel per cell, so no frame fits.
  EXPECT_FALSE(PlanPicture(40000, 1, 10, limits, &f)) << "wider than a picture may be even at 1 pixel";
  // A range starts where it is asked to; the full size returns when the range is small.
  ASSERT_TRUE(PlanPicture(100, 201, 400, limits, &f));
  EXPECT_EQ(f.cell, 10);
  EXPECT_EQ(f.RowTop(400), PictureLayout::kTop);
  EXPECT_EQ(f.height, PictureLayout::Height(100, 200));
}

// Pixel row y of the image, as bytes.
std::vector<uint8_t> PixelRow(const Image& im, int y) {
  // Subtracts im.top so that the row number works for a band cut from a larger picture too.
  const auto* p = im.rgb.data() + static_cast<size_t>(y - im.top) * im.width * 3;
  return std::vector<uint8_t>(p, p + static_cast<size_t>(im.width) * 3);
}

// Unlike ImageRows it never refuses a row, so the tests check the collected size afterwards
// instead of relying on a refusal.
class Collect : public PixelRows {
 public:
  explicit Collect(Image* im) : im_(im) {}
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
  // A full-size frame for display rows 3 to 6 of the 8; at 30 needles both pictures are 420 pixels
  // wide, so the pixel rows compare byte for byte.
  ASSERT_TRUE(FrameAt(30, 3, 6, 10, PictureLimits{}, &f));
  Image part;
  part.width = f.width;
  part.height = f.height;
  std::vector<int> fetched;
  Collect sink(&part);
  ASSERT_TRUE(DrawPicture(f, false, [&](int r, SimRow* row) { fetched.push_back(r), *row = p.rows[r - 1]; }, &sink));
  // DrawPicture must fetch from last_row down to first_row, each row exactly once.
  EXPECT_EQ(fetched, (std::vector<int>{6, 5, 4, 3})) << "top row first, each once";
  ASSERT_EQ(part.rgb.size(), static_cast<size_t>(f.width) * f.height * 3);
  for (int r = 3; r <= 6; ++r) {
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(PixelRow(part, f.RowTop(r) + k), PixelRow(whole, L::RowTop(8, r) + k)) << "row " << r << " + " << k;
    }
  }
  // The foot is compared from each image's bottom edge upward, because the part is shorter than
  // the whole.
  for (int k = 0; k < L::Bottom(whole.width); ++k) {  // needle numbers and legend
    EXPECT_EQ(PixelRow(part, f.height - 1 - k), PixelRow(whole, whole.height - 1 - k));
  }
}

TEST(PicturePlan, SmallCellsShowOneColourPerCell) {
  SimPicture p = Sample(12, 4);
  PictureFrame f;
  // Cells of 4 pixels: 3 pixels of colour and then the one-pixel grid gap, so ColumnLeft(c) + 3
  // below is the grid line.
  ASSERT_TRUE(FrameAt(12, 1, 4, 4, PictureLimits{}, &f));
  f.caption = "ROWS 1 TO 2";
  Image im;
  im.width = f.width;
  im.height = f.height;
  Collect sink(&im);
  ASSERT_TRUE(DrawPicture(f, false, [&](int r, SimRow* row) { *row = p.rows[r - 1]; }, &sink));
  auto cell = [&](int r, int c) { return im.At(f.ColumnLeft(c) + 1, f.RowTop(r) + 1); };
  // Sample's row 1 is a knit in colour 1 + 1 % 3 = 2, and row 2 has colour 3; column 0 is empty
  // and stays white.
  EXPECT_EQ(cell(1, 3), PaletteColour(2));            // a knit in yarn 2
  EXPECT_EQ(cell(2, 3), PaletteColour(3));
  EXPECT_EQ(cell(1, 0), (Rgb{255, 255, 255}));        // an empty needle
  // Row 3's collision mark sits at column 12 / 2 = 6.
  EXPECT_EQ(cell(3, 6), PaletteColour(kColourCollision));
  EXPECT_EQ(im.At(f.ColumnLeft(3) + 3, f.RowTop(1) + 1), (Rgb{225, 225, 225}));  // grid line
  // x = 3 falls in the left margin's attribute box; row 2 is the only Sample row with attribute
  // 211.
  EXPECT_EQ(im.At(3, f.RowTop(2) + 1), (Rgb{255, 230, 120}));  // the attribute box of a racked row

  SimPicture j;
  j.needles = 3;
  j.jacquard = true;
  j.rows.push_back(MakeRow(3, {6, 208, 9}, {6, 208, 9}));
  // At one pixel per cell Gap() is 0, so each cell is a single pixel and neighbours touch.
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
  // 9000 rows cannot fit in 3000 pixels even at one pixel each, so the plan is cut to the lowest
  // rows at cell 1.
  EXPECT_EQ(f.cell, 1);
  EXPECT_EQ(f.last_row % 2, 0) << "whole knitting rows";
  EXPECT_LE(f.height, 3000);
  EXPECT_LE(static_cast<int64_t>(f.width) * f.height, 600000);
  class Count : public PixelRows {
   public:
    // Counts every row and always accepts it, since the count is at least 1 after the increment.
    bool AddRow(const uint8_t*) override { return ++rows > 0; }
    int rows = 0;
  } count;
  int fetched = 0;
  const SimRow row = MakeRow(200, {18}, {1});
  ASSERT_TRUE(DrawPicture(f, false, [&](int, SimRow* r) { ++fetched, *r = row; }, &count));
  // Every pixel row of the frame is handed on exactly once and every kept display row is fetched
  // once.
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
  // Decodes with stb_image, forcing 3 channels so the buffer lines up with Image::rgb for the
  // memcmp.
  uint8_t* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), static_cast<int>(bytes->size()),
                                      &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, im.width);
  EXPECT_EQ(h, im.height);
  EXPECT_EQ(std::memcmp(px, im.rgb.data(), im.rgb.size()), 0);
  stbi_image_free(px);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

constexpr Rgb kWhitePx{255, 255, 255};
constexpr Rgb kInkPx{40, 40, 40};
constexpr Rgb kGreyPx{150, 150, 150};

// Pixels of colour `c` in the rectangle.
int Count(const Image& im, int x, int y, int w, int h, Rgb c) {
  int n = 0;
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) n += im.At(i, j) == c ? 1 : 0;
  }
  return n;
}

// The picture's marks, one case each, on synthetic planes: what must be drawn where.
TEST(PictureMarks, EachMarkIsDrawnWhereItBelongs) {
  // Each case builds its rows on a 4-needle picture (make may change that) and checks the render;
  // check gets the row count so that RowTop places rows as RenderPicture did.
  struct Case {
    const char* mark;
    std::function<void(SimPicture*)> make;
    std::function<void(const Image&, int rows)> check;
  };
  const std::vector<Case> cases = {
      {"front and back letters beside every knitting row",
       [](SimPicture* p) { p->rows = {MakeRow(4, {}, {}), MakeRow(4, {}, {})}; },
       [](const Image& im, int rows) {
         // The front and back letters are looked for in a 4-pixel strip 17 pixels left of the
         // first cell; rows 1 and 2 must both have grey there and differ in it.
         const int x = L::kLeft - 17;
         const int front = Count(im, x, L::RowTop(rows, 1), 4, 9, kGreyPx);
         const int back = Count(im, x, L::RowTop(rows, 2), 4, 9, kGreyPx);
         EXPECT_GT(front, 0);
         EXPECT_GT(back, 0);
         EXPECT_NE(front, back) << "F and B drawn alike";
       }},
      {"row label on the front line only",
       [](SimPicture* p) {
         p->rows = {MakeRow(4, {}, {}), MakeRow(4, {}, {})};
         p->rows[0].label = p->rows[1].label = "12";
       },
       [](const Image& im, int rows) {
         // The label region runs from x = 0 to just before the letter strip; a label set on both
         // rows is drawn on row 1 only.
         EXPECT_GT(Count(im, 0, L::RowTop(rows, 1), L::kLeft - 19, 9, kInkPx), 0);
         EXPECT_EQ(Count(im, 0, L::RowTop(rows, 2), L::kLeft - 19, 9, kInkPx), 0);
       }},
      {"needle numbers every 10 needles from the left margin",
       [](SimPicture* p) {
         p->needles = 30;
         p->left_margin = 4;
         p->rows = {MakeRow(30, {}, {})};
       },
       [](const Image& im, int rows) {
         const int y = L::kTop + rows * L::kCell;  // the first pixel row below the cells
         for (int c = 0; c < 30; ++c) {
           // With left_margin 4 the ticks fall on columns 4, 14 and 24; for columns below 4, (c -
           // 4) % 10 is negative but non-zero, so they have no tick.
           const bool tick = (c - 4) % 10 == 0;
           EXPECT_EQ(im.At(L::ColumnLeft(c) + 4, y + 2) == kInkPx, tick) << "column " << c;
         }
         // Column 14 is needle 10, and its number is drawn below the tick.
         EXPECT_GT(Count(im, L::ColumnLeft(14) - 4, y + 6, 12, 5, kInkPx), 0) << "the number 10";
       }},
      {"title above the picture",
       [](SimPicture* p) { p->title = PictureTitle("RIB", 4, 1, "bremwalde vk3 x"); },
       [](const Image& im, int) { EXPECT_GT(Count(im, 0, 0, im.width, L::kTop - 2, kInkPx), 40); }},
      {"each carrier by its own letter",
       [](SimPicture* p) {
         p->rows = {MakeRow(4, {58, 45, 58}, {1, 208, 2})};
         // The letters plane marks carriers 1 and 2 at columns 0 and 2; only the inner 5 pixel
         // columns of each cell are compared below.
         p->rows[0].letters = {CarrierLetter(1), 0, CarrierLetter(2), 0};
       },
       [](const Image& im, int rows) {
         std::vector<Rgb> a, b;
         for (int y = 0; y < 9; ++y) {
           for (int x = 3; x < 8; ++x) {
             a.push_back(im.At(L::ColumnLeft(0) + x, L::RowTop(rows, 1) + y));
             b.push_back(im.At(L::ColumnLeft(2) + x, L::RowTop(rows, 1) + y));
           }
         }
         EXPECT_GT(std::count(a.begin(), a.end(), kInkPx), 3);
         EXPECT_NE(std::count(a.begin(), a.end(), kInkPx), 0);
         std::vector<bool> ink_a, ink_b;
         for (size_t i = 0; i < a.size(); ++i) ink_a.push_back(a[i] == kInkPx), ink_b.push_back(b[i] == kInkPx);
         EXPECT_NE(ink_a, ink_b) << "A and B drawn alike";
       }},
      {"knit and tuck of one yarn differ at the default size",
       [](SimPicture* p) { p->rows = {MakeRow(4, {1, 9}, {3, 3})}; },
       [](const Image& im, int rows) {
         const auto knit = Cell(im, rows, 1, 0), tuck = Cell(im, rows, 1, 1);
         int differ = 0;
         for (size_t i = 0; i < knit.size(); ++i) differ += knit[i] == tuck[i] ? 0 : 1;
         // At least 20 of the 81 pixels must differ, so knit and tuck of one yarn cannot be told
         // apart by a stray pixel only.
         EXPECT_GE(differ, 20) << "of 81 pixels";
       }},
      {"a held loop on an empty needle",
       [](SimPicture* p) {
         p->rows = {MakeRow(4, {45, 45}, {208, 208})};
         // The loops plane holds a colour per column, 4 at column 0 and 255 at the others, and
         // that colour must appear in column 0's cell alone.
         p->rows[0].loops = {4, 255, 255, 255};
       },
       [](const Image& im, int rows) {
         EXPECT_TRUE(CellHas(im, rows, 1, 0, PaletteColour(4)));
         EXPECT_FALSE(CellHas(im, rows, 1, 1, PaletteColour(4)));
       }},
      {"a yarn passing empty back needles is no back-bed float",
       [](SimPicture* p) {
         p->rows = {MakeRow(4, {1, 45}, {2, 2}), MakeRow(4, {87, 47}, {2, 2})};
       },
       [](const Image& im, int rows) {
         // Row 1's second cell is a front float of yarn 2; its tint is read at +1,+1 and row 2
         // must not use it.
         const Rgb tint = im.At(L::ColumnLeft(1) + 1, L::RowTop(rows, 1) + 1);
         EXPECT_NE(tint, kWhitePx) << "a front float keeps its yarn's tint";
         for (int c = 0; c < 2; ++c) {
           // Row 2 (symbols 87 and 47) stays white at +1,+1 and has no front-float tint, yet still
           // shows the yarn's own colour somewhere in the cell.
           EXPECT_EQ(im.At(L::ColumnLeft(c) + 1, L::RowTop(rows, 2) + 1), kWhitePx);
           EXPECT_EQ(Count(im, L::ColumnLeft(c), L::RowTop(rows, 2), 9, 9, tint), 0);
           EXPECT_GT(Count(im, L::ColumnLeft(c), L::RowTop(rows, 2), 9, 9, PaletteColour(2)), 0);
         }
       }},
      {"direction and racking notes at the right",
       [](SimPicture* p) {
         p->rows = {MakeRow(4, {}, {}), MakeRow(4, {}, {})};
         p->rows[0].direction = ">>";
         p->rows[1].back_racking = -1;
       },
       [](const Image& im, int rows) {
         // x starts 3 pixels right of the last of the 4 cells, within the 48-pixel right margin;
         // both the direction note and the racking note must leave ink there.
         const int x = L::ColumnLeft(4) + 3;
         EXPECT_GT(Count(im, x, L::RowTop(rows, 1), 40, 9, kInkPx), 0);
         EXPECT_GT(Count(im, x, L::RowTop(rows, 2), 40, 9, kInkPx), 0);
       }},
      {"every row tint has its colour",
       [](SimPicture* p) {
         p->rows.clear();
         for (uint8_t a : {210, 211, 212, 213}) {
           p->rows.push_back(MakeRow(4, {}, {}));
           p->rows.back().attribute = a;
         }
       },
       [](const Image& im, int rows) {
         std::set<std::tuple<int, int, int>> tints;
         for (int r = 1; r <= 4; ++r) {
           // Each attribute's tint is read at the attribute box, 7 pixels left of the first cell
           // at mid-row; the four must be non-white and all different.
           const Rgb c = im.At(L::kLeft - 7, L::RowTop(rows, r) + 4);
           EXPECT_NE(c, kWhitePx);
           tints.insert({c.r, c.g, c.b});
         }
         EXPECT_EQ(tints.size(), 4u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    SimPicture p;
    p.needles = 4;
    c.make(&p);
    const Image im = RenderPicture(p);
    ASSERT_GT(im.width, 0);
    c.check(im, static_cast<int>(p.rows.size()));
  }
}

TEST(PictureMarks, TheLegendExplainsEveryMark) {
  // Every glyph a code can be drawn as.
  const std::vector<Glyph> shown = LegendGlyphs();
  for (int bar = 0; bar < 2; ++bar) {
    // Every one of the 256 codes, in normal and bar rows, must draw as a glyph the legend shows,
    // so a new glyph without a legend entry fails here.
    for (int code = 0; code < 256; ++code) {
      const Glyph g = GlyphOf(static_cast<uint8_t>(code), bar == 1);
      EXPECT_NE(std::find(shown.begin(), shown.end(), g), shown.end())
          << GlyphName(g) << " (code " << code << (bar ? ", bar row" : "") << ") is not in the legend";
    }
  }
  // The marks beside the cells: row tints, held loops, letters, notes at the right.
  const std::vector<std::string> names = LegendNames();
  for (const char* name : {"REPEAT", "RACKED", "REPEAT+RACKED", "MARKED", "HOLDS ITS LOOP", "CARRIER IN SLOT 1",
                           "FRONT, BACK LINE", "CARRIAGE", "FRONT BED RACKED", "BACK BED RACKED", "YARN PASSES"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // Drawn whole at the narrowest width.
  SimPicture p;
  p.needles = 1;
  const Image im = RenderPicture(p);
  // The legend's top is taken 4 pixels above its lines; a one-needle picture has the minimum
  // width, where the legend wraps most.
  const int legend_top = im.height - L::LegendLines(im.width) * L::kLegendLine - 4;
  EXPECT_GT(Count(im, 0, legend_top, im.width, im.height - legend_top, kInkPx), 500);
}

TEST(PictureMarks, TitleNamesProgramNeedlesRowsAndFamily) {
  const struct {
    const char* machine;
    const char* title;
  } kCases[] = {
      {"BREMWALDE VK1", "RIB: 28 NEEDLES, 10 ROWS, BREMWALDE VK1 (FAMILY VK1-VK2)"},
      {"bremwalde vk4 special", "RIB: 28 NEEDLES, 10 ROWS, BREMWALDE VK4 SPECIAL (FAMILY VK4-VK5)"},
      {"Stoll CMS", "RIB: 28 NEEDLES, 10 ROWS, STOLL CMS (FAMILY STOLL)"},
      {"SHIM", "RIB: 28 NEEDLES, 10 ROWS, SHIM (NO MACHINE FAMILY)"},
      {"", "RIB: 28 NEEDLES, 10 ROWS, NO MACHINE FAMILY"},
  };
  // The machine name is upper-cased and its family follows in parentheses; an empty name leaves
  // only "NO MACHINE FAMILY" after the rows.
  for (const auto& c : kCases) EXPECT_EQ(PictureTitle("RIB", 28, 10, c.machine), c.title);
  EXPECT_EQ(CarrierLetter(1), 'A');
  EXPECT_EQ(CarrierLetter(26), 'Z');
  EXPECT_EQ(CarrierLetter(27), '#');
  // Slots 1 to 26 are letters A to Z, higher slots '#', and kColourNothing gives 0, meaning no
  // letter.
  EXPECT_EQ(CarrierLetter(kColourNothing), 0);
}

TEST(PictureMarks, ScaleRepeatsEveryPixel) {
  const Image im = RenderPicture(Sample(6, 3));
  Image big;
  big.width = im.width * 3;
  big.height = im.height * 3;
  Collect sink(&big);
  ScaledRows scaled(&sink, im.width, 3);
  // Each source row goes in once; ScaledRows must hand on three rows of three times the width.
  for (int y = 0; y < im.height; ++y) ASSERT_TRUE(scaled.AddRow(im.rgb.data() + static_cast<size_t>(y) * im.width * 3));
  ASSERT_EQ(big.rgb.size(), static_cast<size_t>(big.width) * big.height * 3);
  // Sampling every 7th row and every 5th column crosses block edges at varied offsets; each pixel
  // must equal the source pixel at (x / 3, y / 3).
  for (int y = 0; y < big.height; y += 7) {
    for (int x = 0; x < big.width; x += 5) ASSERT_EQ(big.At(x, y), im.At(x / 3, y / 3)) << x << "," << y;
  }
}

// A picture of some columns: each cell as the whole picture draws it, numbered as knitout
// numbers needles (with the import's offset).
TEST(PictureColumns, ARangeOfColumnsIsDrawnAsInTheWholePicture) {
  SimPicture p = Sample(30, 4);
  for (SimRow& row : p.rows) {
    // Gives each column its own mix of symbol (9, 18 or 45) and colour (1 to 5), so a shifted
    // column would show.
    for (int c = 0; c < 30; ++c) row.symbols[c] = c % 3 == 0 ? 9 : c % 3 == 1 ? 18 : 45, row.colours[c] = 1 + c % 5;
  }
  p.left_margin = 4;
  const Image whole = RenderPicture(p);
  PictureFrame f;
  ASSERT_TRUE(FrameAt(5, 1, 4, 10, PictureLimits{}, &f));
  f.first_column = 10;
  f.left_margin = 4;
  f.needle_offset = 3;  // column c is needle c - 4 + 3: columns 10 to 14 are needles 9 to 13
  Image part;
  part.width = f.width;
  part.height = f.height;
  Collect sink(&part);
  ASSERT_TRUE(DrawPicture(f, false, [&](int r, SimRow* row) { *row = p.rows[r - 1]; }, &sink));
  ASSERT_EQ(part.rgb.size(), static_cast<size_t>(f.width) * f.height * 3);
  for (int r = 1; r <= 4; ++r) {
    // The part is a full-size frame, so PictureLayout's geometry with 4 rows reads its cells as
    // well; part column k must match whole column 10 + k.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Cell(part, 4, r, k), Cell(whole, 4, r, 10 + k)) << "row " << r << " column " << 10 + k;
  }
  // One tick: needle 10, in column 11.
  const int y = L::kTop + 4 * L::kCell;
  // Only column 11 is needle 11 - 4 + 3 = 10, so only k = 1 has a tick.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(part.At(f.ColumnLeft(k) + 4, y + 2) == kInkPx, k == 1) << "column " << 10 + k;
}

// Carriers go by knitout's names where the program has them, else by their slots' numbers;
// a name of two characters fits a cell, a longer one is '#'.
TEST(PictureColumns, CarriersByTheNamesTheProgramGivesThem) {
  auto ink = [](const Image& im, int column) {
    std::vector<bool> mask;
    for (const Rgb& px : Cell(im, 1, 1, column)) mask.push_back(px == kInkPx);
    return mask;
  };
  auto draw = [](std::vector<uint8_t> slots, std::vector<std::string> names) {
    SimPicture p;
    p.needles = 8;
    p.carrier_names = std::move(names);
    p.rows = {MakeRow(8, {58, 45, 58, 45, 58}, {slots[0], 208, slots[1], 208, slots[2]})};
    // Cells are compared on ink only, so the names' glyphs, not the yarn colours, decide each
    // match.
    p.rows[0].letters = {'x', 0, 'x', 0, 'x', 0, 0, 0};  // the driver marks where a carrier stands
    return RenderPicture(p);
  };
  // With names, slots 1, 2 and 3 are drawn as "7", "12" and "red"; without names, slots 7, 12 and
  // 1 are drawn as their numbers.
  const Image named = draw({1, 2, 3}, {"7", "12", "red"});
  const Image numbered = draw({7, 12, 1}, {});
  EXPECT_EQ(ink(named, 0), ink(numbered, 0)) << "knitout's carrier 7 in slot 1 is drawn as slot 7 is";
  EXPECT_EQ(ink(named, 2), ink(numbered, 2)) << "two characters";
  EXPECT_NE(ink(numbered, 2), ink(numbered, 4)) << "12 and 1 drawn alike";
  // "red" is longer than two characters and is drawn as '#', unlike the one-character "r".
  EXPECT_EQ(ink(named, 4), ink(draw({1, 2, 3}, {"7", "12", "#"}), 4)) << "a longer name is '#'";
  EXPECT_NE(ink(named, 4), ink(draw({1, 2, 3}, {"7", "12", "r"}), 4));
  EXPECT_EQ(CarrierCellName({"A", ""}, 1), "A");
  EXPECT_EQ(CarrierCellName({"A", ""}, 2), "2") << "a slot without a name goes by its number";
  EXPECT_EQ(CarrierCellName({}, 12), "12");
}

// The sink shows the columns asked for, within the job's, and says which in the title.
TEST(PictureColumns, TheSinkShowsTheColumnsAskedForWithinTheJob) {
  const std::filesystem::path dir = ScratchDir();
  std::filesystem::create_directories(dir);
  SimJob job;
  job.needles = 30;
  job.left_margin = 4;
  job.program_name = "P";
  // The sink reads the job's needles and left margin; program_row_of points at this local vector,
  // which must outlive the sink.
  std::vector<uint16_t> rows_of = {0, 1};
  job.program_row_of = &rows_of;
  ViewRows view;
  view.job = &job;
  view.rows = 2;
  view.last = 2;
  const struct {
    int first, last;
    int shown_first, shown;
    const char* title_end;
  } kCases[] = {
      {10, 14, 10, 5, ", NEEDLES 9 TO 13 SHOWN"},  // needle offset 3
      {25, 40, 25, 5, ", NEEDLES 24 TO 28 SHOWN"},  // past the job: cut at its last column
      {0, -1, 0, 30, "ROWS, NO MACHINE FAMILY"},      // every column
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    PictureLook look;
    look.first_column = c.first;
    look.last_column = c.last;
    look.needle_offset = 3;
    PictureSink sink((dir / "p.png").string(), SimView::kSimulation, PictureLimits{}, 1, look);
    const RowRange range = sink.BeginView(view);
    ASSERT_EQ(range.last, 2);
    // Rows are handed top first, as DrawPicture would fetch them.
    for (int r = 2; r >= 1; --r) ASSERT_TRUE(sink.AddRow(r, MakeRow(30, {}, {})));
    sink.EndView();
    const PictureReport& report = sink.report();
    EXPECT_TRUE(report.written) << report.problem;
    EXPECT_EQ(report.frame.first_column, c.shown_first);
    EXPECT_EQ(report.frame.needles, c.shown);
    EXPECT_EQ(report.columns, 30);
    // first_needle follows the frame's numbering: column minus the left margin plus the needle
    // offset.
    EXPECT_EQ(report.first_needle, c.shown_first - 4 + 3);
    const std::string& title = report.frame.title;
    EXPECT_EQ(title.substr(title.size() - std::strlen(c.title_end)), c.title_end) << title;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace host
