/*
 * Draws fetched simulation rows as an RGB image and also lists them as text. RenderPicture drives
 * the drawing: for each row it works out a cell's ground, ink and glyph with GlyphOf,
 * PaletteColour and AttributeColour, then paints through Image::Set, Image::Fill, Line and
 * DrawText. A fixed legend goes under the grid. ListRows turns the same rows into text. WritePng
 * encodes an Image in memory and hands the bytes to WriteFileReplacing. Every drawing call clips
 * in Image::Set, so glyphs and text may run past the image edges.
 */
#include "sim_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"
#include "text_util.h"

namespace host {

// On a bar row the symbol byte is read as an ASCII character. Elsewhere it is matched against
// fixed numeric sets in the order written. So the same byte can give different glyphs depending on
// bar_row. Codes in no set, such as 22 or 27, become kUnknown.
Glyph GlyphOf(uint8_t s, bool bar_row) {
  if (bar_row) {
    switch (s) {
      case '7': return Glyph::kBarTop;
      case '9': return Glyph::kBarEmpty;
      case 'B': return Glyph::kBarRail;
      case '8': return Glyph::kBarBody;
      case '3':
      case '4': return Glyph::kBarFeed;
      case '5': return Glyph::kBarFeedLine;
      default: return Glyph::kUnknown;
    }
  }
  // Each test below returns at its first match, so a code placed in an earlier set wins over any
  // later one.
  if (s <= 7 || (s >= 79 && s <= 86) || s == 91 || s == 92 || s == 18 || s == 19 || s == 75 || s == 76) {
    return Glyph::kKnit;
  }
  if ((s >= 8 && s <= 15) || s == 20 || s == 21 || s == 77 || s == 78 || s == 93 || (s >= 95 && s <= 102)) {
    return Glyph::kTuck;
  }
  if (s == 47 || (s >= 87 && s <= 90)) return Glyph::kFloat;
  if (s == 16 || s == 17) return Glyph::kSelected;
  if (s == 29 || s == 32 || (s >= 110 && s <= 112)) return Glyph::kTransferOut;
  if (s == 28 || s == 31 || (s >= 107 && s <= 109)) return Glyph::kTransferIn;
  if ((s >= 34 && s <= 37) || s == 30 || s == 113 || s == 114) return Glyph::kPass;
  if (s >= 119 && s <= 123) return Glyph::kSplit;
  if (s == 45 || s == 46 || s == 68) return Glyph::kEmpty;
  if ((s >= 58 && s <= 65) || (s >= 69 && s <= 74) || (s >= 103 && s <= 106)) return Glyph::kParked;
  if (s == 38 || s == 118) return Glyph::kCollision;
  if (s == 33 || (s >= 24 && s <= 26)) return Glyph::kComb;
  if (s == 41 || s == 42) return Glyph::kClampOpen;
  if (s == 43 || s == 44) return Glyph::kClamp;
  if (s == 39 || s == 40) return Glyph::kCutter;
  if (s == 48 || s == 49 || s == 115) return Glyph::kEdgeMark;
  return Glyph::kUnknown;
}

// Gives the display name of a glyph. The final return covers values outside the listed
// enumerators.
const char* GlyphName(Glyph g) {
  switch (g) {
    case Glyph::kEmpty: return "EMPTY";
    case Glyph::kKnit: return "KNIT";
    case Glyph::kTuck: return "TUCK";
    case Glyph::kFloat: return "FLOAT";
    case Glyph::kTransferOut: return "XFER OUT";
    case Glyph::kTransferIn: return "XFER IN";
    case Glyph::kPass: return "PASS";
    case Glyph::kSplit: return "SPLIT";
    case Glyph::kSelected: return "NO YARN";
    case Glyph::kRelease: return "RELEASE";
    case Glyph::kParked: return "PARKED";
    case Glyph::kCollision: return "COLLISION";
    case Glyph::kComb: return "COMB";
    case Glyph::kClamp: return "CLAMP";
    case Glyph::kClampOpen: return "OPEN CLAMP";
    case Glyph::kCutter: return "CUTTER";
    case Glyph::kEdgeMark: return "EDGE";
    case Glyph::kBarTop: return "BAR TOP";
    case Glyph::kBarEmpty: return "BAR EMPTY";
    case Glyph::kBarRail: return "RAIL";
    case Glyph::kBarBody: return "CARRIER";
    case Glyph::kBarFeed: return "FEED";
    case Glyph::kBarFeedLine: return "FEED LINE";
    case Glyph::kUnknown: return "OTHER";
  }
  return "OTHER";
}

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrid{225, 225, 225};
constexpr Rgb kInk{40, 40, 40};
constexpr Rgb kRed{220, 20, 20};

// Converts hue, saturation and value, each in [0,1], to 8-bit RGB. hp picks one of six 60-degree
// sectors, c is the chroma, and x is the second-largest component before the offset m is added.
// Example for PaletteColour(1): h=0.02, s=0.8, v=0.9 gives hp=0.12, sector 0, c=0.72, x=0.0864 and
// m=0.18. That yields r=lround(0.9*255)=230, g=lround(0.2664*255)=68 and b=lround(0.18*255)=46.
Rgb Hsv(double h, double s, double v) {
  const double c = v * s;
  const double hp = h * 6.0;
  const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  // The % 6 folds h=1.0 (hp=6) back into sector 0.
  switch (static_cast<int>(hp) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  const double m = v - c;
  auto to8 = [&](double t) { return static_cast<uint8_t>(std::lround((t + m) * 255)); };
  return Rgb{to8(r), to8(g), to8(b)};
}

// Blends one part colour with three parts white, per channel, with integer division. For example 0
// becomes 191 and 255 stays 255. The sum is at most 1020, so it fits in int before the cast.
Rgb Tint(Rgb c) {
  return Rgb{static_cast<uint8_t>((c.r + 3 * 255) / 4), static_cast<uint8_t>((c.g + 3 * 255) / 4),
             static_cast<uint8_t>((c.b + 3 * 255) / 4)};
}

// 3x5 font: five rows of three bits, top row first.
const char* FontRows(char c) {
  // Lower-case letters are shifted to upper case so both share the letter table.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* kDigits[] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                  "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                  "111101111101111", "111101111001111"};
  static const char* kLetters[] = {
      "010101111101101", "110101110101110", "011100100100011", "110101101101110", "111100110100111",
      "111100110100100", "011100101101011", "101101111101101", "111010010010111", "001001001101010",
      "101101110101101", "100100100100111", "101111111101101", "110101101101101", "010101101101010",
      "110101110100100", "010101101110011", "110101110101101", "011100010001110", "111010010010010",
      "101101101101111", "101101101101010", "101101111111101", "101101010101101", "101101010010010",
      "111001010100111"};
  // Index by offset from '0' or 'A'. Characters outside the handled set get an all-zero pattern,
  // which draws nothing but still takes a character's width in DrawText.
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  switch (c) {
    case '-': return "000000111000000";
    case '+': return "000010111010000";
    case '<': return "001010100010001";
    case '>': return "100010001010100";
    case '.': return "000000000000010";
    case ':': return "000010000010000";
    case '/': return "001001010100100";
    case '\\': return "100100010001001";
    case '=': return "000111000111000";
    case '(': return "010100100100010";
    case ')': return "010001001001010";
    case '?': return "111001010000010";
    case '_': return "000000000000111";
    case ',': return "000000000010100";
    case '[': return "110100100100110";
    case ']': return "011001001001011";
    case '#': return "101111101111101";
    default: return "000000000000000";
  }
}

// Integer line from (x0,y0) to (x1,y1), with both end points drawn. err tracks the error from the
// ideal line; dy is kept negative so one error value can decide both steps. Points off the image
// are dropped by Image::Set.
void Line(Image* im, int x0, int y0, int x1, int y1, Rgb c) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (true) {
    im->Set(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    // When both tests pass in the same pass the step is diagonal.
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// Draws a glyph into the 9x9 interior of a cell whose top left pixel is (x, y).
void DrawGlyph(Image* im, int x, int y, Glyph g, Rgb ink) {
  // Every glyph keeps to x..x+8 and y..y+8, so the grid line at offset 9 stays visible. kEmpty,
  // kBarEmpty and kBarRail ignore ink and use fixed greys, or draw nothing in kBarEmpty's case.
  switch (g) {
    case Glyph::kEmpty:
      im->Set(x + 4, y + 4, Rgb{190, 190, 190});
      break;
    case Glyph::kKnit:  // a V
      Line(im, x + 1, y + 1, x + 4, y + 7, ink);
      Line(im, x + 7, y + 1, x + 4, y + 7, ink);
      Line(im, x + 2, y + 1, x + 4, y + 5, ink);
      Line(im, x + 6, y + 1, x + 4, y + 5, ink);
      break;
    case Glyph::kTuck:  // an arch
      Line(im, x + 2, y + 7, x + 2, y + 3, ink);
      Line(im, x + 6, y + 7, x + 6, y + 3, ink);
      Line(im, x + 2, y + 3, x + 4, y + 1, ink);
      Line(im, x + 6, y + 3, x + 4, y + 1, ink);
      break;
    case Glyph::kFloat:  // yarn passing by
      Line(im, x, y + 4, x + 8, y + 4, ink);
      break;
    case Glyph::kTransferOut:  // arrow up
      Line(im, x + 4, y + 8, x + 4, y + 1, ink);
      Line(im, x + 1, y + 4, x + 4, y + 1, ink);
      Line(im, x + 7, y + 4, x + 4, y + 1, ink);
      break;
    case Glyph::kTransferIn:  // arrow down
      Line(im, x + 4, y, x + 4, y + 7, ink);
      Line(im, x + 1, y + 4, x + 4, y + 7, ink);
      Line(im, x + 7, y + 4, x + 4, y + 7, ink);
      break;
    case Glyph::kPass:
      Line(im, x + 1, y + 7, x + 7, y + 1, ink);
      break;
    case Glyph::kSplit:  // a Y
      Line(im, x + 1, y + 1, x + 4, y + 4, ink);
      Line(im, x + 7, y + 1, x + 4, y + 4, ink);
      Line(im, x + 4, y + 4, x + 4, y + 8, ink);
      break;
    case Glyph::kSelected:  // hollow square
      Line(im, x + 2, y + 2, x + 6, y + 2, ink);
      Line(im, x + 2, y + 6, x + 6, y + 6, ink);
      Line(im, x + 2, y + 2, x + 2, y + 6, ink);
      Line(im, x + 6, y + 2, x + 6, y + 6, ink);
      break;
    case Glyph::kRelease:
      Line(im, x + 2, y + 4, x + 6, y + 4, ink);
      break;
    case Glyph::kParked:  // filled triangle pointing down
      for (int k = 0; k < 5; ++k) Line(im, x + k, y + 1 + k, x + 8 - k, y + 1 + k, ink);
      break;
    case Glyph::kCollision:  // red X on a red ground
      // The collision ground and strokes are fixed colours, so this glyph looks the same whatever
      // ink the caller passes.
      im->Fill(x, y, 9, 9, Rgb{255, 200, 200});
      Line(im, x, y, x + 8, y + 8, kRed);
      Line(im, x + 8, y, x, y + 8, kRed);
      Line(im, x + 1, y, x + 8, y + 7, kRed);
      Line(im, x + 7, y, x, y + 7, kRed);
      break;
    case Glyph::kComb:  // teeth
      Line(im, x, y + 1, x + 8, y + 1, ink);
      for (int k = 0; k < 9; k += 3) Line(im, x + k + 1, y + 1, x + k + 1, y + 7, ink);
      break;
    case Glyph::kClamp:  // jaws shut on the yarn
      Line(im, x + 2, y + 1, x + 6, y + 1, ink);
      Line(im, x + 2, y + 7, x + 6, y + 7, ink);
      Line(im, x + 2, y + 1, x + 2, y + 7, ink);
      Line(im, x + 6, y + 1, x + 6, y + 3, ink);
      Line(im, x + 6, y + 5, x + 6, y + 7, ink);
      im->Fill(x + 4, y + 4, 3, 1, ink);
      break;
    case Glyph::kClampOpen:  // jaws apart
      Line(im, x + 2, y + 1, x + 5, y + 1, ink);
      Line(im, x + 2, y + 7, x + 5, y + 7, ink);
      Line(im, x + 2, y + 1, x + 2, y + 7, ink);
      break;
    case Glyph::kCutter:  // open scissors
      Line(im, x + 1, y + 1, x + 7, y + 7, ink);
      Line(im, x + 1, y + 7, x + 7, y + 1, ink);
      // Clears the crossing point to white so the two blades read as open scissors.
      im->Fill(x + 3, y + 3, 3, 3, kWhite);
      break;
    case Glyph::kEdgeMark:
      Line(im, x + 1, y, x + 1, y + 8, ink);
      break;
    case Glyph::kBarTop:
      im->Fill(x, y + 6, 9, 3, Rgb{90, 90, 90});
      break;
    case Glyph::kBarEmpty:
      break;
    case Glyph::kBarRail:
      Line(im, x, y + 4, x + 8, y + 4, Rgb{150, 150, 150});
      break;
    case Glyph::kBarBody:
      im->Fill(x, y + 1, 9, 7, ink);
      break;
    case Glyph::kBarFeed:  // feed point
      for (int k = 0; k < 4; ++k) Line(im, x + k + 1, y + 2 + k, x + 7 - k, y + 2 + k, ink);
      break;
    case Glyph::kBarFeedLine:
      Line(im, x, y + 4, x + 8, y + 4, ink);
      Line(im, x, y + 5, x + 8, y + 5, ink);
      break;
    case Glyph::kUnknown:
      im->Fill(x + 3, y + 3, 3, 3, ink);
      break;
  }
}

// Picks the colour of the attribute box at the left of a row. Any code not listed, including the
// default kColourNothing, gives white.
Rgb AttributeColour(uint8_t attribute) {
  switch (attribute) {
    case 210: return Rgb{150, 190, 255};  // in a repeat section
    case 211: return Rgb{255, 230, 120};  // bed displaced
    case 212: return Rgb{140, 220, 140};  // both
    case 213: return Rgb{255, 150, 60};   // highlighted
    default: return kWhite;
  }
}

// Lays out 16 entries, six per line, in 3 lines of 12 pixels, which matches
// PictureLayout::kLegendLines. Columns are 68 pixels apart from x=6. The widest line is the
// second: "OPEN CLAMP" starts at 6+5*68+13=359 and ends at 399, inside kMinWidth of 420.
void DrawLegend(Image* im, int top) {
  struct Entry {
    Glyph glyph;
    Rgb ground;
    const char* name;
  };
  static const Entry kEntries[] = {
      {Glyph::kKnit, kWhite, "KNIT"},          {Glyph::kTuck, kWhite, "TUCK"},
      {Glyph::kFloat, kWhite, "FLOAT"},        {Glyph::kTransferOut, kWhite, "XFER"},
      {Glyph::kTransferIn, kWhite, "RECEIVE"}, {Glyph::kSplit, kWhite, "SPLIT"},
      {Glyph::kEmpty, kWhite, "EMPTY"},        {Glyph::kParked, kWhite, "PARKED"},
      {Glyph::kCollision, kWhite, "COLLISION"}, {Glyph::kComb, kWhite, "COMB"},
      {Glyph::kClamp, kWhite, "CLAMP"},        {Glyph::kClampOpen, kWhite, "OPEN CLAMP"},
      {Glyph::kCutter, kWhite, "CUTTER"},
      {Glyph::kBarEmpty, AttributeColour(210), "REPEAT"}, {Glyph::kBarEmpty, AttributeColour(211), "RACKED"},
      {Glyph::kBarEmpty, AttributeColour(213), "MARKED"}};
  constexpr int kPerLine = 6;
  constexpr int kColumn = 68;
  int i = 0;
  for (const Entry& e : kEntries) {
    const int x = 6 + (i % kPerLine) * kColumn;
    const int y = top + (i / kPerLine) * 12;
    // The 11x11 grey square behind the 9x9 swatch gives each legend sample the same one-pixel grid
    // border as a picture cell.
    im->Fill(x - 1, y - 1, 11, 11, kGrid);
    im->Fill(x, y, 9, 9, e.ground);
    DrawGlyph(im, x, y, e.glyph, kInk);
    DrawText(im, x + 13, y + 2, e.name, kInk);
    ++i;
  }
}

}  // namespace

// The four special codes get fixed colours first. Codes 0 and 255 give black. Every other code
// gets a hue stepped by the golden ratio from 0.02. Even codes use value 0.75 and odd codes 0.9,
// so adjacent codes also differ in brightness. Example: code 2 gives hue 0.638.
Rgb PaletteColour(uint8_t code) {
  switch (code) {
    case kColourNoYarn: return Rgb{90, 90, 90};
    case kColourNothing: return Rgb{170, 170, 170};
    case kColourEmptyRail: return Rgb{235, 235, 235};
    case kColourCollision: return kRed;
    default: break;
  }
  if (code == 0 || code == 255 || code > 254) return Rgb{0, 0, 0};
  // Golden-ratio steps keep neighbouring slots apart in hue.
  const double hue = std::fmod(0.02 + (code - 1) * 0.6180339887, 1.0);
  return Hsv(hue, 0.8, code % 2 == 0 ? 0.75 : 0.9);
}

// Pixels outside the image are ignored, which is what lets callers draw without clipping. The
// size_t cast keeps y*width from overflowing int on large images.
void Image::Set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  rgb[i] = c.r, rgb[i + 1] = c.g, rgb[i + 2] = c.b;
}

// Goes through Set, so rectangles are clipped pixel by pixel. A zero or negative w or h draws
// nothing.
void Image::Fill(int x, int y, int w, int h, Rgb c) {
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) Set(xx, yy, c);
  }
}

