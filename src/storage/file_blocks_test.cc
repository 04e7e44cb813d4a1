// Bytes of a file of several blocks read where they lie: every piece asked
// for comes whole and right, across the blocks' borders and at the end.
#include "storage/file_blocks.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kelvor::storage {
namespace {

constexpr std::int64_t kBlock = FileBlocks::kBlockSize;

std::vector<unsigned char> Pattern(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return bytes;
}

TEST(FileBlocksTest, EveryPieceComesWholeAcrossBlocksAndAtTheEnd) {
  const std::vector<unsigned char> bytes = Pattern(3 * kBlock + 1000);
  const BytesSource source(bytes);
  FileBlocks blocks(source);
  const auto size = static_cast<std::int64_t>(bytes.size());
  struct Piece {
    std::int64_t at;
    std::size_t count;
  };
  // In order, back again, over a border, larger than a block, at the end.
  for (const Piece& piece : std::vector<Piece>{{0, 10},
                                               {5, 300},
                                               {kBlock - 4, 8},
                                               {100, 4},
                                               {kBlock + 7, 2 * kBlock + 50},
                                               {size - 3, 100},
                                               {size - 1, 1}}) {
    SCOPED_TRACE(piece.at);
    const std::span<const unsigned char> got = blocks.From(piece.at, piece.count);
    const auto rest = static_cast<std::size_t>(size - piece.at);
    ASSERT_GE(got.size(), std::min(piece.count, rest));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + piece.at));
  }
  EXPECT_TRUE(blocks.From(size, 1).empty());
  EXPECT_TRUE(blocks.From(-1, 1).empty());
  StringSink sink;
  blocks.CopyTo(10, 2 * kBlock + 99, sink);
  blocks.CopyTo(size - 5, 5, sink);
  std::string expected(bytes.begin() + 10, bytes.begin() + 10 + 2 * kBlock + 99);
  expected.append(bytes.end() - 5, bytes.end());
  EXPECT_EQ(sink.Bytes(), expected);
}

}  // namespace
}  // namespace kelvor::storage
