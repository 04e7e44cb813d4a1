/*
 * Checks the fixed-width encoders and decoders against byte strings written out in hex, one test
 * for each width. A case is encoded into a zeroed buffer, compared with its expected bytes and
 * then decoded from that same buffer, so that an error in either direction shows. The last test
 * covers what the unsigned buffers do not reach: decoding from plain chars and appending to a
 * string.
 */
#include "storage/coding.h"

#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using testsupport::Hex;
using testsupport::ShowHex;

// The size is passed along because encoded numbers hold zero bytes, at which a string made from
// the pointer alone would end.
std::string Bytes(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

TEST(Coding, SixteenBitNumbersLowByteFirst) {
  struct Case {
    // Wider than the number coded, so that one table can hold both -1 and 0xFFFF, which share the
    // bytes FF FF.
    std::int32_t value;
    const char* bytes;
  };
  const Case cases[] = {
      {0, "00 00"},  {1, "01 00"},      {0x1234, "34 12"}, {6960, "30 1B"},   {0x7FFF, "FF 7F"},
      {-1, "FF FF"}, {-32768, "00 80"}, {0xFFFF, "FF FF"}, {0x8000, "00 80"}, {-2, "FE FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char encoded[2] = {};
    EncodeFixed16(encoded, static_cast<std::uint16_t>(c.value));
    EXPECT_EQ(Hex(c.bytes), Bytes(encoded, 2)) << ShowHex(Bytes(encoded, 2));
    EXPECT_EQ(static_cast<std::uint16_t>(c.value), DecodeFixed16(encoded));
    EXPECT_EQ(static_cast<std::int16_t>(c.value),
              static_cast<std::int16_t>(DecodeFixed16(encoded)));
  }
}

TEST(Coding, ThirtyTwoBitNumbersLowByteFirst) {
  struct Case {
    std::int64_t value;
    const char* bytes;
  };
  const Case cases[] = {
      {0, "00 00 00 00"},
      {68, "44 00 00 00"},
      {0x12345678, "78 56 34 12"},
      {0x7FFFFFFF, "FF FF FF 7F"},
      {-1, "FF FF FF FF"},
      {-2147483648LL, "00 00 00 80"},
      {0x80000000LL, "00 00 00 80"},
      {0xFFFFFFFFLL, "FF FF FF FF"},
      {-512, "00 FE FF FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char encoded[4] = {};
    // The cast keeps the low 32 bits: -512 becomes 0xFFFFFE00, whose lowest byte, 00, goes first.
    EncodeFixed32(encoded, static_cast<std::uint32_t>(c.value));
    EXPECT_EQ(Hex(c.bytes), Bytes(encoded, 4)) << ShowHex(Bytes(encoded, 4));
    EXPECT_EQ(static_cast<std::uint32_t>(c.value), DecodeFixed32(encoded));
    EXPECT_EQ(static_cast<std::int32_t>(c.value),
              static_cast<std::int32_t>(DecodeFixed32(encoded)));
  }
}

TEST(Coding, SixtyFourBitNumbersLowByteFirst) {
  struct Case {
    std::uint64_t value;
    const char* bytes;
  };
  // 0x80000000 must leave the upper four bytes zero; a sign extension from 32 bits would fill them
  // with FF.
  const Case cases[] = {
      {0, "00 00 00 00 00 00 00 00"},
      {0x0102030405060708ull, "08 07 06 05 04 03 02 01"},
      {0x80000000ull, "00 00 00 80 00 00 00 00"},
      {~0ull, "FF FF FF FF FF FF FF FF"},
      {1ull << 63, "00 00 00 00 00 00 00 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    unsigned char encoded[8] = {};
    EncodeFixed64(encoded, c.value);
    EXPECT_EQ(Hex(c.bytes), Bytes(encoded, 8)) << ShowHex(Bytes(encoded, 8));
    EXPECT_EQ(c.value, DecodeFixed64(encoded));
  }
}

// Text buffers hold plain chars, which may be signed: a byte of 0x80 and
// above must still count as its unsigned value.
TEST(Coding, CharBuffersDecodeHighBytesAsUnsigned) {
  const std::string bytes = Hex("FE FF FF 80 81 82 83 84");
  EXPECT_EQ(0xFFFEu, DecodeFixed16(bytes.data()));
  EXPECT_EQ(0x80FFFFFEu, DecodeFixed32(bytes.data()));
  // A sign-extended byte would set every bit above it when it is ORed in, so the 83 read after the
  // 84 would already spoil the top byte.
  EXPECT_EQ(0x84838281'80FFFFFEull, DecodeFixed64(bytes.data()));
  std::string appended;
  AppendFixed32(appended, 0x80FFFFFE);
  AppendFixed64(appended, 0x84838281'80FFFFFEull);
  // The second append must leave the first one's 4 bytes in place, which makes 12 in all.
  EXPECT_EQ(Hex("FE FF FF 80") + bytes, appended) << ShowHex(appended);
}

}  // namespace
}  // namespace kelvor::storage
