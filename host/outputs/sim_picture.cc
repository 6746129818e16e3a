#include "outputs/sim_picture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace host {

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrid{225, 225, 225};
constexpr Rgb kInk{40, 40, 40};
constexpr Rgb kGrey{150, 150, 150};
constexpr Rgb kRed{220, 20, 20};

Rgb Hsv(double h, double s, double v) {
  const double c = v * s;
  const double hp = h * 6.0;
  const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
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

Rgb Tint(Rgb c) {
  return Rgb{static_cast<uint8_t>((c.r + 3 * 255) / 4), static_cast<uint8_t>((c.g + 3 * 255) / 4),
             static_cast<uint8_t>((c.b + 3 * 255) / 4)};
}

// The tint of a colour code, looked up: compact pictures ask for it in every cell of a float.
Rgb TintOf(uint8_t code) {
  static const auto table = [] {
    std::array<Rgb, 256> t;
    for (int c = 0; c < 256; ++c) t[c] = Tint(PaletteColour(static_cast<uint8_t>(c)));
    return t;
  }();
  return table[code];
}

// 3x5 font: five rows of three bits, top row first.
const char* FontRows(char c) {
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

void Line(Image* im, int x0, int y0, int x1, int y1, Rgb c) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (true) {
    im->Set(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// Glyphs are drawn into the 9x9 interior of a cell whose top left pixel is (x, y).

// Stitches and loop moves: what a needle does with yarn and loops.
void DrawStitchGlyph(Image* im, int x, int y, Glyph g, Rgb ink) {
  switch (g) {
    case Glyph::kEmpty:
      im->Set(x + 4, y + 4, Rgb{190, 190, 190});
      break;
    case Glyph::kKnit:  // a solid V: the loop pulled through
      for (int k = 0; k < 3; ++k) {
        Line(im, x + k, y + 1, x + 4, y + 7, ink);
        Line(im, x + 8 - k, y + 1, x + 4, y + 7, ink);
      }
      break;
    case Glyph::kTuck:  // an open arch on a bar: the yarn caught, not pulled through
      Line(im, x + 1, y + 7, x + 7, y + 7, ink);
      Line(im, x + 2, y + 6, x + 2, y + 3, ink);
      Line(im, x + 6, y + 6, x + 6, y + 3, ink);
      Line(im, x + 2, y + 3, x + 4, y + 1, ink);
      Line(im, x + 6, y + 3, x + 4, y + 1, ink);
      break;
    case Glyph::kYarnPasses:  // a dotted line low in the cell: yarn on its way, no stitch
      for (int k = 0; k < 9; k += 2) im->Set(x + k, y + 7, ink);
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
    default:
      break;
  }
}

// Carriers, collisions and the machine's tools.
void DrawToolGlyph(Image* im, int x, int y, Glyph g, Rgb ink) {
  switch (g) {
    case Glyph::kParked:  // filled triangle pointing down
      for (int k = 0; k < 5; ++k) Line(im, x + k, y + 1 + k, x + 8 - k, y + 1 + k, ink);
      break;
    case Glyph::kCollision:  // red X on a red ground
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
      im->Fill(x + 3, y + 3, 3, 3, kWhite);
      break;
    case Glyph::kEdgeMark:
      Line(im, x + 1, y, x + 1, y + 8, ink);
      break;
    case Glyph::kUnknown:
      im->Fill(x + 3, y + 3, 3, 3, ink);
      break;
    default:
      break;
  }
}

// The carrier-bar zone: rails, carriers and their feed points.
void DrawBarGlyph(Image* im, int x, int y, Glyph g, Rgb ink) {
  switch (g) {
    case Glyph::kBarTop:
      im->Fill(x, y + 6, 9, 3, Rgb{90, 90, 90});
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
    default:
      break;
  }
}

void DrawGlyph(Image* im, int x, int y, Glyph g, Rgb ink) {
  DrawStitchGlyph(im, x, y, g, ink);
  DrawToolGlyph(im, x, y, g, ink);
  DrawBarGlyph(im, x, y, g, ink);
}

Rgb AttributeColour(uint8_t attribute) {
  switch (attribute) {
    case 210: return Rgb{150, 190, 255};  // in a repeat section
    case 211: return Rgb{255, 230, 120};  // bed displaced
    case 212: return Rgb{140, 220, 140};  // both
    case 213: return Rgb{255, 150, 60};   // highlighted
    default: return kWhite;
  }
}

// The held loop of an empty needle: a small ring in the loop's yarn.
void DrawHoldMark(Image* im, int x, int y, Rgb ink) {
  im->Fill(x + 3, y + 3, 3, 1, ink);
  im->Fill(x + 3, y + 5, 3, 1, ink);
  im->Set(x + 3, y + 4, ink);
  im->Set(x + 5, y + 4, ink);
}

// One entry of the legend: a glyph on its ground, or a text sample, and what it means.
struct LegendEntry {
  enum Kind { kGlyph, kBox, kText, kHold, kLetter } kind;
  Glyph glyph;
  Rgb ground;
  const char* sample;  // kText: the text as the picture shows it
  const char* name;
};

// Every mark a full picture can show. A yarn's marks are drawn in yarn 1 on its tint.
const std::vector<LegendEntry>& LegendEntries() {
  static const std::vector<LegendEntry> entries = [] {
    const Rgb yarn = Tint(PaletteColour(1));
    std::vector<LegendEntry> e = {
        {LegendEntry::kGlyph, Glyph::kKnit, yarn, "", "KNIT"},
        {LegendEntry::kGlyph, Glyph::kTuck, yarn, "", "TUCK"},
        {LegendEntry::kGlyph, Glyph::kYarnPasses, kWhite, "", "YARN PASSES"},
        {LegendEntry::kBox, Glyph::kEmpty, yarn, "", "FLOAT (FRONT)"},
        {LegendEntry::kGlyph, Glyph::kEmpty, kWhite, "", "EMPTY NEEDLE"},
        {LegendEntry::kHold, Glyph::kEmpty, kWhite, "", "HOLDS ITS LOOP"},
        {LegendEntry::kGlyph, Glyph::kSelected, kWhite, "", "NO YARN"},
        {LegendEntry::kGlyph, Glyph::kTransferOut, kWhite, "", "XFER"},
        {LegendEntry::kGlyph, Glyph::kTransferIn, kWhite, "", "RECEIVE"},
        {LegendEntry::kGlyph, Glyph::kPass, kWhite, "", "OTHER BED"},
        {LegendEntry::kGlyph, Glyph::kSplit, kWhite, "", "SPLIT"},
        {LegendEntry::kGlyph, Glyph::kEdgeMark, kWhite, "", "STROKE END"},
        {LegendEntry::kGlyph, Glyph::kParked, kWhite, "", "PARKED"},
        {LegendEntry::kLetter, Glyph::kEmpty, kWhite, "1", "CARRIER IN SLOT 1"},
        {LegendEntry::kGlyph, Glyph::kCollision, kWhite, "", "COLLISION"},
        {LegendEntry::kGlyph, Glyph::kComb, kWhite, "", "COMB"},
        {LegendEntry::kGlyph, Glyph::kClamp, kWhite, "", "CLAMP"},
        {LegendEntry::kGlyph, Glyph::kClampOpen, kWhite, "", "OPEN CLAMP"},
        {LegendEntry::kGlyph, Glyph::kCutter, kWhite, "", "CUTTER"},
        {LegendEntry::kGlyph, Glyph::kUnknown, kWhite, "", "OTHER"},
        {LegendEntry::kGlyph, Glyph::kBarTop, kWhite, "", "BAR ZONE"},
        {LegendEntry::kGlyph, Glyph::kBarRail, kWhite, "", "RAIL"},
        {LegendEntry::kGlyph, Glyph::kBarEmpty, PaletteColour(kColourEmptyRail), "", "FREE RAIL"},
        {LegendEntry::kGlyph, Glyph::kBarBody, kWhite, "", "CARRIER BODY"},
        {LegendEntry::kGlyph, Glyph::kBarFeed, kWhite, "", "FEED POINT"},
        {LegendEntry::kGlyph, Glyph::kBarFeedLine, kWhite, "", "FEED LINE"},
        {LegendEntry::kBox, Glyph::kEmpty, AttributeColour(210), "", "REPEAT"},
        {LegendEntry::kBox, Glyph::kEmpty, AttributeColour(211), "", "RACKED"},
        {LegendEntry::kBox, Glyph::kEmpty, AttributeColour(212), "", "REPEAT+RACKED"},
        {LegendEntry::kBox, Glyph::kEmpty, AttributeColour(213), "", "MARKED"},
        {LegendEntry::kText, Glyph::kEmpty, kWhite, "F B", "FRONT, BACK LINE"},
        {LegendEntry::kText, Glyph::kEmpty, kWhite, "<< >>", "CARRIAGE"},
        {LegendEntry::kText, Glyph::kEmpty, kWhite, "F+2", "FRONT BED RACKED"},
        {LegendEntry::kText, Glyph::kEmpty, kWhite, "B-1", "BACK BED RACKED"},
    };
    return e;
  }();
  return entries;
}

constexpr int kLegendColumn = 68;
constexpr int kLegendLeft = 6;

// The pixel width of an entry: its sample, a gap and its name, in whole legend columns.
int LegendSpan(const LegendEntry& e) {
  const int sample = e.kind == LegendEntry::kText ? 4 * static_cast<int>(std::strlen(e.sample)) : 9;
  const int w = sample + 4 + 4 * static_cast<int>(std::strlen(e.name)) + 6;
  return (w + kLegendColumn - 1) / kLegendColumn;
}

// Places the entries in lines across `width`; calls place(entry, x, line) for each and
// returns the number of lines.
template <typename Place>
int LayOutLegend(int width, Place place) {
  const int columns = std::max(1, (width - kLegendLeft) / kLegendColumn);
  int line = 0, column = 0;
  for (const LegendEntry& e : LegendEntries()) {
    const int span = std::min(LegendSpan(e), columns);
    if (column + span > columns) ++line, column = 0;
    place(e, kLegendLeft + column * kLegendColumn, line);
    column += span;
  }
  return line + 1;
}

// A carrier's name in a cell whose top left pixel is (x, y), on white: one or two characters,
// '#' for a longer name.
void DrawCarrierName(Image* im, int x, int y, const std::string& name) {
  const std::string shown = name.size() <= 2 ? name : std::string("#");
  if (shown.size() == 1) {
    im->Fill(x + 3, y + 1, 5, 7, kWhite);
    DrawText(im, x + 4, y + 2, shown, kInk);
  } else {
    im->Fill(x, y + 1, 9, 7, kWhite);
    DrawText(im, x + 1, y + 2, shown, kInk);
  }
}

void DrawLegendSample(Image* im, const LegendEntry& e, int x, int y, const std::string& carrier) {
  const Rgb yarn = PaletteColour(1);
  if (e.kind == LegendEntry::kText) {
    DrawText(im, x, y + 2, e.sample, kInk);
    return;
  }
  im->Fill(x - 1, y - 1, 11, 11, kGrid);
  im->Fill(x, y, 9, 9, e.ground);
  if (e.kind == LegendEntry::kGlyph) DrawGlyph(im, x, y, e.glyph, e.ground == kWhite && e.glyph != Glyph::kYarnPasses ? kInk : yarn);
  if (e.kind == LegendEntry::kHold) DrawHoldMark(im, x, y, yarn);
  if (e.kind == LegendEntry::kLetter) {
    DrawGlyph(im, x, y, Glyph::kParked, yarn);
    DrawCarrierName(im, x, y, carrier);
  }
}

// The carrier entry shows the first carrier as the picture names it: by its knitout name,
// else by its slot.
void DrawLegend(const PictureFrame& f, Image* im, int top) {
  const bool named = !f.carrier_names.empty();
  const std::string carrier = named ? f.carrier_names[0] : std::string("1");
  LayOutLegend(im->width, [&](const LegendEntry& e, int x, int line) {
    const int y = top + line * PictureLayout::kLegendLine;
    DrawLegendSample(im, e, x, y, carrier);
    const int sample = e.kind == LegendEntry::kText ? 4 * static_cast<int>(std::strlen(e.sample)) : 9;
    const std::string name = e.kind == LegendEntry::kLetter && named ? "CARRIER " + carrier.substr(0, 8) : e.name;
    DrawText(im, x + sample + 4, y + 2, name, kInk);
  });
}

}  // namespace

std::vector<Glyph> LegendGlyphs() {
  std::vector<Glyph> glyphs;
  for (const LegendEntry& e : LegendEntries()) {
    if (e.kind == LegendEntry::kGlyph) glyphs.push_back(e.glyph);
    if (e.kind == LegendEntry::kLetter) glyphs.push_back(Glyph::kParked);
  }
  return glyphs;
}

std::vector<std::string> LegendNames() {
  std::vector<std::string> names;
  for (const LegendEntry& e : LegendEntries()) names.push_back(e.name);
  return names;
}

int PictureLayout::LegendLines(int width) {
  return LayOutLegend(width, [](const LegendEntry&, int, int) {});
}

namespace {

Rgb ComputePaletteColour(uint8_t code) {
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

}  // namespace

std::string CarrierCellName(const std::vector<std::string>& names, int slot) {
  if (slot >= 1 && static_cast<size_t>(slot) <= names.size() && !names[slot - 1].empty()) return names[slot - 1];
  return std::to_string(slot);
}

Rgb PaletteColour(uint8_t code) {
  // Computed once: floating point is slow where the host runs emulated.
  static const auto table = [] {
    std::array<Rgb, 256> t;
    for (int c = 0; c < 256; ++c) t[c] = ComputePaletteColour(static_cast<uint8_t>(c));
    return t;
  }();
  return table[code];
}

void Image::Set(int x, int y, Rgb c) {
  const int row = y - top;
  if (x < 0 || row < 0 || x >= width || row >= height) return;
  const size_t i = (static_cast<size_t>(row) * width + x) * 3;
  rgb[i] = c.r, rgb[i + 1] = c.g, rgb[i + 2] = c.b;
}

void Image::Fill(int x, int y, int w, int h, Rgb c) {
  const int x0 = std::max(x, 0);
  const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + w, width));
  const int y0 = std::max(y - top, 0);
  const int y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) - top + h, height));
  for (int row = y0; row < y1; ++row) {
    uint8_t* p = rgb.data() + (static_cast<size_t>(row) * width + x0) * 3;
    for (int k = x0; k < x1; ++k, p += 3) p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
}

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

