/*
 * Reads a machine file set stored as little-endian TIFF-style files. The index file chains its
 * directories by next offsets and names each record; each image file holds a strip of
 * length-prefixed, run-coded rows and may add a small preview. Reader bounds every read,
 * ReadHeader and ReadDirectory parse the shared structure, and ReadImageFile checks every row and
 * keeps only its offset so ImageFile::Row can decode it later. Around these sit helpers for the
 * set's file names, write times and the intent record of an unfinished commit, and PrintFileSet,
 * which prints all of it.
 */
#include "readback/file_set.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "base/text_util.h"

namespace host {
namespace {

constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagDocumentName = 269;
constexpr uint16_t kCompressionRows = 128;
constexpr size_t kEntrySize = 12;
constexpr size_t kNameField = 81;
constexpr int kMaxRecords = 64;  // the chain holds 8; a loop or a damaged chain stops here

// Bounds-checked little-endian reads.
class Reader {
 public:
  // Holds a reference, so the string must outlive the Reader. Each check compares at with size()
  // before subtracting, so an offset past the end cannot wrap size() - at round to a large count.
  explicit Reader(const std::string& b) : b_(b) {}
  bool U8(size_t at, uint8_t* v) const {
    if (at >= b_.size()) return false;
    *v = static_cast<uint8_t>(b_[at]);
    return true;
  }
  bool U16(size_t at, uint16_t* v) const {
    if (at > b_.size() || b_.size() - at < 2) return false;
    *v = static_cast<uint16_t>(Byte(at) | Byte(at + 1) << 8);
    return true;
  }
  bool U32(size_t at, uint32_t* v) const {
    if (at > b_.size() || b_.size() - at < 4) return false;
    *v = Byte(at) | Byte(at + 1) << 8 | Byte(at + 2) << 16 | static_cast<uint32_t>(Byte(at + 3)) << 24;
    return true;
  }
  bool Has(size_t at, size_t n) const { return at <= b_.size() && b_.size() - at >= n; }
  const uint8_t* At(size_t at) const { return reinterpret_cast<const uint8_t*>(b_.data()) + at; }
  size_t size() const { return b_.size(); }

