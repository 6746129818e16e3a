// The byte planes of a written file set as pictures (inspect --raw --pictures): each byte value
// in a colour of its own, with a legend of the values the plane holds.
#ifndef CORVALIN_HOST_OUTPUTS_PLANE_PICTURE_H_
#define CORVALIN_HOST_OUTPUTS_PLANE_PICTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "outputs/sim_picture.h"
#include "readback/file_set.h"

namespace host {

// The plane picture: cells of 3 pixels (fewer when the picture would pass the limits; then
// only the lowest rows and the leftmost columns that fit when even 1 pixel is too many), row 1
// at the bottom, with a legend of the byte values the plane holds.
struct PlaneFrame {
  int cell = 3;
  uint32_t columns = 0;  // file columns and rows shown
  uint32_t rows = 0;
  int per_line = 1;      // legend entries per line
  int legend_lines = 0;
  int width = 0;
  int height = 0;
};
bool PlanPlane(uint32_t width, uint32_t height, size_t values, const PictureLimits& limits, PlaneFrame* frame);
// Draws the frame row by row into `out`; `counts` holds how often each byte value occurs.
bool DrawPlane(const ImageFile& image, const std::string& title, const PlaneFrame& frame,
               const std::vector<uint32_t>& counts, PixelRows* out);
// How often each byte value occurs in the plane.
std::vector<uint32_t> CountValues(const ImageFile& image);

// The whole plane picture in memory at 3 pixels a cell, for small planes and tests; empty when
// it would pass the size limits.
Image RenderPlane(const ImageFile& image, const std::string& title);

// Writes the plane's picture as a PNG through a temporary, drawn as it is written; `note` tells
// when it had to be made smaller, or why there is none.
bool WritePlanePicture(const ImageFile& image, const std::string& title, const std::string& path,
                       std::string* note);

// The byte-level read-back (inspect --raw) with, when `picture_dir` is given, one PNG per image
// file in it.
bool InspectFileSet(const std::string& index_path, const std::string& picture_dir);

}  // namespace host

#endif  // CORVALIN_HOST_OUTPUTS_PLANE_PICTURE_H_
