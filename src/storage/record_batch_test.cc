// The packed copy of a library larger than one batch of records in memory,
// its records lying in the file in another order than their keys'.
#include "storage/record_batch.h"

#include <cstdint>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "storage/file_stream.h"
#include "storage/variant_library.h"
#include "support/storage_records.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using test_types::Blob;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Records of 255 bytes, 5000 of them: more than a batch holds.
constexpr int kRecords = 5000;
constexpr std::size_t kRecordSize = 255;

std::string Key(int n) {
  std::string digits = std::to_string(n);
  return "k" + std::string(4 - digits.size(), '0') + digits;
}

std::string Body(int n) {
  return Key(n) + std::string(kRecordSize - 3 - Key(n).size(), static_cast<char>('a' + n % 26));
}

// The record of key n as the library stores it: type id, length, body.
std::string RecordOf(int n) {
  return "\x0B\x0B" + std::string(1, static_cast<char>(kRecordSize - 3)) + Body(n);
}

class RecordBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_types::RegisterBlob();
    WriteFile(name_, "");
    VariantLibrary library(StreamOn(name_, OpenMode::ModeOpenReadWrite));
    // Last key first, and the first one twice: the file's order is not the
    // keys', and one record is dead.
    const Blob old("old");
    library.Put(&old, Key(0));
    for (int n = kRecords - 1; n >= 0; --n) {
      const Blob blob(Body(n));
      library.Put(&blob, Key(n));
    }
    ASSERT_EQ(StreamStatus::StatusOk, library.Close());
  }
  static std::unique_ptr<ObjectStream> StreamOn(const std::string& name, OpenMode mode) {
    return std::make_unique<BufferedFileStream>(name, mode, kLibraryBufferSize);
  }
  // Packs the library into `packed_`; gives the old stream's status.
  StreamStatus Pack(std::int32_t* index_offset) {
    VariantLibrary library(StreamOn(name_, OpenMode::ModeOpenReadWrite));
    StreamStatus status =
        library.SwitchStream(StreamOn(packed_, OpenMode::ModeCreate), true)->Status();
    *index_offset = library.IndexOffset();
    library.Close();
    return status;
  }
  static std::string RecordsUpTo(int end) {
    std::string records;
    for (int n = 0; n < end; ++n) records += RecordOf(n);
    return records;
  }

  TempDir dir_;
  std::string name_ = dir_ / "LIB.VAR";
  std::string packed_ = dir_ / "packed";
};

TEST_F(RecordBatchTest, PackingCopiesEveryLiveRecordInKeyOrder) {
  static_assert(kRecords * kRecordSize > RecordBatch::kBatchBytes);
  std::int32_t index_offset = 0;
  ASSERT_EQ(StreamStatus::StatusOk, Pack(&index_offset));
  const std::string expected = RecordsUpTo(kRecords);
  EXPECT_EQ(static_cast<std::int32_t>(12 + expected.size()), index_offset);
  EXPECT_TRUE(ReadFile(packed_).substr(12, expected.size()) == expected);
  VariantLibrary packed(StreamOn(packed_, OpenMode::ModeOpenReadWrite));
  EXPECT_EQ(kRecords, packed.Count());
  EXPECT_EQ(Body(4321), test_types::BlobBytes(packed.Get(Key(4321))));
}

// A record of an unknown type in a later batch: the copy ends before it,
// the records before it in key order copied, and the old stream says why.
TEST_F(RecordBatchTest, PackingStopsAtTheFirstRecordThatFailsInALaterBatch) {
  std::int32_t at = 0;
  {
    VariantLibrary library(StreamOn(name_, OpenMode::ModeOpenReadWrite));
    at = library.BaseOffset() + library.Index().EntryAt(4500).Position;
  }
  std::string bytes = ReadFile(name_);
  bytes[static_cast<std::size_t>(at)] = '\x77';
  WriteFile(name_, bytes);
  std::int32_t index_offset = 0;
  EXPECT_EQ(StreamStatus::StatusUnknownType, Pack(&index_offset));
  const std::string expected = RecordsUpTo(4500);
  EXPECT_EQ(static_cast<std::int32_t>(12 + expected.size()), index_offset);
  EXPECT_TRUE(ReadFile(packed_).substr(12, expected.size()) == expected);
}

}  // namespace
}  // namespace kelvor::storage
