/*
 * Turns a byte plane of an image file into a picture: each byte value becomes a square cell of its
 * own colour, with value 0 white, and a legend lists every value present with its count.
 * CountValues tallies the values, and PlanPlane or PlaneAt picks the cell size and picture size
 * within PictureLimits. DrawPlane then produces the picture one pixel row at a time into any
 * PixelRows sink, so WritePlanePicture streams it straight into a PNG while RenderPlane fills an
 * in-memory Image. The counts given to DrawPlane must be the ones whose non-zero total was
 * planned, because the legend height depends on that total.
 */
#include "outputs/plane_picture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "outputs/png_writer.h"

namespace host {

namespace {

constexpr int kPlaneMargin = 8;
// Height of the title line above the cells.
constexpr int kPlaneTitle = 12;
// Width of one legend entry; a picture is never narrower than four entries.
constexpr int kLegendColumn = 96;

Rgb ValueColour(uint8_t v) { return v == 0 ? Rgb{255, 255, 255} : PaletteColour(v); }

// Lays out columns x rows cells of `cell` pixels plus a legend of `values` entries, and fills f
// only when that fits the limits. Example: 100 x 50 cells at 3 pixels with 10 values gives width
// max(316, 400) = 400, 4 entries per line, 3 legend lines, and height 12 + 8 + 150 + 8 + 30 + 8 =
// 216.
bool PlaneAt(uint32_t columns, uint32_t rows, size_t values, int cell, const PictureLimits& limits,
             PlaneFrame* f) {
  const int64_t width = std::max<int64_t>(2 * kPlaneMargin + static_cast<int64_t>(columns) * cell,
                                          2 * kPlaneMargin + 4 * kLegendColumn);
  const int per_line = static_cast<int>(std::max<int64_t>(1, (width - 2 * kPlaneMargin) / kLegendColumn));
  const int legend_lines = static_cast<int>((values + per_line - 1) / per_line);
  const int64_t height = kPlaneTitle + kPlaneMargin + static_cast<int64_t>(rows) * cell + kPlaneMargin +
                         legend_lines * 10 + kPlaneMargin;
  // The pixel test divides instead of multiplying, so width * height cannot overflow; height is at
  // least 36 here.
  if (width > limits.max_side || height > limits.max_side || width > limits.max_pixels / height) return false;
  f->cell = cell;
  f->columns = columns;
  f->rows = rows;
  f->per_line = per_line;
  f->legend_lines = legend_lines;
  f->width = static_cast<int>(width);
  f->height = static_cast<int>(height);
  return true;
}

}  // namespace

bool PlanPlane(uint32_t width, uint32_t height, size_t values, const PictureLimits& limits, PlaneFrame* frame) {
  // The largest cell that fits wins.
  for (int cell : {3, 2, 1}) {
    if (PlaneAt(width, height, values, cell, limits, frame)) return true;
  }
  // Single pixels and still too large: the lowest rows and leftmost columns that fit.
  const int64_t columns = std::min<int64_t>(width, limits.max_side - 2 * kPlaneMargin);
  // Planning with no rows gives the fixed height of the title, margins and legend, from which the
  // rows that still fit are derived.
  if (columns < 1 || !PlaneAt(static_cast<uint32_t>(columns), 0, values, 1, limits, frame)) return false;
  // Rows are bounded by the file, by the side limit, and by the pixel budget left after the fixed
  // part at this width.
  const int64_t rows = std::min<int64_t>(
      {static_cast<int64_t>(height), limits.max_side - frame->height, limits.max_pixels / frame->width - frame->height});
  // A negative count means not even the legend fits; otherwise PlaneAt refills frame with the
  // cropped rows.
  return rows >= 0 && PlaneAt(static_cast<uint32_t>(columns), static_cast<uint32_t>(rows), values, 1, limits, frame);
}

std::vector<uint32_t> CountValues(const ImageFile& image) {
  std::vector<uint32_t> counts(256, 0);
  std::vector<uint8_t> row;
  for (uint32_t y = 0; y < image.row_offsets.size(); ++y) {
    // Rows that Row() cannot read are skipped and add nothing to the counts.
    if (!image.Row(y, &row)) continue;
    for (uint8_t b : row) ++counts[b];
  }
  return counts;
}

bool DrawPlane(const ImageFile& file, const std::string& title, const PlaneFrame& f,
               const std::vector<uint32_t>& counts, PixelRows* out) {
  const Rgb ink{40, 40, 40};
  const size_t stride = static_cast<size_t>(f.width) * 3;
  // One reusable strip, tall enough for a row of cells, the title area or the legend, so memory
  // stays one strip however tall the picture is.
  Image band;
  band.width = f.width;
  band.height = std::max({f.cell, kPlaneTitle + kPlaneMargin, kPlaneMargin + f.legend_lines * 10 + kPlaneMargin});
  band.rgb.assign(stride * band.height, 255);
  // Hands the strip's first `rows` pixel rows to the sink and stops at the first refusal.
  auto emit = [&](int rows) {
    for (int y = 0; y < rows; ++y) {
      if (!out->AddRow(band.rgb.data() + stride * y)) return false;
    }
    return true;
  };
  DrawText(&band, kPlaneMargin, 4, title, ink);
  if (!emit(kPlaneTitle + kPlaneMargin)) return false;

  std::vector<uint8_t> row;
  for (uint32_t y = f.rows; y-- > 0;) {  // file row 1 at the bottom
    // band.top is the picture y of the strip, which is also the y passed to Fill below.
    band.top = kPlaneTitle + kPlaneMargin + static_cast<int>(f.rows - 1 - y) * f.cell;
    // Only the first cell rows are cleared and emitted; columns past a short row, and rows that
    // cannot be read, stay white.
    std::fill(band.rgb.begin(), band.rgb.begin() + stride * f.cell, 255);
    if (file.Row(y, &row)) {
      const uint32_t n = std::min<uint32_t>(f.columns, static_cast<uint32_t>(row.size()));
      for (uint32_t x = 0; x < n; ++x) {
        band.Fill(kPlaneMargin + static_cast<int>(x) * f.cell, band.top, f.cell, f.cell, ValueColour(row[x]));
      }
    }
    if (!emit(f.cell)) return false;
  }

  const int legend_top = kPlaneTitle + kPlaneMargin + static_cast<int>(f.rows) * f.cell + kPlaneMargin;
  // The legend strip starts one margin above the first entry, so all emitted rows add up to
  // exactly f.height.
  band.top = legend_top - kPlaneMargin;
  std::fill(band.rgb.begin(), band.rgb.end(), 255);
  int i = 0;
  for (int value = 0; value < 256; ++value) {
    if (counts[value] == 0) continue;
    // Entries run left to right, per_line to a line, 10 pixels apart; one per non-zero value, so i
    // ends equal to the planned value count.
    const int x = kPlaneMargin + (i % f.per_line) * kLegendColumn;
    const int y = legend_top + (i / f.per_line) * 10;
    band.Fill(x, y, 7, 7, Rgb{120, 120, 120});
    band.Fill(x + 1, y + 1, 5, 5, ValueColour(static_cast<uint8_t>(value)));
    std::string label = std::to_string(value);
    // Printable characters other than space are shown too: value 65 seen 12 times reads "65 'A'
    // 12".
    if (value > 32 && value < 127) {
      label += " '";
      label += static_cast<char>(value);
      label += "'";
    }
    label += ' ';
    label += std::to_string(counts[value]);
    DrawText(&band, x + 10, y + 1, label, ink);
    ++i;
  }
  return emit(kPlaneMargin + f.legend_lines * 10 + kPlaneMargin);
}

Image RenderPlane(const ImageFile& file, const std::string& title) {
  const std::vector<uint32_t> counts = CountValues(file);
  const size_t values = static_cast<size_t>(std::count_if(counts.begin(), counts.end(), [](uint32_t n) { return n > 0; }));
  PlaneFrame frame;
  Image im;
  // Only the 3-pixel layout is tried here, with no smaller cells and no cropping.
  if (!PlaneAt(file.width, static_cast<uint32_t>(file.row_offsets.size()), values, 3, PictureLimits{},
               &frame)) {
    return im;
  }
  im.width = frame.width;
  im.height = frame.height;
  ImageRows sink(&im);
  DrawPlane(file, title, frame, counts, &sink);
  return im;
}

bool WritePlanePicture(const ImageFile& image, const std::string& title, const std::string& path,
                       std::string* note) {
  const std::vector<uint32_t> counts = CountValues(image);
  const size_t values = static_cast<size_t>(std::count_if(counts.begin(), counts.end(), [](uint32_t n) { return n > 0; }));
  const uint32_t rows = static_cast<uint32_t>(image.row_offsets.size());
  PlaneFrame frame;
  if (!PlanPlane(image.width, rows, values, PictureLimits{}, &frame)) {
    *note = "no picture: a plane of " + std::to_string(image.width) + " x " + std::to_string(rows) +
            " does not fit into one";
    return false;
  }
  // Cropping is reported first, since a cropped plane always has 1-pixel cells.
  if (frame.columns < image.width || frame.rows < rows) {
    *note = "the picture shows columns 1 to " + std::to_string(frame.columns) + " and rows 1 to " +
            std::to_string(frame.rows) + " of " + std::to_string(image.width) + " x " + std::to_string(rows) +
            ", at 1 pixel per cell";
  } else if (frame.cell < 3) {
    *note = "the picture has cells of " + std::to_string(frame.cell) +
            " pixels instead of 3, to stay within the picture limits";
  }
  ReplacingFile file(path);
  if (!file.Open()) return false;
  PngWriter png(&file);
  // The chain stops at the first failure, so the file is committed only after the whole PNG has
  // been written.
  return png.Begin(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height)) &&
         DrawPlane(image, title, frame, counts, &png) && png.Finish() && file.Commit();
}

bool InspectFileSet(const std::string& index_path, const std::string& picture_dir) {
  namespace fs = std::filesystem;
  const fs::path dir(picture_dir);
  ImageVisitor picture;
  if (!picture_dir.empty()) {
    // With no folder the visitor stays empty, and PrintFileSet receives it as it is.
    picture = [&](const std::string& path, const ImageFile& image, const char* ext, const char* plane) {
      const std::string png = (dir / (fs::path(index_path).stem().string() + "-" + ext + ".png")).string();
      std::string note;
      const bool written = WritePlanePicture(image, fs::path(path).filename().string() + " " + plane, png, &note);
      if (!note.empty()) std::printf("  %s\n", note.c_str());
      if (written) {
        std::printf("  picture: %s\n", png.c_str());
      } else {
        std::printf("  cannot write the picture %s\n", png.c_str());
      }
      // The visitor returns whether the picture was written; a note is printed either way.
      return written;
    };
  }
  return PrintFileSet(index_path, picture);
}

}  // namespace host