bool FrameAt(int needles, int first_row, int last_row, int cell, const PictureLimits& limits,
             PictureFrame* frame) {
  using L = PictureLayout;
  if (needles < 0 || cell < 1 || cell > L::kCell) return false;
  PictureFrame f;
  f.needles = needles;
  f.cell = cell;
  f.first_row = first_row;
  f.last_row = last_row;
  f.top = L::kTop;
  if (cell == L::kCell) {
    f.left = L::kLeft, f.right = L::kRight;
  } else {
    f.left = 12, f.right = 4;
  }
  const int64_t rows = last_row >= first_row ? static_cast<int64_t>(last_row) - first_row + 1 : 0;
  const int64_t width = std::max<int64_t>(L::kMinWidth, f.left + static_cast<int64_t>(needles) * cell + f.right);
  if (width > limits.max_side) return false;
  // Below the cells: the needle numbers, then the legend, or the caption and attribute key.
  f.bottom = cell == L::kCell ? L::Bottom(static_cast<int>(width)) : L::kNumbers + 8 + 2 * 12;
  const int64_t height = f.top + rows * cell + f.bottom;
  // Divided, not multiplied: without limits (tests) the product could pass 64 bits.
  if (width > limits.max_side || height > limits.max_side || width > limits.max_pixels / height) return false;
  f.width = static_cast<int>(width);
  f.height = static_cast<int>(height);
  *frame = f;
  return true;
}

