/*
 * Paints the installer's pictures with GDI: a flag per language inside a given rectangle, and a
 * fixed-size background bitmap. DrawFlag picks a layout by language number and builds it from
 * Bands, which splits a box into weighted stripes, and UnionFlag, which layers lines and fills
 * under a clip region. Fill and Line each create and free one brush or pen per call.
 * CreateBackgroundPicture draws a gradient, rows of stitches and a title band into a memory bitmap
 * and gives that bitmap to the caller, who must delete it.
 */
#include "win/pictures.h"

#include <algorithm>
#include <cmath>

namespace setup {
namespace {

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  const RECT r = {left, top, right, bottom};
  // One brush per call, deleted right after use, so no brush outlives the fill.
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// Bands across (horizontal) or along (vertical) the box; `weights` give their relative sizes.
void Bands(HDC dc, const RECT& box, bool horizontal, const COLORREF* colors, const int* weights,
           int count) {
  // Edges come from the running sum of weights, so rounding leaves no gaps; e.g. weights 1, 2, 1
  // over 100 pixels give edges 0, 25, 75, 100. The weights must not sum to zero.
  int total = 0;
  for (int i = 0; i < count; ++i) total += weights[i];
  // Horizontal stripes divide the height, vertical ones the width.
  const int extent = horizontal ? box.bottom - box.top : box.right - box.left;
  int done = 0;
  for (int i = 0; i < count; ++i) {
    const int from = extent * done / total;
    done += weights[i];
    const int to = extent * done / total;
    if (horizontal) {
      Fill(dc, box.left, box.top + from, box.right, box.top + to, colors[i]);
    } else {
      Fill(dc, box.left + from, box.top, box.left + to, box.bottom, colors[i]);
    }
  }
}

void Line(HDC dc, int x0, int y0, int x1, int y1, int width, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, width, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  // The old pen goes back in before the new one is deleted, so the pen is no longer selected when
  // freed.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Blue field, white and red saltires, white and red crosses, scaled to the box.
void UnionFlag(HDC dc, const RECT& b) {
  const int w = b.right - b.left, h = b.bottom - b.top;
  const COLORREF blue = RGB(1, 33, 105), red = RGB(200, 16, 46), white = RGB(255, 255, 255);
  Fill(dc, b.left, b.top, b.right, b.bottom, blue);
  // The clip keeps the wide diagonal strokes, which stick out past the corners, inside the box.
  HRGN clip = CreateRectRgn(b.left, b.top, b.right, b.bottom);
  SelectClipRgn(dc, clip);
  // unit is a tenth of the height rounded up, e.g. 24 pixels give 3; the white diagonals are two
  // units wide, the red ones a third of that, the white cross about three units and the red cross
  // two.
  const int unit = h > 0 ? (h + 9) / 10 : 1;
  // White diagonals first, then red over them, then both crosses on top: the drawing order decides
  // what shows.
  Line(dc, b.left, b.top, b.right, b.bottom, unit * 2, white);
  Line(dc, b.right, b.top, b.left, b.bottom, unit * 2, white);
  Line(dc, b.left, b.top, b.right, b.bottom, std::max(1, unit * 2 / 3), red);
  Line(dc, b.right, b.top, b.left, b.bottom, std::max(1, unit * 2 / 3), red);
  Fill(dc, b.left + w / 2 - unit * 3 / 2, b.top, b.left + w / 2 + unit * 3 / 2 + 1, b.bottom, white);
  Fill(dc, b.left, b.top + h / 2 - unit * 3 / 2, b.right, b.top + h / 2 + unit * 3 / 2 + 1, white);
  Fill(dc, b.left + w / 2 - unit, b.top, b.left + w / 2 + unit, b.bottom, red);
  Fill(dc, b.left, b.top + h / 2 - unit, b.right, b.top + h / 2 + unit, red);
  SelectClipRgn(dc, nullptr);
  // The clip is reset before the region is deleted; SelectClipRgn takes a copy of the region.
  DeleteObject(clip);
}

}  // namespace

void DrawFlag(HDC dc, const RECT& box, int language) {
  // Any number other than 1..4 falls to the default red, yellow, red horizontal bands.
  switch (language) {
    case 1: {
      const COLORREF c[] = {RGB(0, 0, 0), RGB(221, 0, 0), RGB(255, 206, 0)};
      const int w[] = {1, 1, 1};
      // Three equal horizontal stripes.
      Bands(dc, box, true, c, w, 3);
      break;
    }
    case 2:
      UnionFlag(dc, box);
      break;
    case 3: {
      const COLORREF c[] = {RGB(0, 85, 164), RGB(255, 255, 255), RGB(239, 65, 53)};
      const int w[] = {1, 1, 1};
      // Three equal vertical stripes, as in case 4.
      Bands(dc, box, false, c, w, 3);
      break;
    }
    case 4: {
      const COLORREF c[] = {RGB(0, 146, 70), RGB(255, 255, 255), RGB(206, 43, 55)};
      const int w[] = {1, 1, 1};
      Bands(dc, box, false, c, w, 3);
      break;
    }
    default: {
      const COLORREF c[] = {RGB(170, 21, 27), RGB(241, 191, 0), RGB(170, 21, 27)};
      // The middle band is twice the height of each outer one.
      const int w[] = {1, 2, 1};
      Bands(dc, box, true, c, w, 3);
      break;
    }
  }
  // A thin dark frame keeps the white bands apart from the panel.
  HBRUSH frame = CreateSolidBrush(RGB(64, 64, 64));
  FrameRect(dc, &box, frame);
  DeleteObject(frame);
}

// Returns null if the bitmap cannot be made; otherwise the caller owns a bitmap no longer selected
// into any DC.
HBITMAP CreateBackgroundPicture() {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made compatible with the screen DC, not the new memory DC, which would give a one-bit bitmap.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kBackgroundWidth, kBackgroundHeight);
  ReleaseDC(nullptr, screen);
  if (bitmap == nullptr) {
    DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);

