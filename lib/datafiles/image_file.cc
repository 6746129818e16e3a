#include "datafiles/image_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "job/library.h"
#include "store/coding.h"

namespace corvalin {
namespace {

constexpr uint16_t kCompressionRows = 128;  // the private row encoding
constexpr uint16_t kCompressionNone = 1;
constexpr uint8_t kSectionControl = 9;      // left control cells of the needle-section row
constexpr uint8_t kNewControlCell = 40;     // a control cell of a fresh picture row

T_ModBild* PlaneStore(Library& lib, int plane) {
  switch (plane) {
    case kModelCarrierPlane: return &lib.stores.ModelCarrierPlane;
    case kModelRangePlane: return &lib.stores.ModelRangePlane;
    case kModelSymbolPlane: return &lib.stores.ModelSymbolPlane;
    case kModelDensityPlane: return &lib.stores.ModelDensityPlane;
    case kModelTrackPlane: return &lib.stores.ModelTrackPlane;
    default: return nullptr;
  }
}

// One picture row, read safely: cells outside the stored element read as `outside`.
class PictureRow {
 public:
  PictureRow(T_ModBild* store, uint16_t row, uint32_t width, uint8_t outside)
      : cells_(store->Get(row)),
        available_(cells_ != nullptr ? std::min<uint32_t>(store->ElementSize, width) : 0),
        outside_(outside) {}
  uint8_t operator[](uint32_t cell) const { return cell < available_ ? cells_[cell] : outside_; }
  // Cells first to first + count - 1 into out; those past the stored element read as `outside`.
  void Copy(uint32_t first, uint32_t count, uint8_t* out) const {
    const uint32_t stored = first < available_ ? std::min(count, available_ - first) : 0;
    if (stored > 0) std::memcpy(out, cells_ + first, stored);
    std::memset(out + stored, outside_, count - stored);
  }

 private:
  const uint8_t* cells_;
  uint32_t available_;
  uint8_t outside_;
};

// Count, 16 entries and the next-directory offset of the directory at `d`.
std::string ImageDirectory(uint32_t d, uint32_t subfile, uint32_t width, uint32_t height,
                           uint16_t compression, uint32_t strip_size, uint32_t next) {
  std::string out;
  PutFixed16(&out, kImageEntries);
  PutEntry(&out, 273, kTypeLong, 1, d + kDirectorySize);               // StripOffsets
  PutEntry(&out, 254, kTypeLong, 1, subfile);                          // NewSubfileType
  PutEntry(&out, 256, kTypeLong, 1, width);                            // ImageWidth
  PutEntry(&out, 257, kTypeLong, 1, height);                           // ImageLength
  PutEntry(&out, 258, kTypeShort, 1, 8);                               // BitsPerSample
  PutEntry(&out, 259, kTypeShort, 1, compression);                     // Compression
  PutEntry(&out, 262, kTypeShort, 1, 3);                               // Photometric: palette
  PutEntry(&out, 277, kTypeShort, 1, 1);                               // SamplesPerPixel
  PutEntry(&out, 278, kTypeLong, 1, height);                           // RowsPerStrip
  PutEntry(&out, 279, kTypeLong, 1, strip_size);                       // StripByteCounts
  PutEntry(&out, 282, kTypeRational, 1, d + kDirectorySize + strip_size);      // XResolution
  PutEntry(&out, 283, kTypeRational, 1, d + kDirectorySize + 8 + strip_size);  // YResolution
  PutEntry(&out, 284, kTypeShort, 1, 1);                               // PlanarConfiguration
  PutEntry(&out, 296, kTypeShort, 1, 2);                               // ResolutionUnit: inch
  PutEntry(&out, 317, kTypeShort, 1, 1);                               // Predictor: none
  PutEntry(&out, 320, kTypeShort, 768, d + kDirectorySize + 16 + strip_size);  // ColorMap
  PutFixed32(&out, next);
  return out;
}

std::string Trailer() {
  std::string out;
  for (int i = 0; i < 2; ++i) {
    PutFixed32(&out, 72);
    PutFixed32(&out, 1);
  }
  out.append(768 * 2, '\0');
  return out;
}

bool Put(Sink* sink, const std::string& bytes, DiskErrorRecord* error) {
  return WriteData(sink, bytes.data(), bytes.size(), error);
}

// The sizes of one plane's image: a file row holds the left control cells, a gap, the model's
// columns and the right control cells in ModelWidth + kImageMargin bytes; the range plane has
// one more row, the needle sections.
struct ImageShape {
  ImageShape(const Library& lib, int plane)
      : needles(lib.job.Settings.NeedleCount),
        picture_width(needles + 2 * kControlCells),
        model_width(lib.job.Model.ModelWidth),
        first_column(lib.job.Model.FirstColumn),
        rows(lib.job.Model.ModelRowCount),
        width(model_width + kImageMargin),
        height(rows + (plane == kModelRangePlane ? 1u : 0u)),
        fill(plane == kModelRangePlane ? 24 : 6) {}