bool PlanPicture(int needles, int first_row, int last_row, const PictureLimits& limits, PictureFrame* frame) {
  PictureLimits glyphs = limits;
  glyphs.max_pixels = std::min(limits.max_pixels, limits.max_glyph_pixels);
  if (FrameAt(needles, first_row, last_row, PictureLayout::kCell, glyphs, frame)) return true;
  for (int cell : {4, 2, 1}) {
    if (FrameAt(needles, first_row, last_row, cell, limits, frame)) return true;
  }
  // Single pixels and still too many rows: the lowest rows that fit, whole knitting rows.
  PictureFrame empty;
  if (!FrameAt(needles, first_row, first_row - 1, 1, limits, &empty)) return false;
  const int64_t by_side = limits.max_side - empty.height;
  const int64_t by_pixels = limits.max_pixels / empty.width - empty.height;
  int64_t rows = std::min(by_side, by_pixels);
  if (rows < 1) return false;
  if (rows > 1 && first_row % 2 == 1 && rows % 2 == 1) --rows;
  return FrameAt(needles, first_row, static_cast<int>(first_row + rows - 1), 1, limits, frame);
}

namespace {

// The 9x9 cell interiors of the full size, drawn once per look and copied after.
class TileCache {
 public:
  static constexpr int kSize = 9;
  static constexpr size_t kBytes = kSize * kSize * 3;
  // A glyph on its ground, or (solid) only the ground.
  const uint8_t* Get(Glyph glyph, bool solid, Rgb ground, Rgb ink) {
    const uint64_t key = (solid ? uint64_t{1} << 62 : 0) | static_cast<uint64_t>(glyph) << 48 |
                         static_cast<uint64_t>(ground.r) << 40 | static_cast<uint64_t>(ground.g) << 32 |
                         static_cast<uint64_t>(ground.b) << 24 | static_cast<uint64_t>(ink.r) << 16 |
                         static_cast<uint64_t>(ink.g) << 8 | ink.b;
    if (last_ != nullptr && key == last_key_) return last_;
    auto [it, added] = tiles_.try_emplace(key);
    if (added) {
      Image tile;
      tile.width = tile.height = kSize;
      tile.rgb.assign(kBytes, 0);
      tile.Fill(0, 0, kSize, kSize, ground);
      if (!solid) DrawGlyph(&tile, 0, 0, glyph, ink);
      std::memcpy(it->second.data(), tile.rgb.data(), kBytes);
    }
    last_key_ = key;
    last_ = it->second.data();
    return last_;
  }

