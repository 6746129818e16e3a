// Image files of the model planes: a little-endian tagged file holding the full plane as one
// run-length encoded strip (private compression 128) and a small uncompressed preview.
#ifndef CORVALIN_DATAFILES_IMAGE_FILE_H_
#define CORVALIN_DATAFILES_IMAGE_FILE_H_

#include <cstdint>
#include <string>

#include "datafiles/data_file.h"
#include "datafiles/file_set.h"
#include "job/vocabulary.h"

namespace corvalin {
class Library;

// A file row holds at most 1282 bytes, so wider models are refused.
constexpr uint16_t kMaxModelWidth = 982;
constexpr uint32_t kImageMargin = 300;  // W = ModelWidth + 300
constexpr uint32_t kNeedleStart = 150;  // first needle byte of a file row

// Directory: 16-bit count, 16 entries, 32-bit offset of the next directory.
constexpr uint32_t kImageEntries = 16;
constexpr uint32_t kDirectorySize = 2 + kImageEntries * kEntrySize + 4;  // 198
// Two resolutions of 72/1 and a colour map of 768 16-bit zeros.
constexpr uint32_t kTrailerSize = 8 + 8 + 768 * 2;  // 1552
constexpr uint32_t kMainDirectory = kFileHeaderSize;  // 8
constexpr uint32_t kStripOffset = kMainDirectory + kDirectorySize;  // 206
// The second directory stands at kPreviewBase + S.
constexpr uint32_t kPreviewBase = kStripOffset + kTrailerSize;  // 1758

// File number of plane 1, 2, 4, 5 or 6 (plane 4 goes to ".D03"); 0 for any other plane.
int ImageFileNumber(int plane);

// Preview shape: every Sx-th cell of every Sy-th picture row, at most 80 x 80.
struct PreviewShape {
  uint32_t Sx = 1, Sy = 1, Tw = 0, Th = 0;
};
PreviewShape PreviewShapeOf(uint16_t model_width, uint16_t model_rows);

// The image file of `plane` into `sink`; false with `error` set after the first failure, or
// with kErrorClassRefused when the model is wider than kMaxModelWidth.
bool ProduceImageFile(Library& lib, int plane, Sink* sink, DiskErrorRecord* error);

// Adds the image file of `plane` (short stem + ".Dnn") to the set; a model wider than
// kMaxModelWidth is refused. False after a failure, recorded in the set and
// lib.job.Output.DiskError.
bool WriteImageFile(Library& lib, int plane, FileSetWriter* set);

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_IMAGE_FILE_H_