 private:
  uint32_t Byte(size_t at) const { return static_cast<uint8_t>(b_[at]); }
  const std::string& b_;
};

// Accepts only byte order 0x4949 with magic 42 and returns the first directory's offset in first.
bool ReadHeader(const Reader& r, uint32_t* first, std::string* error) {
  uint16_t order = 0, magic = 0;
  if (!r.U16(0, &order) || !r.U16(2, &magic) || !r.U32(4, first)) {
    *error = "the file is shorter than its 8-byte header";
    return false;
  }
  if (order != 0x4949 || magic != 42) {
    *error = "the header is not \"II\" and 42";
    return false;
  }
  return true;
}

// Reads count entries of kEntrySize bytes and the 4-byte next offset after them; a truncated
// directory fails with its offset in the error.
bool ReadDirectory(const Reader& r, uint32_t offset, Directory* d, std::string* error) {
  uint16_t count = 0;
  if (!r.U16(offset, &count)) {
    *error = "a directory offset " + std::to_string(offset) + " lies past the end of the file";
    return false;
  }
  d->offset = offset;
  d->entries.clear();
  size_t at = offset + 2;
  for (uint16_t i = 0; i < count; ++i, at += kEntrySize) {
    DirectoryEntry e;
    if (!r.U16(at, &e.tag) || !r.U16(at + 2, &e.type) || !r.U32(at + 4, &e.count) || !r.U32(at + 8, &e.value)) {
      *error = "the directory at " + std::to_string(offset) + " runs past the end of the file";
      return false;
    }
    // A single short (type 3) sits in the low half of the value field, so the high half is
    // dropped.
    if (e.type == 3 && e.count == 1) e.value &= 0xFFFF;
    d->entries.push_back(e);
  }
  if (!r.U32(at, &d->next)) {
    *error = "the directory at " + std::to_string(offset) + " lacks its next-directory offset";
    return false;
  }
  return true;
}

const char* TagName(uint16_t tag) {
  switch (tag) {
    case 254: return "NewSubfileType";
    case 256: return "ImageWidth";
    case 257: return "ImageLength";
    case 258: return "BitsPerSample";
    case 259: return "Compression";
    case 262: return "PhotometricInterpretation";
    case 269: return "DocumentName";
    case 270: return "ImageDescription";
    case 273: return "StripOffsets";
    case 277: return "SamplesPerPixel";
    case 278: return "RowsPerStrip";
    case 279: return "StripByteCounts";
    case 282: return "XResolution";
    case 283: return "YResolution";
    case 284: return "PlanarConfiguration";
    case 296: return "ResolutionUnit";
    case 317: return "Predictor";
    case 320: return "ColorMap";
    default: return "?";
  }
}

void PrintDirectory(const Directory& d, const char* indent) {
  for (const DirectoryEntry& e : d.entries) {
    std::printf("%s%3u %-26s type %u count %3u value %u\n", indent, e.tag, TagName(e.tag), e.type, e.count, e.value);
  }
}

}  // namespace

// The first entry with the tag wins; fallback is returned when no entry has it.
uint32_t Directory::Value(uint16_t tag, uint32_t fallback) const {
  for (const DirectoryEntry& e : entries) {
    if (e.tag == tag) return e.value;
  }
  return fallback;
}

// Follows the chain from the header until a next offset of 0. A revisited offset, or more than
// kMaxRecords records, stops with an error, so a looping chain ends.
bool ReadIndexFile(const std::string& bytes, std::vector<IndexRecord>* records, std::string* error) {
  const Reader r(bytes);
  uint32_t offset = 0;
  if (!ReadHeader(r, &offset, error)) return false;
  std::set<uint32_t> seen;
  records->clear();
  while (offset != 0) {
    if (!seen.insert(offset).second || static_cast<int>(records->size()) >= kMaxRecords) {
      *error = "the record chain loops back to offset " + std::to_string(offset);
      return false;
    }
    IndexRecord rec;
    if (!ReadDirectory(r, offset, &rec.directory, error)) return false;
    // The name field's address is in DocumentName; it stands 16 bytes earlier in records
    // without resolutions, which the length byte then tells apart.
    const uint32_t name_at = rec.directory.Value(kTagDocumentName);
    uint32_t at = name_at;
    // The StripOffsets value is used as a record number here; numbers 9 to 11 take the earlier
    // position.
    const uint32_t number = rec.directory.Value(kTagStripOffsets);
    if (number == 9 || number == 10 || number == 11) at = name_at >= 16 ? name_at - 16 : name_at;
    uint8_t length = 0;
    // The name is kept only when its length byte is below kNameField and the bytes fit in the
    // file; otherwise it stays empty.
    if (name_at != 0 && r.U8(at, &length) && length < kNameField && r.Has(at + 1, length)) {
      rec.name.assign(reinterpret_cast<const char*>(r.At(at + 1)), length);
    }
    offset = rec.directory.next;
    records->push_back(std::move(rec));
  }
  return true;
}

// A byte of 192 or more repeats the next byte that many times less 192, and any other byte stands
// for itself; e.g. 195, 7, 2 decodes to 7, 7, 7, 2. Decoding stops once the row passes width, and
// any length other than width is an error.
bool DecodeRow(const uint8_t* data, size_t size, size_t width, std::vector<uint8_t>* row, std::string* error) {
  row->clear();
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c >= 192) {
      if (i + 1 >= size) {
        *error = "a run byte at the end of a row has no value after it";
        return false;
      }
      row->insert(row->end(), c - 192, data[++i]);
    } else {
      row->push_back(c);
    }
    if (row->size() > width) break;
  }
  if (row->size() != width) {
    *error = "a row decodes to " + std::to_string(row->size()) + " bytes, the image is " + std::to_string(width) +
             " wide";
    return false;
  }
  return true;
}

