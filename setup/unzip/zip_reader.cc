/*
 * Finds one entry in an in-memory zip archive and unpacks it, either by copying stored bytes or by
 * running a deflate decoder, then checks the result against the entry's CRC-32. ExtractFromZip
 * searches backwards for the end-of-central-directory record, walks the central directory to the
 * first matching name, follows the local header to the data and hands deflated data to Inflate.
 * Inflate reads block headers through one BitReader shared by the stored, fixed and dynamic block
 * decoders, which all append to the same output vector. The fixed and dynamic decoders build
 * canonical Huffman codes with BuildHuffman and decode symbols through InflateCodes. The declared
 * unpacked size travels down as a cap that each write checks.
 */
#include "unzip/zip_reader.h"

#include <array>
#include <cstddef>
#include <new>

namespace setup {
namespace {

// Bounds-checked little-endian reads; false once the data ends.
bool Read16(std::span<const uint8_t> d, size_t at, uint32_t* v) {
  // Two comparisons so no subtraction can wrap: at > size rejects offsets past the end, and only
  // then is size - at computed; e.g. size 10 and at 9 leave 1 byte, fewer than 2, so the read
  // fails.
  if (at > d.size() || d.size() - at < 2) return false;
  *v = static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8;
  return true;
}
bool Read32(std::span<const uint8_t> d, size_t at, uint32_t* v) {
  uint32_t lo = 0, hi = 0;
  // Both halves go through Read16, so the bounds test lives in one place; e.g. bytes 50 4B 05 06
  // give lo 0x4B50 and hi 0x0605, hence 0x06054B50.
  if (!Read16(d, at, &lo) || !Read16(d, at + 2, &hi)) return false;
  *v = lo | hi << 16;
  return true;
}

// Only ASCII a..z are folded; every other byte, including non-ASCII letters, must match exactly.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameBaseName(std::string_view entry, std::string_view name) {
  // Either slash counts as a folder separator, so a name that itself contains a slash can never
  // match the part after the last one.
  const size_t slash = entry.find_last_of("/\\");
  if (slash != std::string_view::npos) entry = entry.substr(slash + 1);
  // Equal lengths first, so the loop can index name with the same i.
  if (entry.size() != name.size()) return false;
  for (size_t i = 0; i < entry.size(); ++i) {
    if (Fold(entry[i]) != Fold(name[i])) return false;
  }
  return true;
}

// ---- inflate ------------------------------------------------------------------------------

constexpr int kMaxBits = 15;

// A canonical Huffman code as counts of codes per length and symbols in code order.
struct Huffman {
  // count[len] is the number of symbols whose code has length len; count[0] collects unused
  // symbols.
  std::array<uint16_t, kMaxBits + 1> count{};
  // 288 fits the largest alphabet, the fixed literal/length code; symbols are sorted by code
  // length, then by symbol value.
  std::array<uint16_t, 288> symbol{};
};

// Builds the code from code lengths; false for an over-subscribed set. Incomplete sets are
// allowed (a distance code of one symbol is legal).
bool BuildHuffman(const uint8_t* lengths, int n, Huffman* h) {
  h->count.fill(0);
  // Each length must be at most kMaxBits, since it indexes count directly.
  for (int s = 0; s < n; ++s) ++h->count[lengths[s]];
  // A set with no used codes is accepted; Decode on it never finds a symbol and returns a negative
  // value.
  if (h->count[0] == n) return true;
  // left counts codes still free at the current length: one code of length 0, doubled per length,
  // minus those used; e.g. lengths {1,1,1} give 2 - 3 = -1, over-subscribed.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - h->count[len];
    if (left < 0) return false;
  }
  std::array<uint16_t, kMaxBits + 2> offset{};
  // offset[len] is where length-len symbols begin in symbol[]; e.g. one code of length 1 and two
  // of length 2 give offset[2] = 1 and offset[3] = 3.
  for (int len = 1; len < kMaxBits; ++len) offset[len + 1] = offset[len] + h->count[len];
  for (int s = 0; s < n; ++s) {
    // Visiting symbols in ascending order inside each length yields the canonical order that
    // Decode depends on.
    if (lengths[s] != 0) h->symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  return true;
}

// Reads deflate's least-significant-bit-first packing, holding the bits fetched but not yet used
// in buffer_.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> in) : in_(in) {}

