/*
 * Sorts a display row's symbol codes into the glyphs they are drawn as, names each glyph, and
 * turns a colour code into a carrier letter. GlyphOf answers from a table that ComputeGlyph fills
 * once on the first call, so every later lookup is one index into shared, read-only state.
 */
#include "base/display_row.h"

#include <array>

namespace host {

namespace {

// Bar rows compare the symbol against character codes such as '7' or 'B', while other rows test
// numeric codes and ranges. Any code matched by neither falls through to kUnknown.
Glyph ComputeGlyph(uint8_t s, bool bar_row) {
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
  // For example, 80 lies in 79..86 and gives kKnit, and 96 lies in 95..102 and gives kTuck.
  if (s <= 7 || (s >= 79 && s <= 86) || s == 91 || s == 92 || s == 18 || s == 19 || s == 75 || s == 76) {
    return Glyph::kKnit;
  }
  if ((s >= 8 && s <= 15) || s == 20 || s == 21 || s == 77 || s == 78 || s == 93 || (s >= 95 && s <= 102)) {
    return Glyph::kTuck;
  }
  // The back needle is empty and the stroke's yarn passes it: in plain jersey every back
  // needle, so this is no float of the back bed.
  if (s == 47 || (s >= 87 && s <= 90)) return Glyph::kYarnPasses;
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

}  // namespace

Glyph GlyphOf(uint8_t s, bool bar_row) {
  // Looked up: every cell of every picture asks.
  static const auto table = [] {
    // Two rows of 256 entries cover every uint8_t for both row kinds, so indexing by any symbol
    // stays in range. The static is built once, and C++ makes that first build safe against
    // concurrent callers.
    std::array<std::array<Glyph, 256>, 2> t;
    for (int b = 0; b < 2; ++b) {
      for (int c = 0; c < 256; ++c) t[b][c] = ComputeGlyph(static_cast<uint8_t>(c), b == 1);
    }
    return t;
  }();
  // Row 1 holds the bar-row answers and row 0 the others.
  return table[bar_row ? 1 : 0][s];
}

const char* GlyphName(Glyph g) {
  switch (g) {
    case Glyph::kEmpty: return "EMPTY";
    case Glyph::kKnit: return "KNIT";
    case Glyph::kTuck: return "TUCK";
    case Glyph::kYarnPasses: return "YARN PASSES";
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
  // Reached only for a value outside the listed enumerators, such as an integer cast to Glyph.
  return "OTHER";
}

char CarrierLetter(uint8_t colour) {
  // Slots 1 to 26 become letters: colour 3 gives 'C'.
  if (colour >= 1 && colour <= 26) return static_cast<char>('A' + colour - 1);
  // 30 gives '#', while 0, 255 and the four reserved codes (for example kColourNoYarn) give 0.
  return colour > 26 && colour <= 254 && colour != kColourNoYarn && colour != kColourNothing &&
                 colour != kColourEmptyRail && colour != kColourCollision
             ? '#'
             : 0;
}

}  // namespace host
