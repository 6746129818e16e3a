// The host's picture of the simulation: the display rows it fetched from the library, drawn as
// the design program shows them (first row at the bottom, one cell per needle column, a glyph
// per stitch symbol in the yarn's colour, row attributes at the left, racking and direction at
// the right, the carrier-bar zone above the knitting). Pure: tested on synthetic planes.
#ifndef CORVALIN_HOST_SIM_PICTURE_H_
#define CORVALIN_HOST_SIM_PICTURE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Colour codes with a meaning of their own; 1 to 254 are yarns (carrier slots).
inline constexpr uint8_t kColourNoYarn = 207;
inline constexpr uint8_t kColourNothing = 208;
inline constexpr uint8_t kColourEmptyRail = 209;
inline constexpr uint8_t kColourCollision = 217;

// One display row as fetched; empty vectors stand for a row the library did not supply.
struct SimRow {
  std::vector<uint8_t> symbols;
  std::vector<uint8_t> colours;
  std::vector<uint8_t> loops;        // loop row, or the path row of a bar row
  std::vector<int16_t> densities;
  std::vector<char> connectors;      // per column: 'I', '/', '\' or 0
  std::vector<char> letters;         // per column: carrier letter of a parked or bar carrier, or 0
  uint8_t attribute = kColourNothing;
  uint8_t flag = 0;
  bool bar_row = false;
  int8_t front_racking = 0;
  int8_t back_racking = 0;
  std::string direction;             // "<<", ">>" or empty
  std::string label;                 // row number, special-row name or jacquard label
};

struct SimPicture {
  int needles = 0;
  bool jacquard = false;       // rows are colour rows of a jacquard view
  std::vector<SimRow> rows;    // display row 1 first
};

// What a symbol code is drawn as.
enum class Glyph {
  kEmpty, kKnit, kTuck, kFloat, kTransferOut, kTransferIn, kPass, kSplit, kSelected, kRelease,
  kParked, kCollision, kComb, kClamp, kClampOpen, kCutter, kEdgeMark,
  kBarTop, kBarEmpty, kBarRail, kBarBody, kBarFeed, kBarFeedLine, kUnknown
};
Glyph GlyphOf(uint8_t symbol, bool bar_row);
const char* GlyphName(Glyph glyph);

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// Colour of a colour code: a fixed spread of hues for the yarns, greys and red for the rest.
Rgb PaletteColour(uint8_t code);

// Picture geometry, in pixels.
struct PictureLayout {
  static constexpr int kCell = 10;
  static constexpr int kLeft = 44;    // row label and attribute box
  static constexpr int kRight = 48;   // direction and racking
  static constexpr int kTop = 8;
  static constexpr int kLegendLines = 3;
  static constexpr int kBottom = 8 + kLegendLines * 12;
  static constexpr int kMinWidth = 420;
  static int Width(int needles) {
    const int w = kLeft + needles * kCell + kRight;
    return w < kMinWidth ? kMinWidth : w;
  }
  static int Height(int rows) { return kTop + rows * kCell + kBottom; }
  // Top pixel row of display row `row` (1-based): row 1 is the lowest.
  static int RowTop(int rows, int row) { return kTop + (rows - row) * kCell; }
  static int ColumnLeft(int column) { return kLeft + column * kCell; }
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  void Set(int x, int y, Rgb c);
  void Fill(int x, int y, int w, int h, Rgb c);
};

Image RenderPicture(const SimPicture& picture);

// The fetched rows as text, display row 1 first, for reading and for comparing runs: per row a
// head line (kind, attribute, flag, label, direction, racking) and the symbol and colour codes
// in decimal, one per column. A jacquard picture lists its colour rows only.
std::string ListRows(const SimPicture& picture);

// Draws `text` in the host's small 3x5 font (4 pixels per character); unknown characters
// become blanks. Returns the x after the text.
int DrawText(Image* image, int x, int y, const std::string& text, Rgb colour);

// Writes the image as a PNG; false when the file cannot be written.
bool WritePng(const std::string& path, const Image& image);

}  // namespace host

#endif  // CORVALIN_HOST_SIM_PICTURE_H_