  // Returns -1 past the end of the input.
  int Bits(int n) {
    while (count_ < n) {
      if (pos_ >= in_.size()) return -1;
      // A new byte goes above the bits already held, matching deflate's bit order.
      buffer_ |= static_cast<uint32_t>(in_[pos_++]) << count_;
      count_ += 8;
    }
    // n must stay below 32 for this mask; callers ask for at most 13. Bits(0) returns 0 and reads
    // nothing.
    const int v = static_cast<int>(buffer_ & ((1u << n) - 1));
    buffer_ >>= n;
    count_ -= n;
    return v;
  }
  // Codes are stored most significant bit first, so they are read one bit at a time.
  int Decode(const Huffman& h) {
    // code is the bits read so far, first the first code of the current length, index where that
    // length's symbols start in symbol[].
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      const int bit = Bits(1);
      if (bit < 0) return -1;
      code |= bit;
      const int n = h.count[len];
      // The test means first <= code < first + n; e.g. with one code of length 1 and two of length
      // 2, bits 1 then 0 give code 2 at length 2, first 2, so symbol[1 + 0].
      if (code - n < first) return h.symbol[index + (code - first)];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    // A pattern longer than any code, possible with an incomplete set; callers treat any negative
    // result as damage.
    return -2;
  }
  void AlignToByte() {
    // Bits fetches a byte only when it needs one, so fewer than eight bits are held and pos_
    // already points at the next whole byte.
    buffer_ = 0;
    count_ = 0;
  }
  size_t pos() const { return pos_; }
  // No bounds check here; InflateStored checks the length against input() before skipping.
  void Skip(size_t n) { pos_ += n; }
  std::span<const uint8_t> input() const { return in_; }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  uint32_t buffer_ = 0;
  int count_ = 0;
};

// Indexed by length symbol - 257; e.g. symbol 265 is index 8, base 11 with one extra bit, giving
// 11 or 12.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol; e.g. symbol 4 is base 5 with one extra bit, giving 5 or 6.
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Every block decoder checks the room left under the limit before it writes: the output never
// grows past the declared size, however much the stream would produce.
ZipError InflateCodes(BitReader& in, const Huffman& lengths, const Huffman& dists, size_t limit,
                      std::vector<uint8_t>* out) {
  for (;;) {
    int symbol = in.Decode(lengths);
    if (symbol < 0) return ZipError::kCorrupt;
    if (symbol < 256) {
      // The output already holds limit bytes, so one more literal would pass the declared size.
      if (out->size() >= limit) return ZipError::kCorrupt;
      out->push_back(static_cast<uint8_t>(symbol));
      continue;
    }
    if (symbol == 256) return ZipError::kNone;
    symbol -= 257;
    // Symbols 286 and 287 exist in the fixed code but carry no length.
    if (symbol >= 29) return ZipError::kCorrupt;
    // The length's extra bits come before the distance code in the stream, so the reads must run
    // in this order.
    const int len_extra = in.Bits(kLengthExtra[symbol]);
    const int d = in.Decode(dists);
    if (len_extra < 0 || d < 0 || d >= 30) return ZipError::kCorrupt;
    const int dist_extra = in.Bits(kDistExtra[d]);
    if (dist_extra < 0) return ZipError::kCorrupt;
    const size_t length = kLengthBase[symbol] + static_cast<size_t>(len_extra);
    const size_t dist = kDistBase[d] + static_cast<size_t>(dist_extra);
    // A distance reaching before the first output byte, or a copy past the cap, is damage; limit -
    // out->size() cannot underflow because out never exceeds limit.
    if (dist > out->size() || length > limit - out->size()) return ZipError::kCorrupt;
    // Byte by byte: a copy may overlap the bytes it produces.
    for (size_t i = 0; i < length; ++i) out->push_back((*out)[out->size() - dist]);
  }
}

