// Variants stored in library files, byte for byte.
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "model/error_marks.h"
#include "model/variant.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"
#include "support/temp_dir.h"

namespace kelvor::model {
namespace {

using storage::BufferedFileStream;
using storage::OpenMode;
using storage::VariantLibrary;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;

// Header 12 bytes, record 28, index 20, back link 8: 68 in all. The header's 3C is 60, where the
// back link starts, and its 28 is 40, where the index starts. The entry gives position 0C (12) and
// size 1C (28) ahead of its key; the back link's 44 is 68, the whole length.
const std::string kWorkedLibrary =
    Hex("46 42 50 52 3C 00 00 00 28 00 00 00"
        "30 1B 01 00 0A 00 05 00 03 43 61 74 09 01 02 01 78 00 79 20 20 20 01 07 00 02 61 62"
        "01 00 08 00 08 00"
        "0C 00 00 00 1C 00 00 00"
        "04 56 61 72 37"
        "00"
        "46 42 42 4C 44 00 00 00");

class VariantLibraryBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registration outlasts a test, so a later test in the same process finds it already made.
    if (storage::FindStreamType(VariantTypeId) == nullptr) {
      storage::RegisterStreamType(VariantRegistration());
    }
  }
  static std::unique_ptr<BufferedFileStream> StreamOn(const std::string& name,
                                                      OpenMode mode = OpenMode::ModeOpenReadWrite) {
    return std::make_unique<BufferedFileStream>(name, mode, storage::kLibraryBufferSize);
  }
  std::unique_ptr<VariantLibrary> Open() {
    return std::make_unique<VariantLibrary>(StreamOn(name_));
  }
  // Gives the record in kWorkedLibrary: count 1, capacity 10, growth 5, Cat, nine bytes of marks,
  // graded 1, number 7, note ab.
  static void PutWorkedVariant(VariantLibrary& library) {
    Variant variant("ab", 7, 1);
    variant.AddExample("Cat", EncodeErrorMarks({{2, 1, 'x', MarkTail("y")}}));
    library.Put(&variant, VariantKey(variant.Number()));
  }
  std::string File() const { return ReadFile(name_); }

  TempDir dir_;
  // Built from dir_, so it has to be declared after it.
  std::string name_ = dir_ / "LIB.VAR";
};

TEST_F(VariantLibraryBytesTest, WorkedLibraryIsItsSixtyEightBytes) {
  WriteFile(name_, "");
  auto library = Open();
  PutWorkedVariant(*library);
  EXPECT_EQ(storage::StreamStatus::StatusOk, library->Close());
  EXPECT_EQ(kWorkedLibrary, File()) << ShowHex(File());
}

TEST_F(VariantLibraryBytesTest, WorkedLibraryGivesItsVariantBack) {
  WriteFile(name_, kWorkedLibrary);
  auto library = Open();
  ASSERT_EQ(storage::StreamStatus::StatusOk, library->Status());
  EXPECT_TRUE(library->Contains("Var7"));
  std::unique_ptr<Variant> variant = GetVariant(*library, "Var7");
  ASSERT_NE(nullptr, variant);
  EXPECT_EQ(7, variant->Number());
  EXPECT_EQ(1, variant->Graded());
  EXPECT_EQ("ab", variant->Note());
  ASSERT_EQ(1, variant->Count());
  EXPECT_EQ("Cat", variant->ItemAt(0)->Text);
  EXPECT_EQ(nullptr, GetVariant(*library, "Var8"));
}

// The record's bytes stay in place and the file keeps its length. The empty index takes 7 bytes
// from 40, so the back link moves to 47 (2F) and holds 55 (37). The last 13 bytes are left over
// from the old index and back link.
TEST_F(VariantLibraryBytesTest, DeletingTheVariantRewritesHeaderIndexAndBackLinkOnly) {
  WriteFile(name_, kWorkedLibrary);
  auto library = Open();
  library->Delete("Var7");
  EXPECT_EQ(storage::StreamStatus::StatusOk, library->Close());
  std::string expected = kWorkedLibrary;
  expected.replace(0, 12, Hex("46 42 50 52 2F 00 00 00 28 00 00 00"));
  expected.replace(0x28, 7, Hex("00 00 08 00 08 00 00"));
  expected.replace(0x2F, 8, Hex("46 42 42 4C 37 00 00 00"));
  EXPECT_EQ(expected, File()) << ShowHex(File());
}