// Each character takes 4 pixels: 3 columns of font and one gap. The returned x is therefore x + 4
// * text.size(), and it is unchanged for empty text.
int DrawText(Image* image, int x, int y, const std::string& text, Rgb colour) {
  for (char c : text) {
    const char* rows = FontRows(c);
    for (int r = 0; r < 5; ++r) {
      for (int k = 0; k < 3; ++k) {
        if (rows[r * 3 + k] == '1') image->Set(x + k, y + r, colour);
      }
    }
    x += 4;
  }
  return x;
}

// Fills the image white, then paints the whole grid area grey. Each cell's 9x9 interior is then
// painted over, which leaves one-pixel grey lines between cells. Rows with fewer symbols than
// needles leave their remaining cells grey. The legend is drawn last, below the grid.
Image RenderPicture(const SimPicture& p) {
  using L = PictureLayout;
  const int rows = static_cast<int>(p.rows.size());
  Image im;
  im.width = L::Width(p.needles);
  im.height = L::Height(rows);
  im.rgb.assign(static_cast<size_t>(im.width) * im.height * 3, 255);
  // The +1 in width and height adds the closing grid line on the right and at the top.
  im.Fill(L::kLeft - 1, L::kTop - 1, p.needles * L::kCell + 1, rows * L::kCell + 1, kGrid);

  for (int r = 1; r <= rows; ++r) {
    const SimRow& row = p.rows[r - 1];
    const int top = L::RowTop(rows, r);
    // Attribute box and label at the left.
    im.Fill(L::kLeft - 11, top, 9, 9, AttributeColour(row.attribute));
    // Off a jacquard view, labels go only on odd rows and bar rows. Every label is cut to 7
    // characters and right-aligned so it ends 13 pixels left of the grid. A 7-character label
    // starts at 44-13-28=3.
    if (!row.label.empty() && (p.jacquard || r % 2 == 1 || row.bar_row)) {
      const std::string label = row.label.substr(0, 7);
      DrawText(&im, L::kLeft - 13 - 4 * static_cast<int>(label.size()), top + 2, label, kInk);
    }
    if (!row.direction.empty() || row.front_racking != 0 || row.back_racking != 0) {
      int x = DrawText(&im, L::ColumnLeft(p.needles) + 3, top + 2, row.direction, kInk);
      if (row.front_racking != 0 || row.back_racking != 0) {
        // Front racking wins when both are set. The sign comes from to_string for negatives and
        // from the added "+" for positives. For example back_racking -2 shows as "B-2" and
        // front_racking 1 as "F+1".
        const int racking = row.front_racking != 0 ? row.front_racking : row.back_racking;
        const std::string text = std::string(row.front_racking != 0 ? "F" : "B") + (racking > 0 ? "+" : "") +
                                 std::to_string(racking);
        DrawText(&im, x + 3, top + 2, text, kInk);
      }
    }
    const size_t n = std::min<size_t>(p.needles, row.symbols.size());
    for (size_t c = 0; c < n; ++c) {
      const int x = L::ColumnLeft(static_cast<int>(c));
      // A missing colour entry counts as kColourNothing, so the cell is drawn with plain ink and a
      // white ground.
      const uint8_t colour = c < row.colours.size() ? row.colours[c] : kColourNothing;
      // The four special codes are excluded, as are 0 and 255. Any other code counts as a yarn and
      // colours the cell.
      const bool yarn = colour >= 1 && colour <= 254 && colour != kColourNoYarn && colour != kColourNothing &&
                        colour != kColourEmptyRail && colour != kColourCollision;
      if (p.jacquard) {
        // Jacquard cells are solid swatches with no glyph. Code 0 and kColourNothing show white.
        im.Fill(x, top, 9, 9, colour == kColourNothing || colour == 0 ? kWhite : PaletteColour(colour));
        continue;
      }
      const Glyph g = GlyphOf(row.symbols[c], row.bar_row);
      Rgb ground = kWhite;
      if (row.bar_row && colour == kColourEmptyRail) ground = PaletteColour(kColourEmptyRail);
      // Parked carriers keep a white ground so that only their triangle carries the yarn colour.
      if (!row.bar_row && yarn && g != Glyph::kParked) ground = Tint(PaletteColour(colour));
      im.Fill(x, top, 9, 9, ground);
      const Rgb ink = yarn ? PaletteColour(colour) : (colour == kColourCollision ? kRed : kInk);
      DrawGlyph(&im, x, top, g, ink);
      if (row.bar_row && c < row.loops.size() && row.loops[c] == 254) {
        im.Set(x + 4, top + 8, kInk);  // the carrier's last path
      }
      // A carrier letter is drawn over a white box on a parked cell. On a carrier body it appears
      // at the left end of each run of '8' cells and at column 0 and the last column. A letter of
      // 0 or space is skipped because of the > ' ' test.
      if (c < row.letters.size() && row.letters[c] > ' ' &&
          (g == Glyph::kParked || (g == Glyph::kBarBody && (c == 0 || c >= row.symbols.size() - 1 ||
                                                            row.symbols[c - 1] != '8')))) {
        im.Fill(x + 3, top + 1, 5, 7, kWhite);
        DrawText(&im, x + 4, top + 2, std::string(1, row.letters[c]), kInk);
      }
      // Connector strokes are drawn after the glyph and letter, so they lie on top. Any value
      // other than 'I', '/' or '\' draws nothing.
      if (c < row.connectors.size() && row.connectors[c] != 0) {
        const char k = row.connectors[c];
        if (k == 'I') Line(&im, x + 4, top, x + 4, top + 8, kInk);
        if (k == '/') Line(&im, x, top + 8, x + 8, top, kInk);
        if (k == '\\') Line(&im, x, top, x + 8, top + 8, kInk);
      }
    }
  }
  // Starts the legend 8 pixels below the grid's bottom edge. Its three 12-pixel lines fill the
  // rest of PictureLayout::kBottom.
  DrawLegend(&im, L::kTop + rows * L::kCell + 8);
  return im;
}

