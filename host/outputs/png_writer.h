// A streaming PNG writer: pixel rows go in one at a time, top first, and leave compressed at
// once, so that a picture of any height needs memory for a few rows only. Its own deflate
// coder is made for the host's flat-coloured pictures and builds on every target without a
// compression library (the 32-bit targets have none): one block with the fixed Huffman codes;
// matches from a run of one byte, the last distance (repeated cells) or a one-probe hash; rows
// filtered Sub, a row like the one above as Up (all zeros, coded without a look at its bytes),
// and a row like one of the last few coded rows as one reference to it.
#ifndef CORVALIN_HOST_PNG_WRITER_H_
#define CORVALIN_HOST_PNG_WRITER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/sinks.h"

namespace host {

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);  // start with 0
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);  // start with 1
// The Adler-32 of two pieces joined, from the sums of each and the length of the second.
uint32_t AdlerCombine(uint32_t first, uint32_t second, uint64_t second_size);

// The zlib stream of one deflate block with the fixed codes. Matches never reach past the
// bytes of the current Add call; the 32 KiB history spans calls.
class Deflater {
 public:
  explicit Deflater(ByteSink* out) : out_(out) {}
  bool Add(const uint8_t* data, size_t size);
  // Add without a copy: the caller writes `size` bytes at Next(size), then calls Compress(size).
  uint8_t* Next(size_t size);
  bool Compress(size_t size);
  // The same as Add of `lead` followed by `zeros` zero bytes, in time for their matches only:
  // a row filtered to nothing.
  bool AddZeros(uint8_t lead, size_t zeros);
  // The `size` bytes that stood `distance` bytes back once more (distance >= size, within the
  // window), whose own Adler-32 is `adler`: in time for their matches only.
  bool Repeat(uint64_t distance, size_t size, uint32_t adler);
  // Bytes taken so far, and the Adler-32 of the last piece alone.
  uint64_t Position() const { return base_ + filled_; }
  uint32_t LastAdler() const { return last_adler_; }
  bool Finish();  // end of block, Adler-32; flushes everything to the sink

 private:
  void Start();
  void Slide(size_t needed);
  void Account(uint32_t adler, size_t size);
  void Matches(size_t size, uint32_t distance);
  void Literal(uint8_t byte);
  void Match(uint32_t length, uint32_t distance);
  void Bits(uint32_t value, int count);
  bool Flush(bool all);

  ByteSink* out_;
  bool started_ = false;
  bool ok_ = true;
  uint32_t adler_ = 1;
  uint32_t last_adler_ = 1;
  std::vector<uint8_t> window_;  // history, then the current bytes
  uint64_t base_ = 0;            // stream position of window_[0]
  size_t filled_ = 0;            // bytes of window_ in use
  std::vector<uint32_t> head_;   // per hash: stream position + 1 of its latest string
  uint32_t last_distance_ = 0;
  uint64_t bit_buffer_ = 0;
  int bit_count_ = 0;
  std::vector<uint8_t> pending_;  // coded bytes not yet handed to the sink
};

// RGB, 8 bits per sample, no interlace. Rows beyond `height` are refused; Finish fails when
// rows are missing.
class PngWriter : public PixelRows {
 public:
  explicit PngWriter(ByteSink* out);
  ~PngWriter() override;
  bool Begin(uint32_t width, uint32_t height);
  bool AddRow(const uint8_t* rgb) override;
  bool Finish();

 private:
  class IdatSink;
  ByteSink* out_;
  std::unique_ptr<IdatSink> idat_;
  std::unique_ptr<Deflater> deflater_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rows_ = 0;
  bool ok_ = false;
  std::vector<uint8_t> previous_;
  // The last few rows coded in full, to be repeated by reference when they come again (the
  // grid line under every band of cells).
  struct Coded {
    std::vector<uint8_t> rgb;
    uint64_t position = 0;  // where its filtered bytes start in the stream
    uint32_t adler = 1;     // of its filtered bytes alone
    bool used = false;
  };
  static constexpr size_t kCodedRows = 4;
  Coded coded_[kCodedRows];
  size_t next_coded_ = 0;
};

}  // namespace host

#endif  // CORVALIN_HOST_PNG_WRITER_H_