// row_offsets point just past each row's two-byte length, so the length is read two bytes earlier;
// a decode error only gives false.
bool ImageFile::Row(uint32_t index, std::vector<uint8_t>* row) const {
  if (index >= row_offsets.size()) return false;
  const Reader r(bytes);
  const size_t at = row_offsets[index];
  uint16_t length = 0;
  std::string error;
  return r.U16(at - 2, &length) && r.Has(at, length) && DecodeRow(r.At(at), length, width, row, &error);
}

// Keeps the bytes because Row decodes from them later. Every row is decoded once here to check it,
// but only its offset is stored.
bool ReadImageFile(std::string bytes, ImageFile* im, std::string* error) {
  im->bytes = std::move(bytes);
  im->row_offsets.clear();
  const Reader r(im->bytes);
  uint32_t offset = 0;
  if (!ReadHeader(r, &offset, error) || !ReadDirectory(r, offset, &im->main, error)) return false;
  im->width = im->main.Value(kTagImageWidth);
  im->height = im->main.Value(kTagImageLength);
  const uint32_t compression = im->main.Value(kTagCompression);
  if (compression != kCompressionRows) {
    *error = "the main image has compression " + std::to_string(compression) + ", expected 128";
    return false;
  }
  // Height 0 is allowed: no rows are read and the end mark must follow the strip's start at once.
  if (im->width == 0 || im->width > 65535 || im->height > 65535) {
    *error = "the main image is " + std::to_string(im->width) + " x " + std::to_string(im->height);
    return false;
  }
  // 64 bits: a strip offset and count near 2^32 must not wrap round to a small end.
  uint64_t at = im->main.Value(kTagStripOffsets);
  const uint64_t strip_end = at + im->main.Value(kTagStripByteCounts);
  std::vector<uint8_t> decoded;
  im->row_offsets.reserve(im->height);
  // Each row must lie inside both the file and the strip's declared byte count. A zero length ends
  // the strip early and is an error.
  for (uint32_t row = 0; row < im->height; ++row) {
    uint16_t length = 0;
    if (at > r.size() || !r.U16(static_cast<size_t>(at), &length) || !r.Has(static_cast<size_t>(at) + 2, length) ||
        at + 2 + length > strip_end) {
      *error = "row " + std::to_string(row + 1) + " runs past the end of the strip";
      return false;
    }
    if (length == 0) {
      *error = "the strip ends after " + std::to_string(row) + " of " + std::to_string(im->height) + " rows";
      return false;
    }
    if (!DecodeRow(r.At(static_cast<size_t>(at) + 2), length, im->width, &decoded, error)) {
      *error = "row " + std::to_string(row + 1) + ": " + *error;
      return false;
    }
    im->row_offsets.push_back(static_cast<uint32_t>(at + 2));
    at += 2 + length;
  }
  // A two-byte 0 must follow the last row.
  uint16_t end_mark = 1;
  if (at > r.size() || !r.U16(static_cast<size_t>(at), &end_mark) || end_mark != 0) {
    *error = "the strip lacks its end mark after the last row";
    return false;
  }
  // A chained second directory describes a preview of width times height bytes, at most 80 x 80,
  // copied as it stands; the product is 64-bit so it cannot overflow.
  if (im->main.next != 0) {
    if (!ReadDirectory(r, im->main.next, &im->preview, error)) return false;
    im->preview_width = im->preview.Value(kTagImageWidth);
    im->preview_height = im->preview.Value(kTagImageLength);
    const uint32_t start = im->preview.Value(kTagStripOffsets);
    const uint64_t n = static_cast<uint64_t>(im->preview_width) * im->preview_height;
    if (n > 80 * 80 || !r.Has(start, static_cast<size_t>(n))) {
      *error = "the preview of " + std::to_string(im->preview_width) + " x " + std::to_string(im->preview_height) +
               " does not fit the file";
      return false;
    }
    im->preview_bytes.assign(r.At(start), r.At(start) + n);
  }
  return true;
}