// Rows off a jacquard view are called front on odd display rows and back on even ones, unless they
// are bar rows. Codes are printed in decimal, so a bar symbol '7' appears as 55.
std::string ListRows(const SimPicture& p) {
  std::string out;
  const std::string kind = p.jacquard ? "jacquard " : "row ";
  // Appends one line of the form "<kind> <row> <what>", each value preceded by a space. An empty
  // vector still gives the line with no values.
  auto codes = [&](const char* what, int r, const std::vector<uint8_t>& values) {
    out += kind + std::to_string(r) + " " + what;
    for (uint8_t v : values) out += " " + std::to_string(v);
    out += "\n";
  };
  for (size_t i = 0; i < p.rows.size(); ++i) {
    const SimRow& row = p.rows[i];
    const int r = static_cast<int>(i) + 1;
    out += kind + std::to_string(r) + ":";
    if (p.jacquard) {
      out += " label \"" + row.label + "\"\n";
      codes("colours", r, row.colours);
      continue;
    }
    out += row.bar_row ? " bar" : (r % 2 == 1 ? " front" : " back");
    out += " attribute " + std::to_string(row.attribute) + " flag " + std::to_string(row.flag);
    if (!row.label.empty()) out += " label \"" + row.label + "\"";
    if (!row.direction.empty()) out += " direction " + row.direction;
    out += " racking " + std::to_string(row.front_racking) + " " + std::to_string(row.back_racking) + "\n";
    codes("symbols", r, row.symbols);
    codes("colours", r, row.colours);
  }
  return out;
}

// Empty images are refused before encoding. The PNG is built in memory with three channels and a
// stride of width*3. The file is then written by WriteFileReplacing, whose result is returned.
bool WritePng(const std::string& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::string bytes;
  // The stb encoder may call this several times; each call appends its chunk to the string passed
  // as context.
  auto sink = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  if (stbi_write_png_to_func(sink, &bytes, image.width, image.height, 3, image.rgb.data(), image.width * 3) == 0) {
    return false;
  }
  return WriteFileReplacing(path, bytes);
}

}  // namespace host