TEST_F(VariantLibraryBytesTest, PackingTheDeletedLibraryGivesTwentySevenBytes) {
  WriteFile(name_, kWorkedLibrary);
  auto library = Open();
  library->Delete("Var7");
  // The assignment below builds the new library before it destroys the old one, so the deletion
  // must reach the file first.
  library->Close();
  library = Open();
  const std::string packed = dir_ / "libtemp.kvx";
  // Dropping the 28 record bytes takes the 55 in use down to 27: header 12, empty index 7, back
  // link 8.
  library->SwitchStream(StreamOn(packed, OpenMode::ModeCreate), true).reset();
  EXPECT_EQ(storage::StreamStatus::StatusOk, library->Close());
  EXPECT_EQ(Hex("46 42 50 52 13 00 00 00 0C 00 00 00 00 00 08 00 08 00 00 46 42 42 4C 1B 00 00 00"),
            ReadFile(packed))
      << ShowHex(ReadFile(packed));
}

TEST_F(VariantLibraryBytesTest, LibraryBehindAnImageOrASkippedBlockKeepsItsOwnBytes) {
  std::string image = Hex("4D 5A 20 00 02 00");  // 2 pages, 32 bytes in the last: 544 bytes
  image.resize(544, '\xCC');
  const std::string block = "FBIM" + Hex("06 00 00 00") + "abcdef";
  for (const std::string& prefix : {image, block, image + block}) {
    SCOPED_TRACE(prefix.size());
    WriteFile(name_, prefix + kWorkedLibrary);
    auto library = Open();
    ASSERT_EQ(storage::StreamStatus::StatusOk, library->Status());
    EXPECT_EQ(static_cast<std::int32_t>(prefix.size()), library->BaseOffset());
    ASSERT_NE(nullptr, GetVariant(*library, "Var7"));
    library->Delete("Var7");
    // The new record starts at 40, where the index was, and ends at 68 (44), where the new index
    // starts; its 20 bytes put the back link at 88 (58). These numbers count from the library's
    // start, so they are the same behind each prefix.
    PutWorkedVariant(*library);
    EXPECT_EQ(storage::StreamStatus::StatusOk, library->Close());
    const std::string bytes = File();
    EXPECT_EQ(prefix, bytes.substr(0, prefix.size()));
    // The second record lies behind the first; the rest is laid out as before.
    EXPECT_EQ(Hex("46 42 50 52 58 00 00 00 44 00 00 00"), bytes.substr(prefix.size(), 12))
        << ShowHex(bytes.substr(prefix.size()));
    EXPECT_EQ(kWorkedLibrary.substr(12, 28), bytes.substr(prefix.size() + 40, 28));
  }
}

TEST_F(VariantLibraryBytesTest, UnreadableVariantYieldsNoneAndLeavesTheLibraryUnwritable) {
  std::string bytes = kWorkedLibrary;
  // Reads as 32767, against a capacity of 10 and one example present.
  bytes.replace(14, 2, Hex("FF 7F"));  // the example count
  WriteFile(name_, bytes);
  auto library = Open();
  ASSERT_EQ(storage::StreamStatus::StatusOk, library->Status());
  EXPECT_EQ(nullptr, GetVariant(*library, "Var7"));
  EXPECT_NE(storage::StreamStatus::StatusOk, library->Status());
  // After the failed read, neither this Put nor the Close changes a byte of the file.
  PutWorkedVariant(*library);
  library->Close();
  EXPECT_EQ(bytes, File());
}

}  // namespace
}  // namespace kelvor::model
