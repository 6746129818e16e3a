// The host's picture of the simulation: the display rows it fetches from the library, drawn as
// the design program shows them (first row at the bottom, one cell per needle column, a glyph
// per stitch symbol in the yarn's colour, row attributes at the left, racking and direction at
// the right, the carrier-bar zone above the knitting). Rows are drawn as they are fetched and
// leave as pixel rows at once, so a picture of any size needs memory for one band of rows.
// Pure: tested on synthetic planes.
#ifndef CORVALIN_HOST_SIM_PICTURE_H_
#define CORVALIN_HOST_SIM_PICTURE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/display_row.h"
#include "outputs/png_writer.h"

namespace host {

struct SimPicture {
  int needles = 0;
  bool jacquard = false;       // rows are colour rows of a jacquard view
  std::string title;           // the line above the picture
  int left_margin = 0;         // column of needle 0, for the numbers below the picture
  std::vector<std::string> carrier_names;  // as PictureFrame has them
  std::vector<SimRow> rows;    // display row 1 first
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// What the legend of a full picture explains: the glyphs it shows and the names of its
// entries, in order.
std::vector<Glyph> LegendGlyphs();
std::vector<std::string> LegendNames();

// Colour of a colour code: a fixed spread of hues for the yarns, greys and red for the rest.
Rgb PaletteColour(uint8_t code);

// The name of the carrier in `slot` as the picture and the viewer page draw it: its entry of
// `names` (knitout's carrier names), else the slot's number.
std::string CarrierCellName(const std::vector<std::string>& names, int slot);

// Picture geometry, in pixels, at the full size: cells of 10 pixels with glyphs. The head
// holds the title; below the cells stand the needle numbers, then the legend, whose lines
// depend on the picture's width.
struct PictureLayout {
  static constexpr int kCell = 10;
  static constexpr int kLeft = 52;     // row label, front/back letter and attribute box
  static constexpr int kRight = 48;    // direction and racking
  static constexpr int kTop = 20;      // title
  static constexpr int kNumbers = 14;  // needle numbers below the cells
  static constexpr int kLegendLine = 12;
  static constexpr int kMinWidth = 420;
  static int Width(int needles) {
    const int w = kLeft + needles * kCell + kRight;
    return w < kMinWidth ? kMinWidth : w;
  }
  static int LegendLines(int width);
  static int Bottom(int width) { return kNumbers + 6 + LegendLines(width) * kLegendLine; }
  static int Height(int needles, int rows) { return kTop + rows * kCell + Bottom(Width(needles)); }
  // Top pixel row of display row `row` (1-based): row 1 is the lowest.
  static int RowTop(int rows, int row) { return kTop + (rows - row) * kCell; }
  static int ColumnLeft(int column) { return kLeft + column * kCell; }
};

// Where the parts of one picture go: its cell size and the display rows it shows. A full
// frame (cells of 10) draws glyphs, labels, marks and the legend; a compact one (cells of 4, 2
// or 1 pixels) draws one colour per cell, the attribute boxes and a caption. Both have the
// title above and the needle numbers below.
struct PictureFrame {
  int needles = 0;       // needle columns shown: first_column to first_column + needles - 1
  int first_column = 0;
  int cell = PictureLayout::kCell;
  int first_row = 1;  // display rows first_row..last_row are shown, last_row at the top
  int last_row = 0;
  int left = 0, right = 0, top = 0, bottom = 0;
  int width = 0, height = 0;
  int left_margin = 0;  // column of needle 0
  int needle_offset = 0;  // the number below column c is c - left_margin + needle_offset
  // The names carriers are drawn with, per slot from 1 (knitout's); a slot past them is drawn
  // with its number.
  std::vector<std::string> carrier_names;
  std::string title;
  std::string caption;  // the first line below a compact picture