ZipError InflateStored(BitReader& in, size_t limit, std::vector<uint8_t>* out) {
  // A stored block begins on a byte boundary, so the rest of the current byte is dropped before
  // LEN and NLEN are read as whole bytes.
  in.AlignToByte();
  uint32_t len = 0, nlen = 0;
  const auto data = in.input();
  // NLEN must be the ones' complement of LEN; e.g. LEN 0x0005 needs NLEN 0xFFFA.
  if (!Read16(data, in.pos(), &len) || !Read16(data, in.pos() + 2, &nlen) ||
      (len ^ 0xFFFFu) != nlen) {
    return ZipError::kCorrupt;
  }
  in.Skip(4);
  // data.size() - in.pos() cannot underflow, since the four header bytes were just read.
  if (data.size() - in.pos() < len || len > limit - out->size()) return ZipError::kCorrupt;
  out->insert(out->end(), data.begin() + static_cast<std::ptrdiff_t>(in.pos()),
              data.begin() + static_cast<std::ptrdiff_t>(in.pos() + len));
  in.Skip(len);
  return ZipError::kNone;
}

ZipError InflateFixed(BitReader& in, size_t limit, std::vector<uint8_t>* out) {
  // Built once, on first use: literals 0..143 take 8 bits, 144..255 take 9, 256..279 take 7,
  // 280..287 take 8, and all 30 distances take 5; neither set is over-subscribed, so both builds
  // succeed.
  static const auto codes = [] {
    std::array<uint8_t, 288 + 30> l{};
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    for (int s = 0; s < 30; ++s) l[288 + s] = 5;
    std::pair<Huffman, Huffman> h;
    BuildHuffman(l.data(), 288, &h.first);
    BuildHuffman(l.data() + 288, 30, &h.second);
    return h;
  }();
  return InflateCodes(in, codes.first, codes.second, limit, out);
}

