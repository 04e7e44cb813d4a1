// An index large enough to span several of the blocks it is read and
// written in, with keys of every length: what it loads, which cut files it
// refuses, and what a deletion writes back in place.
#include "storage/library_index.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "storage/file_stream.h"
#include "storage/rollback_journal.h"
#include "storage/variant_library.h"
#include "support/faulty_files.h"
#include "support/storage_records.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using test_types::Blob;
using test_types::BlobBytes;
using testsupport::FaultyFiles;
using testsupport::FileOp;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr std::int16_t kKeys = 700;

// Keys of 1 to 255 bytes, each with a number of its own at the start.
std::string KeyOf(int i) {
  std::string key = std::to_string(i) + "k";
  key.resize(std::max<std::size_t>(key.size(), 1 + (i * 37) % 255), 'x');
  return key;
}

std::string Word(int value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
std::string Long(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return Word(static_cast<int>(bits & 0xFFFF)) + Word(static_cast<int>(bits >> 16));
}
std::int32_t LongAt(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return static_cast<std::int32_t>(value);
}

class LargeIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_types::RegisterBlob();
    WriteFile(name_, "");
    auto library = Open();
    for (int i = 0; i < kKeys; ++i) {
      const Blob blob("body " + std::to_string(i));
      library->Put(&blob, KeyOf(i));
    }
    ASSERT_EQ(StreamStatus::StatusOk, library->Close());
    bytes_ = ReadFile(name_);
    index_at_ = LongAt(bytes_, 8);
    back_link_at_ = LongAt(bytes_, 4);
  }
  std::unique_ptr<VariantLibrary> Open() {
    return std::make_unique<VariantLibrary>(std::make_unique<BufferedFileStream>(
        name_, OpenMode::ModeOpenReadWrite, kLibraryBufferSize));
  }
  // The stored index with `entries`, and the back link behind it, as the
  // file layout gives them.
  static std::string StoredIndex(const std::vector<IndexEntry>& entries, std::int32_t at,
                                 int capacity = 704) {
    std::string stored = Word(static_cast<int>(entries.size())) + Word(capacity) + Word(8);
    for (const IndexEntry& entry : entries) {
      stored += Long(entry.Position) + Long(entry.Size);
      stored += static_cast<char>(entry.Key.size()) + entry.Key;
    }
    stored += '\0';
    const auto end = static_cast<std::int32_t>(at + stored.size());
    return stored + "FBBL" + Long(end + 8);
  }
  static std::vector<IndexEntry> Entries(const VariantLibrary& library) {
    std::vector<IndexEntry> entries;
    for (std::int16_t i = 0; i < library.Count(); ++i)
      entries.push_back(library.Index().EntryAt(i));
    return entries;
  }

  TempDir dir_;
  std::string name_ = dir_ / "large.var";
  std::string bytes_;
  std::int32_t index_at_ = 0;
  std::int32_t back_link_at_ = 0;
};

TEST_F(LargeIndexTest, LoadsEveryEntryAcrossTheBlocks) {
  ASSERT_GT(back_link_at_ - index_at_, 2 * 32768);
  auto library = Open();
  ASSERT_EQ(StreamStatus::StatusOk, library->Status());
  ASSERT_EQ(kKeys, library->Count());
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) keys.push_back(KeyOf(i));
  std::sort(keys.begin(), keys.end());
  for (std::int16_t i = 0; i < kKeys; ++i) ASSERT_EQ(keys[i], library->IndexKey(i));
  EXPECT_EQ(704, library->Index().Capacity());
  EXPECT_EQ(8, library->Index().GrowBy());
  EXPECT_FALSE(library->Index().AllowEqualKeys());
  for (int i = 0; i < kKeys; i += 33) {
    EXPECT_EQ("body " + std::to_string(i), BlobBytes(library->Get(KeyOf(i))));
  }
  EXPECT_EQ(bytes_, StoredIndex(Entries(*library), index_at_).insert(0, bytes_, 0, index_at_));
}