  bool Compact() const { return cell < PictureLayout::kCell; }
  int Gap() const { return cell >= 4 ? 1 : 0; }  // grid line right of and below each cell
  int Rows() const { return last_row >= first_row ? last_row - first_row + 1 : 0; }
  int RowTop(int display_row) const { return top + (last_row - display_row) * cell; }
  int ColumnLeft(int column) const { return left + column * cell; }
};

// The largest picture the host writes. Viewers built on cairo (and browsers) stop at 32767
// pixels a side; 2^27 pixels are 384 MiB once decoded to RGB. Cells with glyphs cost about
// a hundred pixels each: they are drawn while the picture stays within `max_glyph_pixels`, so
// that the picture never takes longer than the job it shows (a 4-megapixel picture takes about
// as long as the host needs to start a job).
struct PictureLimits {
  int64_t max_side = 32767;
  int64_t max_pixels = int64_t{1} << 27;
  int64_t max_glyph_pixels = int64_t{1} << 22;
};

// The frame at a given cell size; sizes are checked in 64 bits and false when they pass the
// limits.
bool FrameAt(int needles, int first_row, int last_row, int cell, const PictureLimits& limits,
             PictureFrame* frame);

// Picks the frame for display rows first_row..last_row: full size when it fits (within
// max_glyph_pixels too), else the largest compact cell that does; when even single pixels are
// too many rows, the lowest whole knitting rows that fit. False when not even an empty picture
// fits (too many needles).
bool PlanPicture(int needles, int first_row, int last_row, const PictureLimits& limits, PictureFrame* frame);

struct Image {
  int width = 0;
  int height = 0;
  int top = 0;               // picture row of the first pixel row (a band of a larger picture)
  std::vector<uint8_t> rgb;  // width * height * 3
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y - top) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // Drawing outside the image is clipped.
  void Set(int x, int y, Rgb c);
  void Fill(int x, int y, int w, int h, Rgb c);
};

// Collects the rows of a whole picture in memory; refuses rows past the image's height.
class ImageRows : public PixelRows {
 public:
  explicit ImageRows(Image* image) : image_(image) {}
  bool AddRow(const uint8_t* rgb) override {
    const size_t n = static_cast<size_t>(image_->width) * 3;
    if (image_->rgb.size() + n > static_cast<size_t>(image_->width) * image_->height * 3) return false;
    image_->rgb.insert(image_->rgb.end(), rgb, rgb + n);
    return true;
  }

 private:
  Image* image_;
};

// Supplies display row `display_row` when the renderer reaches it.
using RowFetcher = std::function<void(int display_row, SimRow* row)>;

// Hands every pixel row on `scale` times, each pixel `scale` times: the picture with larger
// cells, drawn at its own size.
class ScaledRows : public PixelRows {
 public:
  ScaledRows(PixelRows* out, int width, int scale);
  bool AddRow(const uint8_t* rgb) override;

 private:
  PixelRows* out_;
  int width_;
  int scale_;
  std::vector<uint8_t> row_;
};

// The title of a picture: program, needles, rows and the machine family of its machine name.
std::string PictureTitle(const std::string& program, int needles, int rows, const std::string& machine_name);

// Draws the frame's picture into `out`, top pixel row first, as its display rows come: memory for
// one band of rows, whatever the picture's size. Head, then Row for each display row from
// frame.last_row down to frame.first_row, then Foot; each false when `out` fails.
class PictureDrawer {
 public:
  PictureDrawer(const PictureFrame& frame, bool jacquard, PixelRows* out);
  ~PictureDrawer();
  PictureDrawer(const PictureDrawer&) = delete;
  PictureDrawer& operator=(const PictureDrawer&) = delete;
  bool Head();
  bool Row(int display_row, const SimRow& row);
  bool Foot();

 private:
  struct State;
  PictureFrame frame_;
  bool jacquard_;
  std::unique_ptr<State> state_;
};

// The same, fetching each display row as it is reached.
bool DrawPicture(const PictureFrame& frame, bool jacquard, const RowFetcher& fetch, PixelRows* out);

// The whole picture at full size in memory, for small pictures and tests; empty when it would
// pass the size limits.
Image RenderPicture(const SimPicture& picture);

// Draws `text` in the host's small 3x5 font (4 pixels per character); unknown characters
// become blanks. Returns the x after the text.
int DrawText(Image* image, int x, int y, const std::string& text, Rgb colour);

// Writes the image as a PNG through a temporary file; false when the file cannot be written.
bool WritePng(const std::string& path, const Image& image);

}  // namespace host

#endif  // CORVALIN_HOST_SIM_PICTURE_H_