 private:
  std::unordered_map<uint64_t, std::array<uint8_t, kBytes>> tiles_;
  uint64_t last_key_ = 0;
  const uint8_t* last_ = nullptr;
};

void Blit(Image* im, int x, int y, const uint8_t* tile) {
  constexpr int n = TileCache::kSize;
  for (int ty = 0; ty < n; ++ty) {
    const int row = y + ty - im->top;
    if (row < 0 || row >= im->height) continue;
    if (x >= 0 && x + n <= im->width) {
      std::memcpy(im->rgb.data() + (static_cast<size_t>(row) * im->width + x) * 3, tile + ty * n * 3, n * 3);
    } else {
      for (int tx = 0; tx < n; ++tx) {
        const uint8_t* p = tile + (ty * n + tx) * 3;
        im->Set(x + tx, y + ty, Rgb{p[0], p[1], p[2]});
      }
    }
  }
}

bool IsYarn(uint8_t colour) {
  return colour >= 1 && colour <= 254 && colour != kColourNoYarn && colour != kColourNothing &&
         colour != kColourEmptyRail && colour != kColourCollision;
}

Rgb JacquardColour(uint8_t colour) { return colour == kColourNothing || colour == 0 ? kWhite : PaletteColour(colour); }

// The margins of a row: label, front/back letter and attribute box at the left, direction
// and racking at the right.
void DrawRowMargins(const PictureFrame& f, bool jacquard, int r, const SimRow& row, Image* im) {
  const int top = f.RowTop(r);
  im->Fill(f.left - 11, top, 9, 9, AttributeColour(row.attribute));
  if (!jacquard && !row.bar_row) DrawText(im, f.left - 17, top + 2, r % 2 == 1 ? "F" : "B", kGrey);
  if (!row.label.empty() && (jacquard || r % 2 == 1 || row.bar_row)) {
    const std::string label = row.label.substr(0, 8);
    DrawText(im, f.left - 20 - 4 * static_cast<int>(label.size()), top + 2, label, kInk);
  }
  if (!row.direction.empty() || row.front_racking != 0 || row.back_racking != 0) {
    int x = DrawText(im, f.ColumnLeft(f.needles) + 3, top + 2, row.direction, kInk);
    if (row.front_racking != 0 || row.back_racking != 0) {
      const int racking = row.front_racking != 0 ? row.front_racking : row.back_racking;
      const std::string text = std::string(row.front_racking != 0 ? "F" : "B") + (racking > 0 ? "+" : "") +
                               std::to_string(racking);
      DrawText(im, x + 3, top + 2, text, kInk);
    }
  }
}

// What is drawn over a cell's tile: the carrier's name, the connecting line of a parked
// carrier, the last path of a bar carrier, the loop an empty needle holds. A bar carrier's
// name stands at its left end, or at the picture's left edge when the end is not shown.
void DrawCellMarks(const PictureFrame& f, const SimRow& row, size_t c, Glyph g, int x, int top, Image* im) {
  if (row.bar_row && c < row.loops.size() && row.loops[c] == 254) {
    im->Set(x + 4, top + 8, kInk);  // the carrier's last path
  }
  if (!row.bar_row && g == Glyph::kEmpty && c < row.loops.size() && row.loops[c] != 255) {
    DrawHoldMark(im, x, top, IsYarn(row.loops[c]) ? PaletteColour(row.loops[c]) : kInk);
  }
  const bool first_shown = static_cast<int>(c) == f.first_column;
  if (c < row.letters.size() && row.letters[c] > ' ' && c < row.colours.size() &&
      (g == Glyph::kParked ||
       (g == Glyph::kBarBody && (c == 0 || first_shown || c >= row.symbols.size() - 1 || row.symbols[c - 1] != '8')))) {
    DrawCarrierName(im, x, top, CarrierCellName(f.carrier_names, row.colours[c]));
  }
  if (c < row.connectors.size() && row.connectors[c] != 0) {
    const char k = row.connectors[c];
    if (k == 'I') Line(im, x + 4, top, x + 4, top + 8, kInk);
    if (k == '/') Line(im, x, top + 8, x + 8, top, kInk);
    if (k == '\\') Line(im, x, top, x + 8, top + 8, kInk);
  }
}

void DrawFullRow(const PictureFrame& f, bool jacquard, int r, const SimRow& row, Image* im, TileCache* tiles) {
  DrawRowMargins(f, jacquard, r, row, im);
  const int top = f.RowTop(r);
  const size_t first = static_cast<size_t>(f.first_column);
  const size_t n = std::min<size_t>(first + f.needles, row.symbols.size());
  for (size_t c = first; c < n; ++c) {
    const int x = f.ColumnLeft(static_cast<int>(c - first));
    const uint8_t colour = c < row.colours.size() ? row.colours[c] : kColourNothing;
    const bool yarn = IsYarn(colour);
    if (jacquard) {
      Blit(im, x, top, tiles->Get(Glyph::kEmpty, true, JacquardColour(colour), kWhite));
      continue;
    }
    const Glyph g = GlyphOf(row.symbols[c], row.bar_row);
    Rgb ground = kWhite;
    if (row.bar_row && colour == kColourEmptyRail) ground = PaletteColour(kColourEmptyRail);
    // Stitches and front floats sit on their yarn's tint; a yarn passing an empty back needle
    // stays on white, or plain jersey would show a back bed full of floats.
    if (!row.bar_row && yarn && g != Glyph::kParked && g != Glyph::kYarnPasses) ground = TintOf(colour);
    const Rgb ink = yarn ? PaletteColour(colour) : (colour == kColourCollision ? kRed : kInk);
    Blit(im, x, top, tiles->Get(g, false, ground, ink));
    DrawCellMarks(f, row, c, g, x, top, im);
  }
}

// The one colour that stands for a cell when glyphs do not fit: the yarn of a stitch, the
// ground of an empty needle, red for a collision.
Rgb CompactColour(uint8_t symbol, uint8_t colour, bool bar_row, bool jacquard) {
  if (jacquard) return JacquardColour(colour);
  const bool yarn = IsYarn(colour);
  const Glyph g = GlyphOf(symbol, bar_row);
  switch (g) {
    case Glyph::kEmpty:
    case Glyph::kBarEmpty:
      if (bar_row && colour == kColourEmptyRail) return PaletteColour(kColourEmptyRail);
      return !bar_row && yarn ? TintOf(colour) : kWhite;
    case Glyph::kBarRail: return Rgb{150, 150, 150};
    case Glyph::kBarTop: return Rgb{90, 90, 90};
    case Glyph::kCollision: return kRed;
    case Glyph::kYarnPasses: return yarn ? TintOf(colour) : kWhite;
    default: return yarn ? PaletteColour(colour) : (colour == kColourCollision ? kRed : kInk);
  }
}

void DrawCompactRow(const PictureFrame& f, bool jacquard, int r, const SimRow& row, Image* im) {
  const int top = f.RowTop(r);
  const int inner = f.cell - f.Gap();
  im->Fill(2, top, 8, inner, AttributeColour(row.attribute));
  const size_t first_column = static_cast<size_t>(f.first_column);
  const size_t n = std::min<size_t>(first_column + f.needles, row.symbols.size());
  const int first = top - im->top;
  uint8_t* line = im->rgb.data() + static_cast<size_t>(first) * im->width * 3;
  uint16_t last = 0xFFFF;  // symbol and colour of the cell before: most cells repeat it
  Rgb colour;
  for (size_t c = first_column; c < n; ++c) {
    const uint8_t code = c < row.colours.size() ? row.colours[c] : kColourNothing;
    const uint16_t key = static_cast<uint16_t>(row.symbols[c] << 8 | code);
    if (key != last) {
      colour = CompactColour(row.symbols[c], code, row.bar_row, jacquard);
      last = key;
    }
    uint8_t* p = line + static_cast<size_t>(f.ColumnLeft(static_cast<int>(c - first_column))) * 3;
    for (int k = 0; k < inner; ++k, p += 3) p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
  }
  for (int k = 1; k < inner; ++k) {
    std::memcpy(line + static_cast<size_t>(k) * im->width * 3, line, static_cast<size_t>(im->width) * 3);
  }
}

void DrawCompactFoot(Image* im, int top, const std::string& caption) {
  DrawText(im, 6, top + 8, caption, kInk);
  static const struct {
    uint8_t attribute;
    const char* name;
  } kKey[] = {{210, "REPEAT"}, {211, "RACKED"}, {212, "REPEAT+RACKED"}, {213, "MARKED"}};
  int x = 6;
  for (const auto& k : kKey) {
    const int y = top + 20;
    im->Fill(x - 1, y - 1, 11, 11, kGrid);
    im->Fill(x, y, 9, 9, AttributeColour(k.attribute));
    x = DrawText(im, x + 13, y + 2, k.name, kInk) + 12;
  }
}

// Needle numbers under the cells, as the program numbers needles (column - left margin, and
// for knitout plus its offset): every 10 needles, or every 20, 50, 100, ... where 10 needles
// are too narrow for a number.
void DrawNeedleNumbers(const PictureFrame& f, int top, Image* im) {
  const int reach = f.first_column + f.needles + std::abs(f.left_margin) + std::abs(f.needle_offset);
  const int widest = 4 * static_cast<int>(std::to_string(-reach).size()) + 4;
  int step = 10;
  for (int s : {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000}) {
    step = s;
    if (static_cast<int64_t>(s) * f.cell >= widest) break;
  }
  for (int k = 0; k < f.needles; ++k) {
    const int needle = f.first_column + k - f.left_margin + f.needle_offset;
    if (needle % step != 0) continue;
    const int x = f.ColumnLeft(k) + (f.cell - f.Gap()) / 2;
    im->Fill(x, top + 1, 1, 3, kInk);
    const std::string text = std::to_string(needle);
    DrawText(im, x + 1 - 2 * static_cast<int>(text.size()), top + 6, text, kInk);
  }
}

}  // namespace

