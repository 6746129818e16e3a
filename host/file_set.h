// Reads a written machine data file set back: the index file with its chained directories, the
// image files with their run-length encoded rows and previews, and the text files. Every read
// is bounds-checked; a damaged file gives a message, never a read outside the bytes.
#ifndef CORVALIN_HOST_FILE_SET_H_
#define CORVALIN_HOST_FILE_SET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "sim_picture.h"

namespace host {

struct DirectoryEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;  // a 16-bit value stands in the lower half
};

// A directory: its offset, entries and the offset of the next one.
struct Directory {
  uint32_t offset = 0;
  std::vector<DirectoryEntry> entries;
  uint32_t next = 0;
  // The value of `tag`, or `fallback` when the directory lacks it.
  uint32_t Value(uint16_t tag, uint32_t fallback = 0) const;
};

struct IndexRecord {
  Directory directory;
  std::string name;  // the file name field
};

// Reads the index file: the header and the chain of records.
bool ReadIndexFile(const std::string& bytes, std::vector<IndexRecord>* records, std::string* error);

// Expands one encoded row (a byte c >= 192 stands for c - 192 copies of the next byte); false
// when the row does not decode to exactly `width` bytes.
bool DecodeRow(const uint8_t* data, size_t size, size_t width, std::vector<uint8_t>* row, std::string* error);

struct ImageFile {
  Directory main;
  Directory preview;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string bytes;                  // the file; its rows are decoded when asked for
  std::vector<uint32_t> row_offsets;  // where each encoded row starts, file row 1 first
  uint32_t preview_width = 0;
  uint32_t preview_height = 0;
  std::vector<uint8_t> preview_bytes;

  // Decodes file row `index` + 1 into `row` (`width` bytes). Every row was checked when the
  // file was read; false only for an index past the last row.
  bool Row(uint32_t index, std::vector<uint8_t>* row) const;
};

// Reads and checks an image file. Rows stay encoded: a file of any size is held once.
bool ReadImageFile(std::string bytes, ImageFile* image, std::string* error);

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

// A commit of the set that is under way, or that a process left when it ended: the library's
// intent record beside the index file (its name without the extension, then ".INTENT"). While
// it is there the set's files may be partly old and partly new, so no reader takes the set as
// whole; the next job on the output path puts the older set back. `what` says so and names the
// files the record lists with their new and old names (or that the record is cut short), for a
// message after the index path.
std::string IntentRecordPath(const std::string& index_path);
bool InterruptedCommit(const std::string& index_path, std::string* what);

// The byte-level read-back (inspect --raw): prints the index chain, the image directories and
// the texts, and, when `picture_dir` is given, writes one PNG per image file into it.
bool InspectFileSet(const std::string& index_path, const std::string& picture_dir);

}  // namespace host

#endif  // CORVALIN_HOST_FILE_SET_H_
