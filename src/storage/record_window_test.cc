#include "storage/record_window.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "storage/file_stream.h"
#include "support/storage_records.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using test_types::Blob;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A library whose records lie in an order of their own: key "K" n gets a
// body of about `body_size` bytes; the numbers are put in the order given,
// then those in `again`, each of which leaves a dead record behind.
class RecordOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { test_types::RegisterBlob(); }

  std::unique_ptr<VariantLibrary> Make(const std::vector<int>& numbers, std::size_t body_size,
                                       const std::vector<int>& again = {}) {
    {
      VariantLibrary library(
          std::make_unique<BufferedFileStream>(name_, OpenMode::ModeCreate, kLibraryBufferSize));
      for (const std::vector<int>* round : {&numbers, &again}) {
        for (const int n : *round) {
          const Blob blob(std::string(body_size + static_cast<std::size_t>(n % 7), 'x'));
          library.Put(&blob, "K" + std::to_string(n));
        }
      }
      EXPECT_EQ(StreamStatus::StatusOk, library.Close());
    }
    return std::make_unique<VariantLibrary>(
        std::make_unique<BufferedFileStream>(name_, OpenMode::ModeOpenRead, kLibraryBufferSize));
  }

  // Every entry once; the stretches they begin in never going back, in
  // file order where they are larger than a page; no more stretches than
  // records; and a window filled from where the order says holds the
  // record and those of its stretch after it.
  static void ExpectWalkOrder(const VariantLibrary& library, bool ascending, int bits) {
    const RecordOrder order = RecordsInFileOrder(library, ascending);
    std::vector<std::int16_t> seen = order.Entries;
    std::sort(seen.begin(), seen.end());
    std::vector<std::int16_t> all(static_cast<std::size_t>(library.Count()));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int16_t>(i);
    EXPECT_EQ(all, seen);
    EXPECT_EQ(bits, order.StretchBits);
    std::int32_t last_stretch = -1, last_position = -1;
    for (const std::int16_t entry : order.Entries) {
      const std::int32_t position = library.Index().PositionAt(entry);
      const std::int32_t stretch = position >> order.StretchBits;
      EXPECT_LE(last_stretch, stretch);
      if (order.StretchBits > RecordOrder::kPageBits) {
        EXPECT_LT(last_position, position);
        EXPECT_EQ(position, order.FillFrom(position));
      } else {
        EXPECT_EQ(position / 4096 * 4096, order.FillFrom(position));
      }
      last_stretch = stretch;
      last_position = position;
    }
    EXPECT_LE(last_stretch, library.Count());
  }

  TempDir dir_;
  std::string name_ = dir_ / "order.var";
};

TEST_F(RecordOrderTest, RecordsComeStretchByStretchWhateverTheOrderOfTheKeys) {
  std::vector<int> descending, scattered;
  for (int n = 400; n >= 1; --n) descending.push_back(n);
  for (int n = 0; n < 400; ++n) scattered.push_back(1 + (n * 173) % 400);
  struct {
    const char* what;
    std::vector<int> numbers;
    std::size_t body_size;
    std::vector<int> again;
    int bits;
  } const cases[] = {
      {"put in descending order", descending, 60, {}, 12},
      {"put scattered, a few replaced", scattered, 60, {7, 300, 12, 399}, 12},
      // Four live records among 30 KiB of dead ones, put in descending
      // order: stretches of 8 KiB.
      {"few records far apart", {4, 3, 1, 2}, 240, std::vector<int>(120, 2), 13},
      {"one record", {1}, 60, {}, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto library = Make(c.numbers, c.body_size, c.again);
    ASSERT_EQ(StreamStatus::StatusOk, library->Status());
    ExpectWalkOrder(*library, library->KeysAscending(), c.bits);
  }
}

// With keys out of order several keys may lead to one entry (or none):
// each entry that one leads to is walked once.
TEST_F(RecordOrderTest, KeysOutOfOrderLeadToEachEntryOnce) {
  Make({1, 2, 3, 4, 5}, 60);
  std::string bytes = ReadFile(name_);
  bytes.replace(bytes.find("K1"), 2, "K9");  // now after K5: found by nothing
  WriteFile(name_, bytes);
  VariantLibrary library(
      std::make_unique<BufferedFileStream>(name_, OpenMode::ModeOpenRead, kLibraryBufferSize));
  ASSERT_FALSE(library.KeysAscending());
  const RecordOrder order = RecordsInFileOrder(library, false);
  std::vector<std::int16_t> expected;
  for (std::int16_t i = 0; i < library.Count(); ++i) {
    const std::int16_t entry = library.EntryOfKeyAt(i, false);
    if (entry >= 0 && std::find(expected.begin(), expected.end(), entry) == expected.end())
      expected.push_back(entry);
  }
  std::vector<std::int16_t> walked = order.Entries;
  std::sort(walked.begin(), walked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, walked);
  EXPECT_LT(walked.size(), static_cast<std::size_t>(library.Count()));
}

}  // namespace
}  // namespace kelvor::storage
