// Plane pictures for people: only the needles in use, scaled to fill the picture's width, row 1
// at the bottom, and a legend that says what each colour means (stitch names, carriers,
// density sets as the set's texts give them), not which byte it is. Drawn and written row by
// row, so a plane of any height needs memory for one row of cells.
#ifndef CORVALIN_HOST_INSPECT_PICTURE_H_
#define CORVALIN_HOST_INSPECT_PICTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "outputs/sim_picture.h"
#include "readback/inspect.h"

namespace host {

// Where the parts of a plane picture go.
struct KnitterFrame {
  int cell_width = 1;   // pixels per needle
  int cell_height = 1;  // pixels per row
  uint32_t needles = 0; // needles and rows shown: 1..needles, 1..rows
  uint32_t rows = 0;
  int legend_columns = 1;
  int legend_lines = 0;
  int width = 0;
  int height = 0;
};
// Needles fill about `target_width` pixels (cells of 1 to 16 pixels); rows get the same height
// while the picture stays within the limits, else less; when a pixel per row is still too many,
// only the lowest rows that fit. False when not even one row fits.
bool PlanKnitterPlane(uint32_t needles, uint32_t rows, size_t legend_entries, const PictureLimits& limits,
                      KnitterFrame* frame, int target_width = 960);

// One legend entry: a value of the plane, its colour and what it means.
struct LegendEntry {
  uint8_t value = 0;
  Rgb colour;
  std::string meaning;
  uint32_t count = 0;  // needle cells holding it
};
// The colour of a value of plane `plane` (PlaneIndex), and the legend of the values the plane's
// needle cells hold, most used first.
Rgb KnitterColour(int plane, uint8_t value);
std::vector<LegendEntry> KnitterLegend(const FileSet& set, int plane);

// Draws the plane of `set` into `out`, top pixel row first.
bool DrawKnitterPlane(const FileSet& set, int plane, const KnitterFrame& frame,
                      const std::vector<LegendEntry>& legend, PixelRows* out);
// The whole picture in memory, for tests; empty when the plane is missing or nothing fits.
Image RenderKnitterPlane(const FileSet& set, int plane, const PictureLimits& limits = PictureLimits{});
// Writes the picture as a PNG through a temporary; `note` tells when rows had to be cut.
bool WriteKnitterPlane(const FileSet& set, int plane, const std::string& path, std::string* note);

}  // namespace host

#endif  // CORVALIN_HOST_INSPECT_PICTURE_H_