ZipError InflateDynamic(BitReader& in, size_t limit, std::vector<uint8_t>* out) {
  // HLIT, HDIST and HCLEN, each stored as the count minus its base.
  const int nlen = in.Bits(5), ndist = in.Bits(5), ncode = in.Bits(4);
  if (nlen < 0 || ndist < 0 || ncode < 0) return ZipError::kCorrupt;
  const int lengths_count = nlen + 257, dist_count = ndist + 1;
  // Five bits could give up to 288 literal/length and 32 distance lengths; only 286 and 30 are
  // accepted.
  if (lengths_count > 286 || dist_count > 30) return ZipError::kCorrupt;

  // Code-length code lengths arrive in this fixed order; those not sent stay zero.
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::array<uint8_t, 19> code_lengths{};
  // ncode + 4 is at most 19, so kOrder is never indexed past its end.
  for (int i = 0; i < ncode + 4; ++i) {
    const int v = in.Bits(3);
    if (v < 0) return ZipError::kCorrupt;
    code_lengths[kOrder[i]] = static_cast<uint8_t>(v);
  }
  Huffman code_code;
  if (!BuildHuffman(code_lengths.data(), 19, &code_code)) return ZipError::kCorrupt;

  std::array<uint8_t, 286 + 30> lengths{};
  int index = 0;
  // Literal/length and distance lengths form one sequence, so a repeat may run across from one set
  // into the other.
  while (index < lengths_count + dist_count) {
    const int symbol = in.Decode(code_code);
    if (symbol < 0) return ZipError::kCorrupt;
    if (symbol < 16) {
      lengths[index++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (symbol == 16) {
      // Code 16 repeats the previous length 3..6 times, so it cannot come first.
      if (index == 0) return ZipError::kCorrupt;
      value = lengths[index - 1];
      // A failed read returns -1, making repeat 2, which the check below rejects.
      repeat = 3 + in.Bits(2);
      if (repeat < 3) return ZipError::kCorrupt;
    } else if (symbol == 17) {
      // Code 17 writes 3..10 zeros; value stays 0.
      repeat = 3 + in.Bits(3);
      if (repeat < 3) return ZipError::kCorrupt;
    } else {
      // Code 18 writes 11..138 zeros; a failed read gives 10, below 11.
      repeat = 11 + in.Bits(7);
      if (repeat < 11) return ZipError::kCorrupt;
    }
    // A run may not pass the expected total; e.g. with 259 lengths expected and 257 filled, a
    // repeat of 3 is rejected.
    if (index + repeat > lengths_count + dist_count) return ZipError::kCorrupt;
    while (repeat-- > 0) lengths[index++] = value;
  }
  if (lengths[256] == 0) return ZipError::kCorrupt;  // no end-of-block code
  Huffman length_code, dist_code;
  // The distance lengths start right after the literal/length ones, at lengths_count.
  if (!BuildHuffman(lengths.data(), lengths_count, &length_code) ||
      !BuildHuffman(lengths.data() + lengths_count, dist_count, &dist_code)) {
    return ZipError::kCorrupt;
  }
  return InflateCodes(in, length_code, dist_code, limit, out);
}

}  // namespace

// Every enumerator has its text; the fallback covers values outside the enumeration.
const char* ZipErrorText(ZipError error) {
  switch (error) {
    case ZipError::kNone: return "no error";
    case ZipError::kNotAZip: return "not a zip archive";
    case ZipError::kNoSuchFile: return "file not found in the archive";
    case ZipError::kUnsupportedMethod: return "unsupported compression method or encryption";
    case ZipError::kCorrupt: return "archive is damaged";
    case ZipError::kCrcMismatch: return "CRC check failed";
    case ZipError::kTooLarge: return "file too large to unpack";
  }
  return "unknown error";
}

// The usual reflected CRC-32 that zip uses, with its table built on the first call; the all-ones
// start and final XOR make the CRC of no bytes 0.
uint32_t Crc32(std::span<const uint8_t> data) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

ZipError Inflate(std::span<const uint8_t> in, size_t limit, std::vector<uint8_t>* out) {
  BitReader bits(in);
  // On failure out keeps whatever was decoded before the error.
  out->clear();
  try {
    for (;;) {
      // Each block header is a last-block bit then a two-bit type; type 3 is reserved and reported
      // as damage.
      const int last = bits.Bits(1);
      const int type = bits.Bits(2);
      if (last < 0 || type < 0) return ZipError::kCorrupt;
      ZipError e = type == 0   ? InflateStored(bits, limit, out)
                   : type == 1 ? InflateFixed(bits, limit, out)
                   : type == 2 ? InflateDynamic(bits, limit, out)
                               : ZipError::kCorrupt;
      if (e != ZipError::kNone) return e;
      // Bytes after the last block are ignored.
      if (last) return ZipError::kNone;
    }
  } catch (const std::bad_alloc&) {
    // A 32-bit tool may not find room even for a size that the archive honestly declares.
    return ZipError::kTooLarge;
  }
}

ZipError ExtractFromZip(std::span<const uint8_t> zip, std::string_view name,
                        std::vector<uint8_t>* out) {
  // End of central directory: signature, then 18 bytes, then a comment of up to 64 KiB.
  constexpr uint32_t kEndSignature = 0x06054B50, kCentralSignature = 0x02014B50,
                     kLocalSignature = 0x04034B50;
  constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
  if (zip.size() < kEndSize) return ZipError::kNotAZip;
  size_t end = zip.size() - kEndSize;
  // The record is sought from the latest place it can start, one byte back at a time.
  for (;; --end) {
    uint32_t sig = 0;
    Read32(zip, end, &sig);
    if (sig == kEndSignature) break;
    // Stops at the archive's start or once the record would need a comment over 0xFFFF bytes; e.g.
    // end at size - 22 - 65536 is one byte too far.
    if (end == 0 || zip.size() - end > kEndSize + 0xFFFF) return ZipError::kNotAZip;
  }
  uint32_t entries = 0, directory = 0;
  // The entry total sits 10 bytes into the record and the directory offset 16 bytes in.
  if (!Read16(zip, end + 10, &entries) || !Read32(zip, end + 16, &directory)) {
    return ZipError::kCorrupt;
  }

  size_t at = directory;
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t sig = 0, flags = 0, method = 0, crc = 0, packed = 0, size = 0, name_len = 0,
             extra_len = 0, comment_len = 0, local = 0;
    // Each field is read with a bounds check; the last test makes sure the name lies inside the
    // archive, while the extra field and comment are only skipped.
    if (!Read32(zip, at, &sig) || sig != kCentralSignature || !Read16(zip, at + 8, &flags) ||
        !Read16(zip, at + 10, &method) || !Read32(zip, at + 16, &crc) ||
        !Read32(zip, at + 20, &packed) || !Read32(zip, at + 24, &size) ||
        !Read16(zip, at + 28, &name_len) || !Read16(zip, at + 30, &extra_len) ||
        !Read16(zip, at + 32, &comment_len) || !Read32(zip, at + 42, &local) ||
        zip.size() - at < kCentralSize + name_len) {
      return ZipError::kCorrupt;
    }
    const std::string_view entry(reinterpret_cast<const char*>(zip.data() + at + kCentralSize),
                                 name_len);
    // at moves to the next header before the name test, so a non-matching entry is stepped over by
    // its own recorded lengths.
    at += kCentralSize + name_len + extra_len + comment_len;
    // The first matching entry wins; later entries of the same name are never examined.
    if (!SameBaseName(entry, name)) continue;

    // Flag bit 0 marks encryption; only methods 0 (stored) and 8 (deflated) are decoded.
    if ((flags & 1) != 0 || (method != 0 && method != 8)) return ZipError::kUnsupportedMethod;
    uint32_t local_sig = 0, local_name = 0, local_extra = 0;
    if (!Read32(zip, local, &local_sig) || local_sig != kLocalSignature ||
        !Read16(zip, local + 26, &local_name) || !Read16(zip, local + 28, &local_extra)) {
      return ZipError::kCorrupt;
    }
    // Summed in 64 bits so an offset near 4 GiB cannot wrap; the local header's own name and extra
    // lengths are used, as they may differ from the central ones.
    const uint64_t data = uint64_t{local} + kLocalSize + local_name + local_extra;
    // data > size is tested first, so size - data cannot underflow.
    if (data > zip.size() || zip.size() - data < packed) return ZipError::kCorrupt;
    const auto bytes = zip.subspan(static_cast<size_t>(data), packed);
    out->clear();
    // Nothing is reserved from the declared size: memory follows the data actually produced,
    // and the declared size only caps it.
    if (method == 0) {
      // A stored entry must declare equal packed and unpacked sizes.
      if (packed != size) return ZipError::kCorrupt;
      try {
        out->assign(bytes.begin(), bytes.end());
      } catch (const std::bad_alloc&) {
        return ZipError::kTooLarge;
      }
    } else if (ZipError e = Inflate(bytes, size, out); e != ZipError::kNone) {
      return e;
    }
    // Inflate stops at the cap, so this catches data that ends short; e.g. a declared 100 bytes
    // that inflate to 90 is damage.
    if (out->size() != size) return ZipError::kCorrupt;
    return Crc32(*out) == crc ? ZipError::kNone : ZipError::kCrcMismatch;
  }
  // Also the result for an archive with no entries.
  return ZipError::kNoSuchFile;
}

}  // namespace setup
