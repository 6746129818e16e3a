#include "outputs/png_writer.h"

#include <cstring>
#include <limits>

namespace host {
namespace {

constexpr size_t kHistory = 32768;   // the deflate window
constexpr uint32_t kAdlerMod = 65521;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kMinMatch = 3;
constexpr int kHashBits = 15;
constexpr size_t kSinkChunk = 1 << 16;  // coded bytes handed on at a time (one IDAT chunk)
// A match at the last distance this long is taken without looking further.
constexpr uint32_t kGoodRepeat = 32;
// Positions inside longer matches are not entered into the hash table.
constexpr uint32_t kMaxInsert = 16;

uint32_t Reverse(uint32_t code, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
  return r;
}

// The fixed Huffman codes of deflate, bit-reversed for the LSB-first bit stream, with the extra
// bits of lengths folded in: value and bit count per literal and per match length.
struct FixedCodes {
  uint16_t literal[257];
  uint8_t literal_bits[257];
  uint32_t length[kMaxMatch + 1];
  uint8_t length_bits[kMaxMatch + 1];
  uint8_t distance[30];

  FixedCodes() {
    for (uint32_t v = 0; v <= 256; ++v) {
      uint32_t code, bits;
      if (v <= 143) {
        code = 0x30 + v, bits = 8;
      } else if (v <= 255) {
        code = 0x190 + (v - 144), bits = 9;
      } else {
        code = v - 256, bits = 7;
      }
      literal[v] = static_cast<uint16_t>(Reverse(code, static_cast<int>(bits)));
      literal_bits[v] = static_cast<uint8_t>(bits);
    }
    static const uint16_t kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (uint32_t len = kMinMatch; len <= kMaxMatch; ++len) {
      int i = 28;
      while (kBase[i] > len) --i;
      const uint32_t symbol = 257 + i;  // 257..279: 7 bits from 0; 280..285: 8 bits from 0xC0
      const uint32_t code = symbol < 280 ? Reverse(symbol - 256, 7) : Reverse(0xC0 + (symbol - 280), 8);
      const int bits = symbol < 280 ? 7 : 8;
      length[len] = code | (len - kBase[i]) << bits;
      length_bits[len] = static_cast<uint8_t>(bits + kExtra[i]);
    }
    for (uint32_t d = 0; d < 30; ++d) distance[d] = static_cast<uint8_t>(Reverse(d, 5));
  }
};
const FixedCodes& Codes() {
  static const FixedCodes codes;
  return codes;
}

uint32_t Hash(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Bytes that a and b have in common, at most max. Four bytes at a time: the history is short
// only in its length, not in how often it is compared.
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t max) {
  uint32_t n = 0;
  while (n + 4 <= max) {
    uint32_t x, y;
    std::memcpy(&x, a + n, 4);
    std::memcpy(&y, b + n, 4);
    if (x != y) return n + static_cast<uint32_t>(__builtin_ctz(x ^ y)) / 8;  // little-endian
    n += 4;
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data.
bool WriteChunk(ByteSink* out, const char type[4], const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBig32(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = Crc32(0, head + 4, 4);
  crc = Crc32(crc, data, size);
  uint8_t tail[4];
  PutBig32(tail, crc);
  return out->Append(head, 8) && (size == 0 || out->Append(data, size)) && out->Append(tail, 4);
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t AdlerCombine(uint32_t first, uint32_t second, uint64_t second_size) {
  // a = a1 + a2 - 1 and b = b1 + b2 + n (a1 - 1), the sums of the joined bytes; mod 65521.
  const uint64_t n = second_size % kAdlerMod;
  const uint64_t a1 = first & 0xFFFF, b1 = first >> 16, a2 = second & 0xFFFF, b2 = second >> 16;
  const uint64_t a = (a1 + a2 + kAdlerMod - 1) % kAdlerMod;
  const uint64_t b = (b1 + b2 + n * ((a1 + kAdlerMod - 1) % kAdlerMod)) % kAdlerMod;
  return static_cast<uint32_t>(b << 16 | a);
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  constexpr uint32_t kMod = kAdlerMod;
  constexpr size_t kRun = 5552;  // the longest run whose sums cannot pass 32 bits
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (size > 0) {
    const size_t n = size < kRun ? size : kRun;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      a += data[i], b += a;
      a += data[i + 1], b += a;
      a += data[i + 2], b += a;
      a += data[i + 3], b += a;
      a += data[i + 4], b += a;
      a += data[i + 5], b += a;
      a += data[i + 6], b += a;
      a += data[i + 7], b += a;
    }
    for (; i < n; ++i) a += data[i], b += a;
    a %= kMod;
    b %= kMod;
    data += n;
    size -= n;
  }
  return b << 16 | a;
}

void Deflater::Start() {
  started_ = true;
  head_.assign(size_t{1} << kHashBits, 0);
  pending_.reserve(kSinkChunk + 16);
  pending_.push_back(0x78);  // deflate, 32 KiB window
  pending_.push_back(0x01);  // fastest; header check
  Bits(1, 1);                // the one and final block ...
  Bits(1, 2);                // ... with the fixed codes
}

void Deflater::Bits(uint32_t value, int count) {
  bit_buffer_ |= static_cast<uint64_t>(value) << bit_count_;
  bit_count_ += count;
  if (bit_count_ >= 32) {
    const uint32_t word = static_cast<uint32_t>(bit_buffer_);
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    pending_.insert(pending_.end(), bytes, bytes + 4);
    bit_buffer_ >>= 32;
    bit_count_ -= 32;
  }
}

void Deflater::Literal(uint8_t byte) { Bits(Codes().literal[byte], Codes().literal_bits[byte]); }

void Deflater::Match(uint32_t length, uint32_t distance) {
  const FixedCodes& c = Codes();
  Bits(c.length[length], c.length_bits[length]);
  const uint32_t x = distance - 1;
  uint32_t code, extra_bits;
  if (x < 4) {
    code = x, extra_bits = 0;
  } else {
    const uint32_t n = 31 - static_cast<uint32_t>(__builtin_clz(x));
    code = 2 * n + ((x >> (n - 1)) & 1);
    extra_bits = n - 1;
  }
  const uint32_t extra = extra_bits == 0 ? 0 : x & ((1u << extra_bits) - 1);
  Bits(c.distance[code] | extra << 5, 5 + static_cast<int>(extra_bits));
}

bool Deflater::Flush(bool all) {
  if (!ok_) return false;
  if (pending_.size() >= kSinkChunk || (all && !pending_.empty())) {
    ok_ = out_->Append(pending_.data(), pending_.size());
    pending_.clear();
  }
  return ok_;
}

// Keeps the last kHistory bytes and makes room for `needed` more; hash entries move along.
void Deflater::Slide(size_t needed) {
  if (filled_ + needed <= window_.size()) return;
  const size_t keep = filled_ < kHistory ? filled_ : kHistory;
  const size_t shift = filled_ - keep;
  if (shift > 0) {
    // Hash entries hold stream positions: they stay as they are.
    std::memmove(window_.data(), window_.data() + shift, keep);
    base_ += shift;
    filled_ = keep;
  }
  if (filled_ + needed > window_.size()) window_.resize(kHistory + needed + 8 * kHistory);
}

bool Deflater::Add(const uint8_t* data, size_t size) {
  if (size > 0) std::memcpy(Next(size), data, size);
  return Compress(size);
}

uint8_t* Deflater::Next(size_t size) {
  Slide(size);
  return window_.data() + filled_;
}

void Deflater::Account(uint32_t adler, size_t size) {
  adler_ = AdlerCombine(adler_, adler, size);
  last_adler_ = adler;
}

bool Deflater::Compress(size_t size) {
  if (!ok_) return false;
  if (!started_) Start();
  uint8_t* w = window_.data();
  Account(Adler32(1, w + filled_, size), size);
  const size_t end = filled_ + size;
  size_t p = filled_;
  while (p < end) {
    const uint32_t room = end - p < kMaxMatch ? static_cast<uint32_t>(end - p) : kMaxMatch;
    uint32_t best = 0, distance = 0;
    if (room >= kMinMatch) {
      // A run of one byte has the shortest code; runs and repeated cells then keep their
      // distance: try these before the hash table.
      if (p > 0 && w[p - 1] == w[p]) {
        best = CommonLength(w + p - 1, w + p, room);
        distance = 1;
      }
      if (best < room && last_distance_ > 1 && p >= last_distance_) {
        const uint32_t n = CommonLength(w + p - last_distance_, w + p, room);
        if (n > best) best = n, distance = last_distance_;
      }
      if (best < kGoodRepeat && best < room) {
        // Stream positions + 1, kept in 32 bits: an entry from 4 GiB back may alias a recent
        // one, but a match is taken only where the bytes agree.
        const uint32_t here = static_cast<uint32_t>(base_ + p + 1);
        uint32_t& slot = head_[Hash(w + p)];
        const uint32_t candidate = slot;
        slot = here;
        if (candidate != 0) {
          const uint32_t d = here - candidate;
          if (d != 0 && d <= kHistory && d <= p && d != last_distance_ && d != 1) {
            const uint32_t n = CommonLength(w + p - d, w + p, room);
            if (n > best) best = n, distance = d;
          }
        }
      }
    }
    if (best >= kMinMatch) {
      Match(best, distance);
      last_distance_ = distance;
      if (best <= kMaxInsert) {
        for (size_t q = p + 1; q < p + best && q + kMinMatch <= end; ++q) {
          head_[Hash(w + q)] = static_cast<uint32_t>(base_ + q + 1);
        }
      }
      p += best;
    } else {
      Literal(w[p]);
      ++p;
    }
    if (pending_.size() >= kSinkChunk && !Flush(false)) return false;
  }
  filled_ = end;
  return true;
}

// `size` bytes as matches of one distance: a last match is kept at three bytes or more.
void Deflater::Matches(size_t size, uint32_t distance) {
  while (size >= kMinMatch) {
    uint32_t n = size > kMaxMatch ? kMaxMatch : static_cast<uint32_t>(size);
    if (size - n > 0 && size - n < kMinMatch) n -= kMinMatch;
    Match(n, distance);
    size -= n;
    if (pending_.size() >= kSinkChunk) Flush(false);
  }
}

bool Deflater::AddZeros(uint8_t lead, size_t zeros) {
  if (!ok_) return false;
  if (!started_) Start();
  // The sum of a lead and zeros: the lead once, then the running sum `zeros` times more.
  const uint32_t a = (1 + lead) % kAdlerMod;
  const uint32_t b = static_cast<uint32_t>((a + static_cast<uint64_t>(a) * (zeros % kAdlerMod)) % kAdlerMod);
  Account(b << 16 | a, zeros + 1);
  Slide(zeros + 1);
  uint8_t* w = window_.data();
  w[filled_] = lead;
  std::memset(w + filled_ + 1, 0, zeros);
  // No hash entries: later strings find these zeros by the run and last-distance candidates.
  Literal(lead);
  size_t left = zeros;
  if (left > 0 && lead != 0) {
    Literal(0);
    --left;
  }
  if (left >= kMinMatch) {
    Matches(left, 1);
    last_distance_ = 1;
  } else {
    for (; left > 0; --left) Literal(0);
  }
  filled_ += zeros + 1;
  return Flush(false);
}

bool Deflater::Repeat(uint64_t distance, size_t size, uint32_t adler) {
  if (!ok_) return false;
  if (!started_) Start();
  if (distance < size || distance > kHistory || distance > filled_ || size < kMinMatch) return ok_ = false;
  Slide(size);  // keeps the last kHistory bytes: the copied ones among them
  uint8_t* w = window_.data();
  std::memcpy(w + filled_, w + filled_ - distance, size);
  Account(adler, size);
  Matches(size, static_cast<uint32_t>(distance));
  last_distance_ = static_cast<uint32_t>(distance);
  filled_ += size;
  return Flush(false);
}

bool Deflater::Finish() {
  if (!ok_) return false;
  if (!started_) Start();
  Bits(Codes().literal[256], Codes().literal_bits[256]);  // end of block
  while (bit_count_ > 0) {  // the last bits, padded to a byte
    pending_.push_back(static_cast<uint8_t>(bit_buffer_));
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
  }
  bit_buffer_ = 0;
  bit_count_ = 0;
  uint8_t check[4];
  PutBig32(check, adler_);
  pending_.insert(pending_.end(), check, check + 4);
  return Flush(true);
}

class PngWriter::IdatSink : public ByteSink {
 public:
  explicit IdatSink(ByteSink* out) : out_(out) {}
  bool Append(const uint8_t* data, size_t size) override { return WriteChunk(out_, "IDAT", data, size); }

 private:
  ByteSink* out_;
};

PngWriter::PngWriter(ByteSink* out) : out_(out) {}
PngWriter::~PngWriter() = default;

bool PngWriter::Begin(uint32_t width, uint32_t height) {
  constexpr uint32_t kMaxDimension = 0x7FFFFFFFu;
  const uint64_t row_bytes = static_cast<uint64_t>(width) * 3 + 1;
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
      row_bytes > std::numeric_limits<size_t>::max() / 4) {
    return ok_ = false;
  }
  width_ = width;
  height_ = height;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t ihdr[13];
  PutBig32(ihdr, width);
  PutBig32(ihdr + 4, height);
  ihdr[8] = 8;   // bits per sample
  ihdr[9] = 2;   // RGB
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filters
  ihdr[12] = 0;  // no interlace
  previous_.assign(static_cast<size_t>(row_bytes - 1), 0);
  idat_ = std::make_unique<IdatSink>(out_);
  deflater_ = std::make_unique<Deflater>(idat_.get());
  return ok_ = out_->Append(kSignature, 8) && WriteChunk(out_, "IHDR", ihdr, 13);
}

bool PngWriter::AddRow(const uint8_t* rgb) {
  if (!ok_ || rows_ >= height_) return ok_ = false;
  const size_t n = previous_.size();
  if (rows_ > 0 && std::memcmp(rgb, previous_.data(), n) == 0) {
    // Up: a row like the one above is all zeros.
    ++rows_;
    return ok_ = deflater_->AddZeros(2, n);
  }
  const uint64_t position = deflater_->Position();
  for (const Coded& c : coded_) {
    const uint64_t distance = position - c.position;
    if (c.used && distance >= n + 1 && distance <= kHistory && std::memcmp(rgb, c.rgb.data(), n) == 0) {
      std::memcpy(previous_.data(), rgb, n);
      ++rows_;
      return ok_ = deflater_->Repeat(distance, n + 1, c.adler);
    }
  }
  // Sub, written straight into the coder's window: a run of one colour is all zeros after its
  // first pixel.
  uint8_t* f = deflater_->Next(n + 1);
  f[0] = 1;
  size_t i = 0;
  for (; i < 3 && i < n; ++i) f[1 + i] = rgb[i];
  // Four bytes at a time, each byte subtracted on its own (no borrow between bytes).
  constexpr uint32_t kHigh = 0x80808080u;
  for (; i + 4 <= n; i += 4) {
    uint32_t x, y;
    std::memcpy(&x, rgb + i, 4);
    std::memcpy(&y, rgb + i - 3, 4);
    const uint32_t d = ((x | kHigh) - (y & ~kHigh)) ^ ((x ^ ~y) & kHigh);
    std::memcpy(f + 1 + i, &d, 4);
  }
  for (; i < n; ++i) f[1 + i] = static_cast<uint8_t>(rgb[i] - rgb[i - 3]);
  std::memcpy(previous_.data(), rgb, n);
  ++rows_;
  ok_ = deflater_->Compress(n + 1);
  Coded& c = coded_[next_coded_];
  next_coded_ = (next_coded_ + 1) % kCodedRows;
  c.rgb.assign(rgb, rgb + n);
  c.position = position;
  c.adler = deflater_->LastAdler();
  c.used = true;
  return ok_;
}

bool PngWriter::Finish() {
  if (!ok_ || rows_ != height_) return ok_ = false;
  ok_ = deflater_->Finish() && WriteChunk(out_, "IEND", nullptr, 0);
  return ok_;
}

}  // namespace host