namespace {

// A pixel row across the picture: white, with the grid behind the cells.
std::vector<uint8_t> AcrossLine(const PictureFrame& f) {
  Image line;
  line.width = f.width;
  line.height = 1;
  line.rgb.assign(static_cast<size_t>(f.width) * 3, 255);
  line.Fill(f.left - f.Gap(), 0, f.needles * f.cell + f.Gap(), 1, kGrid);
  return line.rgb;
}

// The band of pixel rows in which the picture is drawn piece by piece.
class Band {
 public:
  Band(const PictureFrame& f, PixelRows* out) : out_(out), stride_(static_cast<size_t>(f.width) * 3) {
    image.width = f.width;
    image.height = std::max({f.cell, f.top, f.bottom});
    image.rgb.resize(stride_ * image.height);
  }
  void Clear(int first, int rows, const std::vector<uint8_t>& line) {
    for (int y = first; y < first + rows; ++y) std::memcpy(image.rgb.data() + stride_ * y, line.data(), stride_);
  }
  bool Emit(int rows) {
    for (int y = 0; y < rows; ++y) {
      if (!out_->AddRow(image.rgb.data() + stride_ * y)) return false;
    }
    return true;
  }
  Image image;

 private:
  PixelRows* out_;
  size_t stride_;
};

}  // namespace