namespace {

// Files larger than this are not read: the library's largest image file is about 170 MB.
constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;

// Reads a whole file whose size is known first, so that a huge file is refused, not loaded.
bool ReadBounded(const std::string& path, std::string* bytes, std::string* error) {
  // A path whose size cannot be read fails before any read, and so does a file over kMaxFileBytes.
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    *error = "cannot read the file";
    return false;
  }
  if (size > kMaxFileBytes) {
    *error = "the file has " + std::to_string(size) + " bytes, more than the reader takes (" +
             std::to_string(kMaxFileBytes) + ")";
    return false;
  }
  auto data = ReadFileBytes(path);
  if (!data) {
    *error = "cannot read the file";
    return false;
  }
  *bytes = std::move(*data);
  return true;
}

}  // namespace

std::vector<std::string> MachineFiles(const std::string& index_path, bool with_params) {
  // Drops only the last three characters, so the dot stays; an index path "job.XYZ" yields
  // "job.D01" and so on.
  const std::string base = index_path.substr(0, index_path.size() >= 3 ? index_path.size() - 3 : 0);
  std::vector<std::string> files = {index_path};
  // The two parameter files are added only when with_params is set.
  for (const char* ext : {"D01", "D02", "D03", "D05", "D06", "D09", "D11", "D12"}) files.push_back(base + ext);
  if (with_params) {
    files.push_back(base + "D10");
    files.push_back(base + "D45");
  }
  return files;
}

// Paths that are not regular files, or whose time cannot be read, are left out of the map.
FileTimes FileTimesOf(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  FileTimes times;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
      const auto t = fs::last_write_time(path, ec);
      if (!ec) times[path] = t;
    }
  }
  return times;
}