  // Night blue at the top fading to a wool teal at the bottom.
  for (int y = 0; y < kBackgroundHeight; ++y) {
    // t runs from 0 on the top row to 255 on row 499, so the rows fade from RGB(10, 30, 70) to
    // RGB(30, 120, 130).
    const int t = y * 255 / (kBackgroundHeight - 1);
    Fill(dc, 0, y, kBackgroundWidth, y + 1,
         RGB(10 + t * 20 / 255, 30 + t * 90 / 255, 70 + t * 60 / 255));
  }
  // Rows of knitted loops: each stitch a "V" of two strokes, every other wale a shade lighter.
  const int stitch_w = 20, stitch_h = 18;
  // One extra row and column past the edge, so stitches cut by the border are still drawn.
  for (int row = 0; row * stitch_h < kBackgroundHeight + stitch_h; ++row) {
    for (int col = 0; col * stitch_w < kBackgroundWidth + stitch_w; ++col) {
      const int x = col * stitch_w, y = row * stitch_h;
      const double wave = std::sin((col + row * 0.5) * 0.35);
      // The sine wave and the odd-column step keep light between about 50 and 150.
      const int light = 90 + static_cast<int>(40 * wave) + ((col & 1) ? 20 : 0);
      // Red is a third of green and blue sits a little above it, giving the teal yarn.
      const COLORREF yarn = RGB(light / 3, light, light + 20 > 255 ? 255 : light + 20);
      Line(dc, x + 2, y, x + stitch_w / 2, y + stitch_h, 4, yarn);
      Line(dc, x + stitch_w - 2, y, x + stitch_w / 2, y + stitch_h, 4, yarn);
    }
  }
  // The product name in a band across the middle.
  Fill(dc, 0, kBackgroundHeight / 2 - 70, kBackgroundWidth, kBackgroundHeight / 2 + 70,
       RGB(12, 28, 60));
  HFONT title = CreateFontA(96, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                            VARIABLE_PITCH | FF_SWISS, "Arial");
  HFONT subtitle = CreateFontA(28, 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, ANSI_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                               VARIABLE_PITCH | FF_SWISS, "Arial");
  // Transparent text lets the dark band show around the letters.
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old_font = SelectObject(dc, title);
  // The title and subtitle rectangles overlap by ten pixels; each string is centered in its own
  // rectangle.
  RECT band = {0, kBackgroundHeight / 2 - 70, kBackgroundWidth, kBackgroundHeight / 2 + 30};
  SetTextColor(dc, RGB(255, 214, 90));
  DrawTextA(dc, "VK900", -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, subtitle);
  RECT line = {0, kBackgroundHeight / 2 + 20, kBackgroundWidth, kBackgroundHeight / 2 + 64};
  SetTextColor(dc, RGB(220, 235, 245));
  DrawTextA(dc, "Setup", -1, &line, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // Both fonts are deselected before they are deleted.
  SelectObject(dc, old_font);
  DeleteObject(title);
  DeleteObject(subtitle);

  // Deselected so the caller can select the bitmap into another DC.
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace setup