// What the drawing of one picture holds between its rows: the band of pixel rows it fills.
struct PictureDrawer::State {
  State(const PictureFrame& f, PixelRows* out) : band(f, out), across(AcrossLine(f)) {}
  Band band;
  std::vector<uint8_t> across;
  TileCache tiles;
};

PictureDrawer::PictureDrawer(const PictureFrame& frame, bool jacquard, PixelRows* out)
    : frame_(frame), jacquard_(jacquard), state_(std::make_unique<State>(frame_, out)) {}

PictureDrawer::~PictureDrawer() = default;

bool PictureDrawer::Head() {
  const PictureFrame& f = frame_;
  const std::vector<uint8_t> white(static_cast<size_t>(f.width) * 3, 255);
  Band& band = state_->band;
  Image& im = band.image;
  // Head: the title; its last row is the grid's top line when cells have grid lines.
  im.top = 0;
  band.Clear(0, f.top, white);
  DrawText(&im, 6, 6, f.title, kInk);
  if (f.Gap() > 0 && f.top > 0) band.Clear(f.top - 1, 1, state_->across);
  return band.Emit(f.top);
}

bool PictureDrawer::Row(int r, const SimRow& row) {
  const PictureFrame& f = frame_;
  Band& band = state_->band;
  Image& im = band.image;
  im.top = f.RowTop(r);
  if (f.Compact()) {
    // The first row is copied down over the cell; only it and the grid line are cleared.
    band.Clear(0, 1, state_->across);
    if (f.Gap() > 0) band.Clear(f.cell - 1, 1, state_->across);
    DrawCompactRow(f, jacquard_, r, row, &im);
  } else {
    band.Clear(0, f.cell, state_->across);
    DrawFullRow(f, jacquard_, r, row, &im, &state_->tiles);
  }
  return band.Emit(f.cell);
}