std::string IntentRecordPath(const std::string& index_path) {
  // Drops the last four characters, the dot with the extension, before adding ".INTENT".
  return index_path.substr(0, index_path.size() >= 4 ? index_path.size() - 4 : 0) + ".INTENT";
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name of the record: '%' and two hexadecimal digits stand for a byte.
std::string RecordName(const std::string& field) {
  std::string name;
  for (size_t i = 0; i < field.size(); ++i) {
    const int high = field[i] == '%' && i + 2 < field.size() ? HexDigit(field[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(field[i + 2]) : -1;
    if (low >= 0) {
      name += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      name += field[i];
    }
  }
  return name;
}

}  // namespace

// Returns true whenever the intent record exists, whatever it holds; what then explains it. An
// unreadable record still counts, but it lists no files and is reported as cut short.
bool InterruptedCommit(const std::string& index_path, std::string* what) {
  namespace fs = std::filesystem;
  const std::string path = IntentRecordPath(index_path);
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  *what = "a commit of this set is under way or was interrupted (" + path +
          " is there), so its files may be partly old and partly new; the next job on this output path puts the "
          "older set back.";
  // The record is a few hundred bytes; anything far larger is not read.
  const auto bytes = ReadFileBytes(path, 1 << 16);
  std::string files;
  bool whole = false;
  if (bytes) {
    for (const std::string& line : SplitLines(*bytes)) {
      // A line starting "end " marks the record as whole.
      if (line.compare(0, 4, "end ") == 0) whole = true;
      std::vector<std::string> fields(1);
      for (const char c : line) {
        if (c == '\t') {
          fields.emplace_back();
        } else {
          fields.back() += c;
        }
      }
      // Only lines of exactly four tab-separated fields name a file: field 1 is its name and field
      // 0 is shown beside it. Fields 2 and 3 say where its new and old contents are, and either
      // may be empty.
      if (fields.size() != 4) continue;
      files += "\n  " + Cp1252ToUtf8(RecordName(fields[1])) + " (" + fields[0];
      if (!fields[2].empty()) files += ", new content in " + Cp1252ToUtf8(RecordName(fields[2]));
      if (!fields[3].empty()) files += ", old content in " + Cp1252ToUtf8(RecordName(fields[3]));
      files += ")";
    }
  }
  if (!whole) {
    *what += " The record is cut short: it was being written when its process ended, before any file of the set "
             "was touched.";
  }
  if (!files.empty()) *what += " Its files:" + files;
  return true;
}

// Refuses a set that has an intent record before reading anything else. It then prints the index
// records, the five image planes and the three text files. A missing or bad file is reported and
// the rest is still printed, with false returned at the end. each_image, when given, sees each
// image that read without error and can fail the run by returning false.
bool PrintFileSet(const std::string& index_path, const ImageVisitor& each_image) {
  namespace fs = std::filesystem;
  std::string error;
  std::string bytes;
  std::string interrupted;
  if (InterruptedCommit(index_path, &interrupted)) {
    std::fprintf(stderr, "%s: %s\n", index_path.c_str(), interrupted.c_str());
    return false;
  }
  if (!ReadBounded(index_path, &bytes, &error)) {
    std::fprintf(stderr, "%s: %s\n", index_path.c_str(), error.c_str());
    return false;
  }
  std::vector<IndexRecord> records;
  if (!ReadIndexFile(bytes, &records, &error)) {
    std::fprintf(stderr, "%s: %s\n", index_path.c_str(), error.c_str());
    return false;
  }
  std::printf("index file %s: %lu bytes, %lu records\n", index_path.c_str(), static_cast<unsigned long>(bytes.size()),
              static_cast<unsigned long>(records.size()));
  for (const IndexRecord& rec : records) {
    const Directory& d = rec.directory;
    std::printf("  record at %u: file %u \"%s\", %u x %u, next %u\n", d.offset, d.Value(kTagStripOffsets),
                Cp1252ToUtf8(rec.name).c_str(), d.Value(kTagImageWidth), d.Value(kTagImageLength), d.next);
    PrintDirectory(d, "      ");
  }

  // The same base as MachineFiles: the index path without its last three characters.
  const std::string base = index_path.substr(0, index_path.size() >= 3 ? index_path.size() - 3 : 0);
  bool ok = true;
  const struct {
    const char* ext;
    const char* plane;
  } kImages[] = {{"D01", "plane 1 carriers"}, {"D02", "plane 2 ranges"}, {"D03", "plane 4 symbols"},
                 {"D05", "plane 5 densities"}, {"D06", "plane 6 tracks"}};
  for (const auto& file : kImages) {
    const std::string path = base + file.ext;
    std::string data;
    if (!ReadBounded(path, &data, &error)) {
      std::printf("image file %s: %s\n", path.c_str(), fs::exists(path) ? error.c_str() : "missing");
      ok = false;
      continue;
    }
    ImageFile image;
    if (!ReadImageFile(std::move(data), &image, &error)) {
      std::printf("image file %s: %s\n", path.c_str(), error.c_str());
      ok = false;
      continue;
    }
    std::printf("image file %s (%s): %u x %u, strip of %u bytes, preview %u x %u\n", path.c_str(), file.plane,
                image.width, image.height, image.main.Value(kTagStripByteCounts), image.preview_width,
                image.preview_height);
    PrintDirectory(image.main, "      ");
    if (each_image && !each_image(path, image, file.ext, file.plane)) ok = false;
  }
  for (const char* ext : {"D09", "D11", "D12"}) {
    const std::string path = base + ext;
    std::string text;
    if (!ReadBounded(path, &text, &error)) {
      std::printf("text file %s: %s\n", path.c_str(), fs::exists(path) ? error.c_str() : "missing");
      ok = false;
      continue;
    }
    std::printf("text file %s: %lu bytes\n", path.c_str(), static_cast<unsigned long>(text.size()));
    std::printf("%s\n", Cp1252ToUtf8(text).c_str());
  }
  return ok;
}

}  // namespace host
