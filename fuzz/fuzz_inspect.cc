// inspect's readers and plane pictures on a fuzzed file set: an index file and five image
// files, each a length and its bytes. A damaged file must give a message, never a read outside
// its bytes; a file that reads must give every row it declares; and a picture never passes its
// limits. The limits here are small so that a fuzz input cannot ask for a large picture, and a
// declared size far beyond the bytes is refused before anything of that size is allocated
// (the fuzz runs cap allocations, see scripts/fuzz.sh). Small sets also go through the whole
// inspect command in a folder of this process.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "convert/to_knitout.h"
#include "fuzz_input.h"
#include "job_output.h"
#include "outputs/plane_picture.h"
#include "outputs/png_writer.h"
#include "readback/fabric_diff.h"
#include "readback/file_set.h"

namespace {

// Takes the picture's rows and checks their count.
class CountingRows : public host::PixelRows {
 public:
  explicit CountingRows(host::PixelRows* next) : next_(next) {}
  bool AddRow(const uint8_t* rgb) override {
    ++rows;
    return next_->AddRow(rgb);
  }
  int rows = 0;

 private:
  host::PixelRows* next_;
};

void Picture(const host::ImageFile& image) {
  host::PictureLimits limits;
  limits.max_side = 1500;
  limits.max_pixels = 1 << 19;
  const std::vector<uint32_t> counts = host::CountValues(image);
  if (counts.size() != 256) __builtin_trap();
  size_t values = 0;
  uint64_t cells = 0;
  for (uint32_t n : counts) {
    values += n > 0;
    cells += n;
  }
  if (cells != static_cast<uint64_t>(image.width) * image.row_offsets.size()) __builtin_trap();
  host::PlaneFrame frame;
  if (!host::PlanPlane(image.width, static_cast<uint32_t>(image.row_offsets.size()), values, limits, &frame)) return;
  if (frame.width > limits.max_side || frame.height > limits.max_side ||
      static_cast<int64_t>(frame.width) * frame.height > limits.max_pixels || frame.columns > image.width ||
      frame.rows > image.row_offsets.size()) {
    __builtin_trap();
  }
  host::StringSink sink;
  host::PngWriter png(&sink);
  CountingRows rows(&png);
  if (!png.Begin(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height)) ||
      !host::DrawPlane(image, "fuzz", frame, counts, &rows) || !png.Finish() || rows.rows != frame.height) {
    __builtin_trap();
  }
  if (static_cast<uint64_t>(image.width) * image.height <= 4096) host::RenderPlane(image, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvalin::FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  std::string files[6];
  for (std::string& file : files) file = in.Bytes(in.Word());

  std::string error;
  std::vector<host::IndexRecord> records;
  if (host::ReadIndexFile(files[0], &records, &error)) {
    for (const host::IndexRecord& record : records) record.directory.Value(flags);
  } else if (error.empty()) {
    __builtin_trap();
  }
  for (int i = 1; i < 6; ++i) {
    host::ImageFile image;
    if (!host::ReadImageFile(files[i], &image, &error)) {
      if (error.empty()) __builtin_trap();
      continue;
    }
    if (image.row_offsets.size() != image.height ||
        image.preview_bytes.size() != static_cast<size_t>(image.preview_width) * image.preview_height) {
      __builtin_trap();
    }
    std::vector<uint8_t> row;
    for (uint32_t r = 0; r < image.height; ++r) {
      if (!image.Row(r, &row) || row.size() != image.width) __builtin_trap();
    }
    if (image.Row(image.height, &row)) __builtin_trap();
    Picture(image);
  }

  // The set read back into knitout and compared with itself in knitting terms: whatever its
  // bytes, a set is the same fabric as itself.
  {
    const host::FileReader read = [&](const std::string& path, std::string* bytes, std::string* why) {
      static const char* const kExts[] = {"IDX", "D01", "D02", "D03", "D05", "D06"};
      for (int i = 0; i < 6; ++i) {
        if (path.size() >= 3 && path.compare(path.size() - 3, 3, kExts[i]) == 0) {
          *bytes = files[i];
          return true;
        }
      }
      if (path.size() >= 3 && (path.compare(path.size() - 3, 3, "D10") == 0 || path.compare(path.size() - 3, 3, "D45") == 0)) {
        *why = "missing";
        return false;
      }
      *bytes = files[0];  // the texts: any bytes
      return true;
    };
    host::FabricSide side;
    if (host::LoadFileSet("SET.IDX", read, &side.set)) {
      host::ToKnitoutResult result;
      std::string why;
      if (host::SetToKnitout(side.set, {}, &result, &why) && result.text.rfind(";!knitout-2\n", 0) != 0) __builtin_trap();
      if (!host::DiffFabrics(side, side).equal) __builtin_trap();
    }
  }

  // The whole command on small sets: its files on disk, its report to /dev/null.
  if ((flags & 1) && size <= 32768) {
    const std::filesystem::path dir = corvalin::FuzzFolder() / "inspect";
    static const char* const kNames[] = {"SET.IDX", "SET.D01", "SET.D02", "SET.D03", "SET.D05", "SET.D06"};
    for (int i = 0; i < 6; ++i) host::WriteFileReplacing((dir / kNames[i]).string(), files[i]);
    for (const char* text : {"SET.D09", "SET.D11", "SET.D12"}) host::WriteFileReplacing((dir / text).string(), files[0]);
    std::fflush(stdout);
    const int kept = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    host::InspectFileSet((dir / "SET.IDX").string(), (dir / "pictures").string());
    std::fflush(stdout);
    dup2(kept, 1);
    close(null);
    close(kept);
  }
  return 0;
}