bool PictureDrawer::Foot() {
  const PictureFrame& f = frame_;
  const std::vector<uint8_t> white(static_cast<size_t>(f.width) * 3, 255);
  Band& band = state_->band;
  Image& im = band.image;
  // Foot: needle numbers, then the legend or the caption.
  im.top = f.top + f.Rows() * f.cell;
  band.Clear(0, f.bottom, white);
  DrawNeedleNumbers(f, im.top, &im);
  const int below = im.top + PictureLayout::kNumbers;
  if (f.Compact()) {
    DrawCompactFoot(&im, below - 6, f.caption);
  } else {
    DrawLegend(f, &im, below + 2);
  }
  return band.Emit(f.bottom);
}

bool DrawPicture(const PictureFrame& f, bool jacquard, const RowFetcher& fetch, PixelRows* out) {
  PictureDrawer drawer(f, jacquard, out);
  if (!drawer.Head()) return false;
  SimRow row;
  for (int r = f.last_row; r >= f.first_row; --r) {
    row = SimRow{};
    fetch(r, &row);
    if (!drawer.Row(r, row)) return false;
  }
  return drawer.Foot();
}

Image RenderPicture(const SimPicture& p) {
  const int rows = static_cast<int>(p.rows.size());
  PictureFrame frame;
  Image im;
  if (!FrameAt(p.needles, 1, rows, PictureLayout::kCell, PictureLimits{}, &frame)) return im;
  frame.title = p.title;
  frame.left_margin = p.left_margin;
  frame.carrier_names = p.carrier_names;
  im.width = frame.width;
  im.height = frame.height;
  im.rgb.reserve(static_cast<size_t>(im.width) * im.height * 3);
  ImageRows sink(&im);
  DrawPicture(frame, p.jacquard, [&](int r, SimRow* row) { *row = p.rows[r - 1]; }, &sink);
  return im;
}

