// Test helper: writes a small machine file set (index, five image files, texts) byte by byte
// after the written formats, kept apart from the reader on purpose.
#ifndef CORVALIN_HOST_SYNTHETIC_SET_H_
#define CORVALIN_HOST_SYNTHETIC_SET_H_

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace host {

// Holds five planes of byte rows that tests edit cell by cell, then Write turns them into an index
// file, five TIFF image files and three text files. Each row is needles + 300 cells wide: with 10
// needles, cells 0–49 are 40, 50–149 are background, 150–159 hold needles 1–10, 160–259 are
// background, and 260–309 are 40.
class SyntheticSet {
 public:
  // `rows` machine rows over `needles` needles; every plane starts as a new model row would.
  SyntheticSet(uint32_t needles, uint32_t rows) : needles_(needles) {
    // These are the starting needle values for planes 0 to 4. Plane 1's background is 24; every
    // other plane's background is 6.
    const uint8_t needle_value[5] = {39, 6, 13, 0, 41};
    for (int p = 0; p < 5; ++p) {
      std::vector<uint8_t> row(needles + 300, p == 1 ? 24 : 6);
      // Both 50-cell borders are written by the same loop.
      for (uint32_t i = 0; i < 50; ++i) row[i] = row[needles + 250 + i] = 40;
      for (uint32_t i = 0; i < needles; ++i) row[150 + i] = needle_value[p];
      planes_[p].assign(rows, row);
    }
    // d09, d11 and d12 are CRLF texts written byte for byte. They are public so a test can replace
    // them before Write. d11 repeats the needle count passed to the constructor.
    d09 = " \r\nGeschwindigkeit:\r\n Farbe[a]: 600\r\n \r\nWarenabzug:\r\n Farbe [a]: W10\r\n \r\nFestigkeit:\r\n"
          " Farbe [a]: vorne: 01100N11 (00000) hinten: 01100N11 (00000)\r\n";
    d11 = " AN=" + std::to_string(needles) + ";\r\n NeedleDev=" + std::to_string(needles) + "[e];\r\n \r\n";
    d12 = " \r\n  [v]\r\n  {STITCH FRONT}=.1009\\1;\r\n \r\n  [h]\r\n  {STITCH REAR}=.1009\\19;\r\n \r\n  [n]\r\n"
          "  {NO KNITTING}=.1009\\5;\r\n  \r\n {INTARSIADEFINITIONS}\r\n [a],YC-NOFUN,\r\n {NOFUN}=.1009\\40;\r\n";
  }

  // Plane by the order of the files (0 D01 … 4 D06); row and needle from 1.
  uint8_t& Needle(int plane, uint32_t row, uint32_t needle) { return planes_[plane][row - 1][149 + needle]; }
  // Rows count from 1. Left cell 0 is the row's first cell, and Right cell 0 is the first cell of
  // the right border, at needles + 250. Neither accessor checks bounds.
  uint8_t& Left(int plane, uint32_t row, uint32_t cell) { return planes_[plane][row - 1][cell]; }
  uint8_t& Right(int plane, uint32_t row, uint32_t cell) { return planes_[plane][row - 1][needles_ + 250 + cell]; }
  // The range is inclusive at both ends. When first is greater than last, nothing is set.
  void SetNeedles(int plane, uint32_t row, uint32_t first, uint32_t last, uint8_t v) {
    for (uint32_t n = first; n <= last; ++n) Needle(plane, row, n) = v;
  }

  std::string d09, d11, d12;

  // Writes STEM.IDX and its files into `dir`; returns the index path.
  std::string Write(const std::filesystem::path& dir, const std::string& stem) const {
    std::filesystem::create_directories(dir);
    // The file for plane p gets extension exts[p].
    const char* exts[5] = {"D01", "D02", "D03", "D05", "D06"};
    for (int p = 0; p < 5; ++p) Save(dir / (stem + "." + exts[p]), ImageFile(planes_[p]));
    Save(dir / (stem + ".D09"), d09);
    Save(dir / (stem + ".D11"), d11);
    Save(dir / (stem + ".D12"), d12);
    const std::string index = (dir / (stem + ".IDX")).string();
    // The index is written after the files it names.
    Save(index, IndexFile(stem));
    return index;
  }

  static void Save(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps CRLF texts and image bytes unchanged. Stream errors are not reported.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Writes little-endian, which matches the "II" byte-order mark of the headers.
  static void Put16(std::string* s, uint32_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8 & 0xFF));
  }
  static void Put32(std::string* s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
  }
  // Writes one 12-byte TIFF directory entry: tag, field type, count and value or offset.
  static void Entry(std::string* s, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(s, tag);
    Put16(s, type);
    Put32(s, count);
    Put32(s, value);
  }

  // The row encoding: runs of up to 63 as 192 + n, b; a single byte below 63 as itself.
  static std::string Encode(const std::vector<uint8_t>& row) {
    std::string out;
    for (size_t i = 0; i < row.size();) {
      // A run is capped at 63 bytes. For example, 100 equal bytes b become 255,b then 229,b.
      size_t n = 1;
      while (i + n < row.size() && row[i + n] == row[i] && n < 63) ++n;
      // Only a lone byte below 63 is written as itself. A lone byte of 63 or more becomes 193,b,
      // so a literal byte can never be mistaken for a run marker.
      if (n == 1 && row[i] < 63) {
        out.push_back(static_cast<char>(row[i]));
      } else {
        out.push_back(static_cast<char>(192 + n));
        out.push_back(static_cast<char>(row[i]));
      }
      i += n;
    }
    return out;
  }

  static std::string ImageFile(const std::vector<std::vector<uint8_t>>& rows) {
    // The width is taken from the first row. With no rows it falls back to 300.
    const uint32_t width = rows.empty() ? 300 : static_cast<uint32_t>(rows[0].size());
    std::string strip;
    for (const auto& r : rows) {
      const std::string e = Encode(r);
      // Each row is prefixed with its encoded length as 16 bits, and a zero length closes the
      // strip.
      Put16(&strip, static_cast<uint32_t>(e.size()));
      strip += e;
    }
    Put16(&strip, 0);
    const uint32_t s = static_cast<uint32_t>(strip.size());
    // Each directory is 2 + 16×12 + 4 = 198 bytes, so its data starts at d + 198. The strip (x
    // bytes) comes first, then two 8-byte resolution rationals at d+198+x and d+206+x, then the
    // 768-value colour map at d+214+x.
    auto directory = [&](std::string* f, uint32_t d, bool main) {
      const uint32_t h = main ? static_cast<uint32_t>(rows.size()) : 1;
      const uint32_t x = main ? s : 1;
      Put16(f, 16);
      Entry(f, 273, 4, 1, d + 198);
      Entry(f, 254, 4, 1, main ? 0 : 1);
      Entry(f, 256, 4, 1, main ? width : 1);
      Entry(f, 257, 4, 1, h);
      Entry(f, 258, 3, 1, 8);
      Entry(f, 259, 3, 1, main ? 128 : 1);
      Entry(f, 262, 3, 1, 3);
      Entry(f, 277, 3, 1, 1);
      Entry(f, 278, 4, 1, h);
      Entry(f, 279, 4, 1, x);
      Entry(f, 282, 5, 1, d + 198 + x);
      Entry(f, 283, 5, 1, d + 206 + x);
      Entry(f, 284, 3, 1, 1);
      Entry(f, 296, 3, 1, 2);
      Entry(f, 317, 3, 1, 1);
      Entry(f, 320, 3, 768, d + 214 + x);
    };
    std::string f = "II";
    Put16(&f, 42);
    Put32(&f, 8);
    directory(&f, 8, true);
    // This is where the second directory lands: 8 header + 198 directory + s strip + 16 resolution
    // + 1536 colour map = 1758 + s.
    Put32(&f, 1758 + s);
    f += strip;
    for (uint32_t v : {72u, 1u, 72u, 1u}) Put32(&f, v);
    f.append(1536, '\0');
    // The second image is 1×1, subfile type 1, compression 1. Its one-byte strip is the first
    // row's first cell.
    directory(&f, 1758 + s, false);
    // A next-directory offset of 0 ends the directory chain.
    Put32(&f, 0);
    f.push_back(static_cast<char>(rows.empty() ? 0 : rows[0][0]));
    for (uint32_t v : {72u, 1u, 72u, 1u}) Put32(&f, v);
    f.append(1536, '\0');
    return f;
  }

  // Writes one 18-entry directory per file number. Tag 273 carries the file number itself, not an
  // offset. Tag 269 points at a field holding a length byte followed by the file name, for example
  // stem "A" gives "A.D02".
  std::string IndexFile(const std::string& stem) const {
    std::string f = "II";
    Put16(&f, 42);
    Put32(&f, 8);
    const uint32_t numbers[] = {1, 2, 4, 5, 6, 9, 11};
    const uint32_t rows = planes_[0].empty() ? 0 : static_cast<uint32_t>(planes_[0].size());
    for (size_t k = 0; k < 7; ++k) {
      const uint32_t n = numbers[k];
      const bool image = n <= 6;
      const uint32_t d = static_cast<uint32_t>(f.size());
      // The plane-2 directory reports one row more than the planes hold.
      const uint32_t r = rows + (n == 2 ? 1 : 0);
      Put16(&f, 18);
      Entry(&f, 273, 4, 1, n);
      Entry(&f, 254, 4, 1, 0);
      Entry(&f, 256, 4, 1, needles_);
      Entry(&f, 257, 4, 1, r);
      Entry(&f, 258, 3, 1, 8);
      Entry(&f, 259, 3, 1, 1);
      Entry(&f, 262, 3, 1, 3);
      Entry(&f, 277, 3, 1, 1);
      Entry(&f, 278, 4, 1, r);
      // The byte count is width times rows, one byte per cell.
      Entry(&f, 279, 4, 1, needles_ * r);
      Entry(&f, 282, 5, 1, d + 222);
      Entry(&f, 283, 5, 1, d + 230);
      Entry(&f, 284, 3, 1, 1);
      Entry(&f, 296, 3, 1, 2);
      Entry(&f, 317, 3, 1, 1);
      Entry(&f, 320, 3, 768, 0);
      Entry(&f, 269, 3, 81, d + 238);
      Entry(&f, 270, 3, 81, d + 319);
      // In image directories the 16 resolution bytes follow the directory, so the next directory
      // starts 400 bytes on; for numbers 9 and 11 it starts 384 bytes on. The last directory gets
      // offset 0, which ends the chain.
      Put32(&f, k + 1 < 7 ? d + (image ? 400 : 384) : 0);
      if (image) {
        for (uint32_t v : {72u, 1u, 72u, 1u}) Put32(&f, v);
      }
      std::string name = stem + ".D" + (n < 10 ? "0" : "") + std::to_string(n);
      std::string field(81, '\0');
      field[0] = static_cast<char>(name.size());
      field.replace(1, name.size(), name);
      f += field;
      // The second 81-byte field, the one tag 270 points to, stays all zeros.
      f.append(81, '\0');
    }
    return f;
  }

 private:
  uint32_t needles_;
  // Each planes_[p] holds one full row per machine row, borders included, indexed from 0.
  std::vector<std::vector<uint8_t>> planes_[5];
};

}  // namespace host

#endif  // CORVALIN_HOST_SYNTHETIC_SET_H_
