/*
 * Checks the byte helpers of coding.h. Appended fixed widths must come out low byte first, and
 * signed values must survive encoding and decoding through their two's-complement bytes.
 * ByteReader must refuse a read past the end without touching the target, while a shorter read
 * still succeeds.
 */
#include "store/coding.h"

#include <gtest/gtest.h>

namespace corvalin {
namespace {

TEST(Coding, FixedWidthsAreLittleEndian) {
  std::string out;
  PutFixed8(&out, 0xAB);
  PutFixed16(&out, 0x1234);
  PutFixed32(&out, 0x89ABCDEF);
  // The expected bytes are 0xAB, then 0x1234 as 34 12, then 0x89ABCDEF as EF CD AB 89.
  EXPECT_EQ(out, std::string("\xAB\x34\x12\xEF\xCD\xAB\x89", 7));

  const auto* p = reinterpret_cast<const uint8_t*>(out.data());
  EXPECT_EQ(DecodeFixed16(p + 1), 0x1234);
  EXPECT_EQ(DecodeFixed32(p + 3), 0x89ABCDEFu);
  EXPECT_EQ(DecodeSigned16(p + 1), 0x1234);
}

TEST(Coding, SignedValuesRoundTrip) {
  uint8_t buf[4];
  EncodeSigned16(buf, -2);
  EXPECT_EQ(buf[0], 0xFE);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(DecodeSigned16(buf), -2);
  EncodeSigned32(buf, -70000);
  EXPECT_EQ(DecodeSigned32(buf), -70000);
  buf[0] = 0x80;
  EXPECT_EQ(DecodeSigned8(buf), -128);
}

TEST(Coding, ReaderStopsAtTheEndAndLeavesTheValue) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  ByteReader reader(data, sizeof(data));
  uint32_t word = 0;
  uint16_t half = 0xFFFF;
  ASSERT_TRUE(reader.GetFixed32(&word));
  EXPECT_EQ(word, 0x04030201u);
  // Four of the five bytes are already used, so a 16-bit read fails while an 8-bit read still
  // succeeds.
  EXPECT_FALSE(reader.GetFixed16(&half));
  EXPECT_EQ(half, 0xFFFF);
  uint8_t byte = 0;
  EXPECT_TRUE(reader.GetFixed8(&byte));
  EXPECT_EQ(byte, 5);
  EXPECT_FALSE(reader.GetFixed8(&byte));
  EXPECT_EQ(reader.remaining(), 0u);
}

}  // namespace
}  // namespace corvalin
