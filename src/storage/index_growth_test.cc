// Libraries whose stored index has a growth step of 0 or less, which no
// library of ours has (found by fuzzing): they take new keys like any other
// library instead of stopping the program.
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "storage/file_stream.h"
#include "storage/variant_library.h"
#include "support/storage_records.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using testsupport::Hex;
using testsupport::TempDir;
using testsupport::WriteFile;

std::unique_ptr<VariantLibrary> Open(const std::string& name) {
  return std::make_unique<VariantLibrary>(
      std::make_unique<BufferedFileStream>(name, OpenMode::ModeOpenReadWrite, kLibraryBufferSize));
}

struct FixedIndex {
  const char* what;
  std::string bytes;
  std::int16_t count;
  std::int16_t grow_by;
};

// "FBPR", D, X; the records; the index: Count, Capacity, GrowBy, entries,
// AllowEqualKeys; "FBBL" and the link size.
const FixedIndex kFixed[] = {
    {"empty, step 0 (the fuzzer's find)",
     Hex("46 42 50 52 13 00 00 00 0C 00 00 00"
         "00 00 00 00 00 00 00"
         "46 42 42 4C 1B 00 00 00"),
     0, 0},
    {"one key in one slot, step 0",
     Hex("46 42 50 52 22 00 00 00 11 00 00 00"
         "0B 0B 02 68 69"     // Blob "hi"
         "01 00 01 00 00 00"  // Count 1, Capacity 1, GrowBy 0
         "0C 00 00 00 05 00 00 00 01 4B 00"
         "46 42 42 4C 2A 00 00 00"),
     1, 0},
    {"one key in one slot, step -8",
     Hex("46 42 50 52 22 00 00 00 11 00 00 00"
         "0B 0B 02 68 69"
         "01 00 01 00 F8 FF"
         "0C 00 00 00 05 00 00 00 01 4B 00"
         "46 42 42 4C 2A 00 00 00"),
     1, -8},
};

TEST(IndexGrowthTest, AnIndexThatCouldNeverGrowTakesNewKeys) {
  test_types::RegisterBlob();
  for (const FixedIndex& c : kFixed) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = dir / "lib.var";
    WriteFile(name, c.bytes);
    auto library = Open(name);
    ASSERT_EQ(StreamStatus::StatusOk, library->Status());
    ASSERT_EQ(c.count, library->Count());
    for (const char* key : {"N1", "N2"}) {
      const test_types::Blob blob(key);
      library->Put(&blob, key);
    }
    EXPECT_EQ(StreamStatus::StatusOk, library->Close());

    auto again = Open(name);
    ASSERT_EQ(StreamStatus::StatusOk, again->Status());
    EXPECT_EQ(c.count + 2, again->Count());
    EXPECT_EQ(c.grow_by, again->Index().GrowBy());  // kept as it was stored
    EXPECT_EQ("N2", test_types::BlobBytes(again->Get("N2")));
    if (c.count == 1) {
      EXPECT_EQ("hi", test_types::BlobBytes(again->Get("K")));
    }
  }
}

}  // namespace
}  // namespace kelvor::storage
