/*
 * Turns one plane of a FileSet into a picture of its needle cells. KnitterLegend counts the values
 * in those cells, PlanKnitterPlane picks cell sizes and how many needles and rows fit the
 * PictureLimits, and DrawKnitterPlane paints the title, the cell rows, the axis and the legend
 * into one reusable band that it hands, pixel row by pixel row, to a PixelRows sink.
 * RenderKnitterPlane sends those rows into an in-memory Image, and WriteKnitterPlane sends them
 * into a PNG over a ReplacingFile. The legend must exist before planning, because its size sets
 * the frame's legend lines and so the picture's height.
 */
#include "outputs/inspect_picture.h"

#include <algorithm>

#include "outputs/png_writer.h"

namespace host {
namespace {

constexpr int kMargin = 8;
constexpr int kTitle = 12;   // title line above the cells
constexpr int kAxis = 10;    // needle numbers below the cells
constexpr int kRowLabels = 28;  // row numbers left of the cells
constexpr int kLegendLine = 10;
constexpr int kLegendColumn = 260;
constexpr int kMaxCell = 16;
const Rgb kInk{40, 40, 40};
const Rgb kWhite{255, 255, 255};

// Lays out a frame for one cell size and fills `f` only when it fits. The width is the cells plus
// margins and row labels, but at least one legend column wide, and the legend wraps into as many
// columns as that width holds. Example: 100 needles of 4 px give 16+28+400 = 444 px, so
// (444-16)/260 = 1 column, and 5 entries need 5 lines.
bool FrameAt(uint32_t needles, uint32_t rows, size_t entries, int cw, int ch, const PictureLimits& limits,
             KnitterFrame* f) {
  const int64_t cells = 2 * kMargin + kRowLabels + static_cast<int64_t>(needles) * cw;
  const int64_t width = std::max<int64_t>(cells, 2 * kMargin + kLegendColumn);
  const int columns = static_cast<int>(std::max<int64_t>(1, (width - 2 * kMargin) / kLegendColumn));
  const int lines = static_cast<int>((entries + columns - 1) / columns);
  const int64_t height =
      kTitle + kMargin + static_cast<int64_t>(rows) * ch + kAxis + kMargin + lines * kLegendLine + kMargin;
  // The pixel budget is checked by dividing max_pixels by the height, so width times height is
  // never formed.
  if (width > limits.max_side || height > limits.max_side || width > limits.max_pixels / height) return false;
  f->cell_width = cw;
  f->cell_height = ch;
  f->needles = needles;
  f->rows = rows;
  f->legend_columns = columns;
  f->legend_lines = lines;
  f->width = static_cast<int>(width);
  f->height = static_cast<int>(height);
  return true;
}

// Looks up the text for the letter of `index`; a letter missing from the table gives `fallback`.
std::string Named(const std::map<char, std::string>& table, int index, const std::string& fallback) {
  const auto it = table.find(SymbolLetter(index));
  return it != table.end() ? it->second : fallback;
}

// Legend text per plane: a few values of the carrier, range and track planes get fixed phrases,
// and the others are numbered or named by their letter through the set's meaning tables.
std::string Meaning(const FileSet& set, int plane, uint8_t v) {
  const Meanings& m = set.meanings;
  const std::string letter(1, SymbolLetter(v));
  switch (plane) {
    case kCarrierPlane: return v == 39 ? "no carrier" : "carrier " + std::to_string(v);
    case kRangePlane:
      if (v == 6) return "within the used needle range";
      if (v == 24) return "beside the used needle range";
      return "needle section " + letter + " (last row)";
    case kSymbolPlane: return letter + " " + Named(m.symbols, v, "no definition");
    case kDensityPlane: return "set " + letter + " " + Named(m.densities, v, "not in the list");
    case kTrackPlane: return v == 6 ? "a carrier passes" : v == 41 ? "no carrier passes" : std::to_string(v);
    default: return std::to_string(v);
  }
}

}  // namespace

// Zero needles never plan. The cell width starts at target_width / needles, kept between 1 and
// kMaxCell: 960 px over 100 needles gives 9 px cells.
bool PlanKnitterPlane(uint32_t needles, uint32_t rows, size_t entries, const PictureLimits& limits,
                      KnitterFrame* frame, int target_width) {
  if (needles == 0) return false;
  const int64_t fill = std::max<int64_t>(1, target_width / static_cast<int64_t>(needles));
  int cw = static_cast<int>(std::min<int64_t>(kMaxCell, fill));
  // Narrower cells only when the needles alone pass the limits.
  while (cw > 1 && !FrameAt(needles, 0, entries, cw, 1, limits, frame)) --cw;
  // If even 1-pixel cells fail, only as many needles as the side limit leaves beside margins and
  // row labels are shown; a max_side of 4000 shows 4000-16-28 = 3956 needles.
  const uint32_t shown = FrameAt(needles, 0, entries, cw, 1, limits, frame)
                             ? needles
                             : static_cast<uint32_t>(std::max<int64_t>(
                                   0, limits.max_side - 2 * kMargin - kRowLabels));
  if (shown == 0) return false;
  // Square cells are tried first, then shorter ones down to 1 pixel, so rows keep the cell width
  // as their height while everything fits.
  for (int ch = cw; ch >= 1; --ch) {
    if (FrameAt(shown, rows, entries, cw, ch, limits, frame)) return true;
  }
  // Even 1-pixel rows are too many here. A zero-row frame measures the fixed parts, and the rows
  // that fit are what remains of both the side and the pixel budget; a budget of zero or less is
  // clamped to 0 and fails, and the frame is rebuilt with that many of the lowest rows.
  if (!FrameAt(shown, 0, entries, cw, 1, limits, frame)) return false;
  const int64_t fit = std::min<int64_t>(limits.max_side - frame->height,
                                        limits.max_pixels / frame->width - frame->height);
  const uint32_t lowest = static_cast<uint32_t>(std::clamp<int64_t>(fit, 0, rows));
  return lowest > 0 && FrameAt(shown, lowest, entries, cw, 1, limits, frame);
}

// A few values get fixed colours; symbol and density values are shifted by one before the palette
// lookup, so value 0 takes PaletteColour(1).
Rgb KnitterColour(int plane, uint8_t v) {
  switch (plane) {
    case kCarrierPlane: return v == 39 ? kWhite : PaletteColour(v);
    case kRangePlane: return v == 6 ? Rgb{225, 225, 225} : v == 24 ? Rgb{130, 130, 130} : PaletteColour(v);
    case kSymbolPlane: return v == 13 ? kWhite : PaletteColour(static_cast<uint8_t>(v + 1));
    case kDensityPlane: return PaletteColour(static_cast<uint8_t>(v + 1));
    case kTrackPlane: return v == 6 ? Rgb{70, 70, 70} : v == 41 ? kWhite : PaletteColour(v);
    default: return PaletteColour(v);
  }
}

// Counts each byte over the needle cells of every readable row, from kNeedleStart up to the set's
// needle count or the row's end; rows that fail to read are skipped, and only values seen at least
// once make entries.
std::vector<LegendEntry> KnitterLegend(const FileSet& set, int plane) {
  std::vector<LegendEntry> legend;
  const auto& image = set.planes[plane];
  if (!image) return legend;
  const uint32_t needles = set.Needles();
  std::vector<uint32_t> counts(256, 0);
  std::vector<uint8_t> row;
  for (uint32_t y = 0; y < image->row_offsets.size(); ++y) {
    if (!image->Row(y, &row)) continue;
    for (uint32_t i = 0; i < needles && kNeedleStart + i < row.size(); ++i) ++counts[row[kNeedleStart + i]];
  }
  for (int v = 0; v < 256; ++v) {
    if (counts[v] == 0) continue;
    const auto value = static_cast<uint8_t>(v);
    legend.push_back(LegendEntry{value, KnitterColour(plane, value), Meaning(set, plane, value), counts[v]});
  }
  // Most frequent first, with ties in ascending value, so equal counts always come out in the same
  // order.
  std::sort(legend.begin(), legend.end(), [](const LegendEntry& a, const LegendEntry& b) {
    return a.count != b.count ? a.count > b.count : a.value < b.value;
  });
  return legend;
}

// The band is one buffer, tall enough for the tallest part: one cell row, the title block, or the
// axis with the legend. Each part is drawn into it and emitted; the first failed AddRow stops
// drawing and returns false.
bool DrawKnitterPlane(const FileSet& set, int plane, const KnitterFrame& f, const std::vector<LegendEntry>& legend,
                      PixelRows* out) {
  const auto& image = set.planes[plane];
  if (!image) return false;
  const size_t stride = static_cast<size_t>(f.width) * 3;
  Image band;
  band.width = f.width;
  band.height = std::max({f.cell_height, kTitle + kMargin, kAxis + kMargin + f.legend_lines * kLegendLine + kMargin});
  band.rgb.assign(stride * band.height, 255);
  auto emit = [&](int rows) {
    for (int y = 0; y < rows; ++y) {
      if (!out->AddRow(band.rgb.data() + stride * y)) return false;
    }
    return true;
  };
  const int left = kMargin + kRowLabels;
  std::string title = PlaneOf(plane).ext + std::string(" ") + PlaneOf(plane).name + ": " +
                      std::to_string(set.Needles()) + " needles, " + std::to_string(image->row_offsets.size()) +
                      " rows";
  // The title notes the cut when fewer rows are shown than the plane holds.
  if (f.rows < image->row_offsets.size()) title += ", rows 1 to " + std::to_string(f.rows) + " shown";
  DrawText(&band, kMargin, 4, title, kInk);
  if (!emit(kTitle + kMargin)) return false;

  std::vector<uint8_t> row;
  const int cells_top = kTitle + kMargin;
  for (uint32_t y = f.rows; y-- > 0;) {  // row 1 at the bottom
    // Rows go from the highest shown down, so the top pixel row comes first; the highest row lands
    // at cells_top.
    band.top = cells_top + static_cast<int>(f.rows - 1 - y) * f.cell_height;
    // Only the cell-height part is cleared, and a row that fails to read stays white.
    std::fill(band.rgb.begin(), band.rgb.begin() + stride * f.cell_height, 255);
    if (image->Row(y, &row)) {
      for (uint32_t i = 0; i < f.needles && kNeedleStart + i < row.size(); ++i) {
        band.Fill(left + static_cast<int>(i) * f.cell_width, band.top, f.cell_width, f.cell_height,
                  KnitterColour(plane, row[kNeedleStart + i]));
      }
    }
    // Row numbers where they have room: the first and last row, and every tenth at 6 pixels.
    const uint32_t number = y + 1;
    if (f.cell_height >= 6 && (number == 1 || number == f.rows || number % 10 == 0)) {
      DrawText(&band, kMargin, band.top + (f.cell_height - 5) / 2, std::to_string(number), kInk);
    }
    if (!emit(f.cell_height)) return false;
  }

  const int below = cells_top + static_cast<int>(f.rows) * f.cell_height;
  band.top = below;
  // The whole band is cleared here, since the axis and the legend use more than one cell's height.
  std::fill(band.rgb.begin(), band.rgb.end(), 255);
  DrawText(&band, left, below + 2, "1", kInk);
  const std::string last = std::to_string(f.needles);
  // The last needle number is right-aligned at the end of the cells, at 4 pixels per character.
  DrawText(&band, left + static_cast<int>(f.needles) * f.cell_width - 4 * static_cast<int>(last.size()), below + 2,
           last, kInk);
  // With rows too short for labels, a lone 1 stands just above the axis, beside the bottom row.
  if (f.cell_height < 6 && f.rows > 0) DrawText(&band, kMargin, below - 6, "1", kInk);
  const int legend_top = below + kAxis + kMargin;
  for (size_t i = 0; i < legend.size(); ++i) {
    // Legend entries fill line by line: entry i goes to column i % legend_columns and line i /
    // legend_columns.
    const int x = kMargin + static_cast<int>(i % f.legend_columns) * kLegendColumn;
    const int y = legend_top + static_cast<int>(i / f.legend_columns) * kLegendLine;
    // Each swatch is a grey 7-pixel square with the colour inset by one pixel.
    band.Fill(x, y, 7, 7, Rgb{120, 120, 120});
    band.Fill(x + 1, y + 1, 5, 5, legend[i].colour);
    DrawText(&band, x + 10, y + 1, legend[i].meaning, kInk);
  }
  return emit(kAxis + kMargin + f.legend_lines * kLegendLine + kMargin);
}

// Returns an empty Image for a missing plane, a plan that does not fit, or a failed draw; a partly
// drawn picture is dropped.
Image RenderKnitterPlane(const FileSet& set, int plane, const PictureLimits& limits) {
  Image im;
  const auto& image = set.planes[plane];
  if (!image) return im;
  const std::vector<LegendEntry> legend = KnitterLegend(set, plane);
  KnitterFrame frame;
  if (!PlanKnitterPlane(set.Needles(), static_cast<uint32_t>(image->row_offsets.size()), legend.size(), limits,
                        &frame)) {
    return im;
  }
  im.width = frame.width;
  im.height = frame.height;
  ImageRows sink(&im);
  if (!DrawKnitterPlane(set, plane, frame, legend, &sink)) return Image{};
  return im;
}

// Plans with the default PictureLimits. `note` is set when planning fails and when needles or rows
// are cut, and is left as it was otherwise and on file errors.
bool WriteKnitterPlane(const FileSet& set, int plane, const std::string& path, std::string* note) {
  const auto& image = set.planes[plane];
  if (!image) return false;
  const std::vector<LegendEntry> legend = KnitterLegend(set, plane);
  const uint32_t rows = static_cast<uint32_t>(image->row_offsets.size());
  KnitterFrame frame;
  if (!PlanKnitterPlane(set.Needles(), rows, legend.size(), PictureLimits{}, &frame)) {
    *note = ": " + std::to_string(set.Needles()) + " needles and " + std::to_string(rows) +
            " rows do not fit into a picture";
    return false;
  }
  if (frame.rows < rows || frame.needles < set.Needles()) {
    *note = " (needles 1 to " + std::to_string(frame.needles) + " and rows 1 to " + std::to_string(frame.rows) +
            " of " + std::to_string(set.Needles()) + " x " + std::to_string(rows) + ": the rest passes the size limits)";
  }
  ReplacingFile file(path);
  if (!file.Open()) return false;
  PngWriter png(&file);
  // The chain stops at the first failure, so Commit runs only after the whole picture was drawn
  // and the PNG finished.
  return png.Begin(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height)) &&
         DrawKnitterPlane(set, plane, frame, legend, &png) && png.Finish() && file.Commit();
}

}  // namespace host