ScaledRows::ScaledRows(PixelRows* out, int width, int scale)
    : out_(out), width_(width), scale_(scale), row_(static_cast<size_t>(width) * scale * 3) {}

bool ScaledRows::AddRow(const uint8_t* rgb) {
  uint8_t* p = row_.data();
  for (int x = 0; x < width_; ++x, rgb += 3) {
    for (int k = 0; k < scale_; ++k, p += 3) p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
  }
  for (int k = 0; k < scale_; ++k) {
    if (!out_->AddRow(row_.data())) return false;
  }
  return true;
}

std::string PictureTitle(const std::string& program, int needles, int rows, const std::string& machine_name) {
  std::string name;
  for (char c : machine_name) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The families as the library tells them apart, by the name's first characters.
  const std::string head13 = name.substr(0, 13), head5 = name.substr(0, 5);
  std::string family = "NO MACHINE FAMILY";
  if (head13 == "BREMWALDE VK1" || head13 == "BREMWALDE VK2") family = "FAMILY VK1-VK2";
  if (head13 == "BREMWALDE VK3") family = "FAMILY VK3";
  if (head13 == "BREMWALDE VK4" || head13 == "BREMWALDE VK5") family = "FAMILY VK4-VK5";
  if (head5 == "SHIMA") family = "FAMILY SHIMA";
  if (head5 == "STOLL") family = "FAMILY STOLL";
  std::string title = program + ": " + std::to_string(needles) + " NEEDLES, " + std::to_string(rows) +
                      (rows == 1 ? " ROW, " : " ROWS, ");
  if (!name.empty()) title += name + " (" + family + ")";
  if (name.empty()) title += family;
  return title;
}

bool WritePng(const std::string& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0) return false;
  ReplacingFile file(path);
  if (!file.Open()) return false;
  PngWriter png(&file);
  if (!png.Begin(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height))) return false;
  const size_t stride = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    if (!png.AddRow(image.rgb.data() + stride * y)) return false;
  }
  return png.Finish() && file.Commit();
}

}  // namespace host
