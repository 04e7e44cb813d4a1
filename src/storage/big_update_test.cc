// An update of more than 8 MiB through the library, its journal and its
// stream, as an add of many variants makes one: a failure of the sync of
// the library fails the update, which the journal then undoes.
#include <cerrno>
#include <memory>
#include <string>
#include <typeinfo>

#include "gtest/gtest.h"
#include "storage/file_stream.h"
#include "storage/rollback_journal.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using testsupport::FaultyFiles;
using testsupport::FileExists;
using testsupport::FileOp;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A record of up to 64 KB, so that a few hundred make a big library.
struct Bulk final : Storable {
  explicit Bulk(std::string body) : bytes(std::move(body)) {}
  std::string bytes;
};

constexpr std::uint16_t kBulkTypeId = 0x0B1C;

std::unique_ptr<Storable> LoadBulk(ObjectStream& stream) {
  std::string bytes(stream.ReadUint16(), '\0');
  stream.Read(bytes.data(), bytes.size());
  return std::make_unique<Bulk>(std::move(bytes));
}

void StoreBulk(const Storable& object, ObjectStream& stream) {
  const std::string& bytes = static_cast<const Bulk&>(object).bytes;
  stream.WriteUint16(static_cast<std::uint16_t>(bytes.size()));
  stream.Write(bytes.data(), bytes.size());
}

void RegisterBulk() {
  static StreamRegistration registration{kBulkTypeId, &typeid(Bulk), LoadBulk, StoreBulk, nullptr};
  if (FindStreamType(kBulkTypeId) == nullptr) RegisterStreamType(registration);
}

// 150 records of 60000 bytes: 9 MB.
constexpr int kBigRecords = 150;

class BigUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBulk();
    WriteFile(name_, "");
    auto library = Open();
    for (const char* key : {"old 1", "old 2"}) {
      const Bulk bulk(std::string("the record ") + key);
      library->Put(&bulk, key);
    }
    ASSERT_EQ(StreamStatus::StatusOk, library->Close());
    old_bytes_ = ReadFile(name_);
  }
  std::unique_ptr<VariantLibrary> Open() {
    return std::make_unique<VariantLibrary>(std::make_unique<BufferedFileStream>(
        name_, OpenMode::ModeOpenReadWrite, kLibraryBufferSize));
  }
  static void PutBig(VariantLibrary& library) {
    for (int i = 0; i < kBigRecords; ++i) {
      const Bulk bulk(std::string(60000, static_cast<char>('a' + i % 26)));
      library.Put(&bulk, "new " + std::to_string(i));
    }
  }

  TempDir dir_;
  std::string name_ = dir_ / "big.var";
  std::string old_bytes_;
};

// The journal's own sync comes first; the library's is the second.
TEST_F(BigUpdateTest, AFailedSyncOfTheLibraryFailsTheUpdateAndTheJournalUndoesIt) {
  struct Case {
    const char* what;
    FileOp op;
    int nth;
  };
  for (const Case c : {Case{"the last sync", FileOp::Sync, 2}}) {
    SCOPED_TRACE(c.what);
    WriteFile(name_, old_bytes_);
    auto library = Open();
    RollbackJournal journal(name_);
    library->SetUpdateGuard(&journal);
    {
      FaultyFiles files;
      files.Fail(c.op, c.nth, EIO);
      PutBig(*library);
      library->Flush();
    }
    EXPECT_EQ(StreamStatus::StatusSystemError, library->Status());
    EXPECT_EQ(EIO, library->StatusInfo());
    ASSERT_TRUE(journal.Active());
    library.reset();
    ASSERT_EQ(0, journal.RollBack());
    EXPECT_EQ(old_bytes_, ReadFile(name_));
    EXPECT_FALSE(FileExists(RollbackJournal::NameFor(name_)));
  }
}

}  // namespace
}  // namespace kelvor::storage