  const uint32_t needles;
  const uint32_t picture_width;
  const uint32_t model_width;
  const uint32_t first_column;
  const uint16_t rows;
  const uint32_t width;
  const uint32_t height;
  const uint8_t fill;  // the bytes that no cell covers
};

// The file row of picture row `row`: its control cells at both ends, the used columns from
// kNeedleStart on.
void FillFileRow(T_ModBild* store, const ImageShape& shape, uint16_t row,
                 std::vector<uint8_t>& file_row) {
  const PictureRow cells(store, row, shape.picture_width, shape.fill);
  std::fill(file_row.begin(), file_row.end(), shape.fill);
  for (uint32_t c = 0; c < kControlCells; ++c) {
    file_row[c] = cells[c];
    file_row[shape.width - kControlCells + c] = cells[shape.needles + kControlCells + c];
  }
  cells.Copy(shape.first_column, shape.model_width, file_row.data() + kNeedleStart);
}

// The range plane's last file row: the needle sections with their codes, the right control
// cells of the last picture row.
void FillSectionRow(const JobState& job, T_ModBild* store, const ImageShape& shape,
                    std::vector<uint8_t>& file_row) {
  std::fill(file_row.begin(), file_row.end(), uint8_t{6});
  if (job.Sim.NeedleSections.empty()) return;
  std::fill(file_row.begin(), file_row.begin() + kControlCells, kSectionControl);
  const uint32_t right_cells = shape.needles + kControlCells;
  for (uint32_t c = 0; c < kControlCells; ++c) {
    // Without picture rows there is no last row to copy; fresh control cells stand in.
    uint8_t cell = kNewControlCell;
    if (shape.rows > 0) {
      cell = PictureRow(store, shape.rows, shape.picture_width, kNewControlCell)[right_cells + c];
    }
    file_row[shape.width - kControlCells + c] = cell;
  }
  // Sections that run past the needle and fill area are cut there.
  uint32_t at = kNeedleStart;
  const uint32_t end = shape.width - kControlCells;
  for (const NeedleSection& section : job.Sim.NeedleSections) {
    const uint32_t stop = std::min(end, at + section.Needles);
    std::fill(file_row.begin() + at, file_row.begin() + stop, section.Code);
    at = stop;
  }
}

// Every file row of the plane through the row encoding; the strip's size comes back in
// `writer.Total`.
bool WriteStrip(Library& lib, int plane, T_ModBild* store, const ImageShape& shape, Sink* sink,
                RowWriter& writer, DiskErrorRecord* error) {
  writer.Active = 1;
  writer.Handle = sink;
  writer.RowLength = static_cast<uint16_t>(shape.width);
  std::vector<uint8_t> file_row(shape.width);
  for (uint32_t i = 1; i <= shape.rows; ++i) {
    lib.ReportProgress(1, shape.rows, static_cast<uint16_t>(i));
    FillFileRow(store, shape, static_cast<uint16_t>(i), file_row);
    AddRow(&writer, file_row.data(), error);
    if (error->Failed) return false;
  }
  if (plane == kModelRangePlane) {
    FillSectionRow(lib.job, store, shape, file_row);
    AddRow(&writer, file_row.data(), error);
    if (error->Failed) return false;
  }
  return FinishStrip(&writer, error);
}

// The preview's directory and its cells: every Sx-th cell of every Sy-th picture row.
bool WritePreview(const Library& lib, T_ModBild* store, const ImageShape& shape,
                  uint32_t preview_directory, const std::string& trailer, Sink* sink,
                  DiskErrorRecord* error) {
  const PreviewShape preview = PreviewShapeOf(lib.job.Model.ModelWidth, shape.rows);
  const uint32_t cells = preview.Tw * preview.Th;
  if (!Put(sink,
           ImageDirectory(preview_directory, 1, preview.Tw, preview.Th, kCompressionNone, cells, 0),
           error)) {
    return false;
  }
  std::string bytes;
  bytes.reserve(cells);
  for (uint32_t j = 0; j < preview.Th; ++j) {
    const PictureRow row(store, static_cast<uint16_t>(j * preview.Sy + 1), shape.picture_width,
                         shape.fill);
    for (uint32_t k = 0; k < preview.Tw; ++k) PutFixed8(&bytes, row[k * preview.Sx]);
  }
  return Put(sink, bytes, error) && Put(sink, trailer, error);
}

}  // namespace

int ImageFileNumber(int plane) {
  switch (plane) {
    case kModelCarrierPlane: return 1;
    case kModelRangePlane: return 2;
    case kModelSymbolPlane: return 3;
    case kModelDensityPlane: return 5;
    case kModelTrackPlane: return 6;
    default: return 0;
  }
}

PreviewShape PreviewShapeOf(uint16_t model_width, uint16_t model_rows) {
  PreviewShape s;
  s.Sx = model_width / 80u + 1;
  s.Sy = model_rows / 80u + 1;
  s.Tw = model_width / s.Sx;
  s.Th = model_rows / s.Sy;
  return s;
}

bool ProduceImageFile(Library& lib, int plane, Sink* sink, DiskErrorRecord* error) {
  ClearDiskError(error);
  T_ModBild* store = PlaneStore(lib, plane);
  if (store == nullptr || lib.job.Model.ModelWidth > kMaxModelWidth) return RecordRefusal(error);
  const ImageShape shape(lib, plane);

  std::string head;
  PutFileHeader(&head);
  // The next-directory offset is not known before the strip is complete.
  head += ImageDirectory(kMainDirectory, 0, shape.width, shape.height, kCompressionRows, 0,
                         kMainDirectory);
  if (!Put(sink, head, error)) return false;

  RowWriter writer;
  if (!WriteStrip(lib, plane, store, shape, sink, writer, error)) return false;
  const uint8_t end_mark[2] = {0, 0};
  if (!WriteData(sink, end_mark, sizeof(end_mark), error)) return false;
  const uint32_t strip_size = writer.Total + 2;
  const std::string trailer = Trailer();
  if (!Put(sink, trailer, error)) return false;

  const uint32_t preview_directory = kPreviewBase + strip_size;
  std::string main = ImageDirectory(kMainDirectory, 0, shape.width, shape.height,
                                    kCompressionRows, strip_size, preview_directory);
  main.erase(0, 2);  // the count stays as written
  if (!SeekData(sink, kMainDirectory + 2, error) || !Put(sink, main, error) ||
      !SeekData(sink, preview_directory, error)) {
    return false;
  }
  return WritePreview(lib, store, shape, preview_directory, trailer, sink, error);
}

bool WriteImageFile(Library& lib, int plane, FileSetWriter* set) {
  DiskErrorRecord* error = &lib.job.Output.DiskError;
  const int number = ImageFileNumber(plane);
  if (number == 0 || lib.job.Model.ModelWidth > kMaxModelWidth) return set->Refuse();
  return set->Add(DataFileName(lib.job.Settings.OutputPath, number),
                  [&](Sink* sink) { return ProduceImageFile(lib, plane, sink, error); });
}

}  // namespace corvalin