// A file cut anywhere before the index's last byte is refused (in the
// counts, in an entry's numbers, in a key, before the last byte); the back
// link is never read.
TEST_F(LargeIndexTest, AFileCutInsideTheIndexIsRefused) {
  std::vector<std::int32_t> cuts;
  for (std::int32_t at = index_at_; at < index_at_ + 20; ++at) cuts.push_back(at);
  for (std::int32_t at = index_at_ + 20; at < back_link_at_ - 300; at += 4999) cuts.push_back(at);
  for (std::int32_t at = back_link_at_ - 300; at <= back_link_at_ + 8; at += 3) cuts.push_back(at);
  for (const std::int32_t cut : cuts) {
    SCOPED_TRACE(cut);
    const std::string cut_bytes = bytes_.substr(0, static_cast<std::size_t>(cut));
    WriteFile(name_, cut_bytes);
    auto library = Open();
    if (cut < back_link_at_) {
      ASSERT_EQ(StreamStatus::StatusOpenError, library->Status());
      ASSERT_EQ(0, library->Count());
      library->Close();
      ASSERT_EQ(cut_bytes, ReadFile(name_));
    } else {
      ASSERT_EQ(StreamStatus::StatusOk, library->Status());
      ASSERT_EQ(kKeys, library->Count());
    }
  }
}

// The index is written from the deleted entry on, besides its Count; the
// file then holds what a whole new index would have made of it.
TEST_F(LargeIndexTest, DeletingWritesTheIndexAsAWholeNewOne) {
  for (const int position : {0, 1, kKeys / 2, kKeys - 2, kKeys - 1}) {
    SCOPED_TRACE(position);
    WriteFile(name_, bytes_);
    auto library = Open();
    std::vector<IndexEntry> entries = Entries(*library);
    library->Delete(entries[position].Key);
    ASSERT_EQ(StreamStatus::StatusOk, library->Close());
    entries.erase(entries.begin() + position);
    std::string expected = bytes_;
    const std::string index = StoredIndex(entries, index_at_);
    expected.replace(index_at_, index.size(), index);
    expected.replace(4, 4, Long(static_cast<std::int32_t>(index_at_ + index.size() - 8)));
    EXPECT_EQ(expected, ReadFile(name_));
  }
}

// Keys taken out of the index as loaded, then one put (which turns the
// index into its array): every key but those comes back, the new one too.
TEST_F(LargeIndexTest, KeysTakenOutBeforeAPutStayOut) {
  auto library = Open();
  std::vector<std::string> keys;
  for (std::int16_t i = 0; i < library->Count(); ++i) keys.push_back(library->IndexKey(i));
  for (const int position : {kKeys - 1, kKeys / 2, 0}) {
    library->Delete(keys[position]);
    keys.erase(keys.begin() + position);
  }
  const Blob blob("new");
  library->Put(&blob, "new key");
  keys.insert(std::lower_bound(keys.begin(), keys.end(), "new key"), "new key");
  ASSERT_EQ(StreamStatus::StatusOk, library->Close());
  auto again = Open();
  ASSERT_EQ(StreamStatus::StatusOk, again->Status());
  std::vector<std::string> found;
  for (std::int16_t i = 0; i < again->Count(); ++i) found.push_back(again->IndexKey(i));
  EXPECT_EQ(keys, found);
  EXPECT_EQ("new", BlobBytes(again->Get("new key")));
  EXPECT_EQ("body 5", BlobBytes(again->Get(KeyOf(5))));
}

// A stored capacity beyond the most keys an index holds is written back as
// that most, as a whole new index would have it.
TEST_F(LargeIndexTest, DeletingFromAnIndexOfTooGreatACapacityWritesItWhole) {
  std::string bytes = bytes_;
  bytes.replace(index_at_ + 2, 2, Word(20000));
  WriteFile(name_, bytes);
  auto library = Open();
  std::vector<IndexEntry> entries = Entries(*library);
  library->Delete(entries.back().Key);
  ASSERT_EQ(StreamStatus::StatusOk, library->Close());
  entries.pop_back();
  const std::string index = StoredIndex(entries, index_at_, MaxItems);
  bytes.replace(index_at_, index.size(), index);
  bytes.replace(4, 4, Long(static_cast<std::int32_t>(index_at_ + index.size() - 8)));
  EXPECT_EQ(bytes, ReadFile(name_));
}

// The journal saves only what the deletion overwrites, and that is enough
// to put the file back.
TEST_F(LargeIndexTest, AnInterruptedDeletionIsRolledBack) {
  auto library = Open();
  RollbackJournal journal(name_);
  library->SetUpdateGuard(&journal);
  library->Delete(library->IndexKey(kKeys - 10));
  {
    FaultyFiles files;
    files.Fail(FileOp::Sync, 2, EIO);  // the library's, behind the journal's
    library->Flush();
  }
  EXPECT_EQ(StreamStatus::StatusSystemError, library->Status());
  ASSERT_TRUE(journal.Active());
  EXPECT_LT(ReadFile(RollbackJournal::NameFor(name_)).size(), 4096u);
  library.reset();
  ASSERT_EQ(0, journal.RollBack());
  EXPECT_EQ(bytes_, ReadFile(name_));
}

}  // namespace
}  // namespace kelvor::storage
