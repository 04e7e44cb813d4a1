#include "platform/mapped_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace kelvor::platform {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// A file of `size` bytes that say where they are.
std::string Counting(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

class MappedLookTest : public ::testing::Test {
 protected:
  Handle OpenFile(const std::string& bytes) {
    WriteFile(name_, bytes);
    Handle handle = kNoHandle;
    EXPECT_EQ(0, RealFiles().Open(name_, Access::ReadOnly, &handle));
    return handle;
  }
  TempDir dir_;
  std::string name_ = dir_ / "text";
};

// The pieces, one after the other, are the file's bytes from `from` on, and
// the look goes on only as long as it asks to.
TEST_F(MappedLookTest, ThePiecesAreTheFilesBytesAndTheLookEndsWhenItWants) {
  const std::string bytes = Counting(300000);
  const Handle handle = OpenFile(bytes);
  struct {
    std::int64_t from;
    std::size_t piece;
    std::size_t pieces_wanted;  // 0: all
  } cases[] = {{0, 65536, 0}, {5, 4096, 0}, {299999, 100, 0}, {300000, 100, 0}, {0, 1000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.piece << " " << c.pieces_wanted);
    std::string seen;
    std::size_t pieces = 0;
    EXPECT_EQ(0, LookThroughMapped(handle, c.from, c.piece, [&](std::string_view piece) {
                EXPECT_LE(piece.size(), c.piece);
                seen += piece;
                return ++pieces != c.pieces_wanted;
              }));
    const std::string expected = bytes.substr(static_cast<std::size_t>(c.from));
    EXPECT_EQ(c.pieces_wanted == 0 ? expected : expected.substr(0, c.pieces_wanted * c.piece),
              seen);
  }
  RealFiles().Close(handle);
}

// A file cut short while it is looked through: the pages beyond its new end
// are gone, and touching them is an error of the look, not the end of the
// program. Afterwards a bus error goes where it always went.
TEST_F(MappedLookTest, AFileCutShortUnderTheLookIsAnErrorOfTheLook) {
  const Handle handle = OpenFile(Counting(1 << 20));
  struct sigaction before {};
  ASSERT_EQ(0, ::sigaction(SIGBUS, nullptr, &before));
  std::size_t pieces = 0;
  EXPECT_EQ(EIO, LookThroughMapped(handle, 0, 65536, [&](std::string_view piece) {
              if (++pieces == 1) {
                EXPECT_EQ(0, ::truncate(name_.c_str(), 1 << 19));
              }
              volatile char last = piece.back();  // touches the piece's last page
              (void)last;
              return true;
            }));
  EXPECT_EQ(9u, pieces);  // the first beyond the half that is left
  RealFiles().Close(handle);
  struct sigaction after {};
  ASSERT_EQ(0, ::sigaction(SIGBUS, nullptr, &after));
  EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST_F(MappedLookTest, WhatIsNoRegularFileIsNotLookedAt) {
  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  bool looked = false;
  EXPECT_EQ(EINVAL, LookThroughMapped(ends[0], 0, 4096, [&](std::string_view) {
              looked = true;
              return true;
            }));
  EXPECT_FALSE(looked);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace kelvor::platform
