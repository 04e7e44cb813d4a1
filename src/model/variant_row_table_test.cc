#include "model/variant_row_table.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "model/error_marks.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace kelvor::model {
namespace {

using storage::BufferedFileStream;
using testsupport::FaultyFiles;
using testsupport::FileOp;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

using Limits = VariantRowTable::Limits;

// Limits under which every record of the library below lies across a block
// end or fills a block of its own, and notes find little room.
constexpr Limits kSmallBlocks{.BlockSize = 300, .NoteRoom = 20};
constexpr Limits kTinyBlocks{.BlockSize = 40, .NoteRoom = 0};

std::unique_ptr<storage::VariantLibrary> OpenLibrary(const std::string& name) {
  return std::make_unique<storage::VariantLibrary>(std::make_unique<BufferedFileStream>(
      name, storage::OpenMode::ModeOpenReadWrite, storage::kLibraryBufferSize));
}

// A place in the library file: the first byte of a record, and the byte
// of its note's length.
struct RecordPlace {
  std::size_t at = 0;
  std::size_t note_length_at = 0;
};

// A library of variants 1 to 12 (keys in byte order: Var1, Var10, Var11,
// Var12, Var2, ...), variant n with n examples of 100 characters and the
// note "note n"; its file is then changed as each case says.
class VariantRowTableTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (storage::FindStreamType(VariantTypeId) == nullptr) {
      storage::RegisterStreamType(VariantRegistration());
    }
    storage::VariantLibrary library(
        std::make_unique<BufferedFileStream>(name_, storage::OpenMode::ModeCreate, 2048));
    for (std::uint16_t n = 1; n <= 12; ++n) {
      Variant variant("note " + std::to_string(n), n, static_cast<std::uint8_t>(n % 2));
      for (std::uint16_t e = 0; e < n; ++e) {
        variant.AddExample(std::string(100, static_cast<char>('a' + e)),
                           EncodeErrorMarks({{2, 1, 'x', MarkTail("y")}}));
      }
      library.Put(&variant, VariantKey(n));
    }
    ASSERT_EQ(storage::StreamStatus::StatusOk, library.Close());
  }

  // The record of the key at `position` of the index.
  RecordPlace Place(std::int16_t position) {
    auto library = OpenLibrary(name_);
    const storage::IndexEntry entry = library->Index().EntryAt(position);
    const auto at = static_cast<std::size_t>(library->BaseOffset() + entry.Position);
    const std::size_t end = at + static_cast<std::size_t>(entry.Size);
    const std::string note = GetVariant(*library, entry.Key)->Note();
    return {at, end - note.size() - 1};
  }
  void Change(const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFile(name_);
    change(bytes);
    WriteFile(name_, bytes);
  }

  // Every row the table gives, up to the first that cannot be read, is the
  // whole variant's, and the first that cannot be read is the same;
  // gives the rows compared.
  int ExpectRowsOfWholeVariants(const Limits& limits, std::size_t* held = nullptr) {
    auto whole = OpenLibrary(name_);
    auto listed = OpenLibrary(name_);
    EXPECT_EQ(storage::StreamStatus::StatusOk, whole->Status());
    const bool ascending = listed->KeysAscending();
    VariantRowTable table(*listed, ascending, limits);
    if (held != nullptr) *held = table.RowsHeld();
    int compared = 0;
    for (std::int16_t i = 0; i < whole->Count(); ++i, ++compared) {
      SCOPED_TRACE(whole->IndexKey(i));
      std::unique_ptr<Variant> variant = GetVariant(*whole, whole->IndexKey(i));
      std::optional<RowView> row = table.Row(i);
      EXPECT_EQ(variant != nullptr, row.has_value());
      if (!variant || !row) break;
      EXPECT_EQ(variant->Number(), row->Number);
      EXPECT_EQ(variant->Graded(), row->Graded);
      EXPECT_EQ(variant->Note(), row->Note);
    }
    return compared;
  }

  TempDir dir_;
  std::string name_ = dir_ / "rows.var";
};

struct TableCase {
  const char* what;
  // Changes the file, given the test to find places with.
  std::function<void(VariantRowTableTest&)> change;
  int rows;  // the rows the whole variants give before the first that fails
  // The rows the table holds with its usual limits: all but those of the
  // records only the stream reader can judge and of those that do not end
  // where their entries say.
  std::size_t held;
};

TEST_F(VariantRowTableTest, RowsAreThoseOfTheWholeVariantsForEveryFile) {
  const TableCase cases[] = {
      {"a library as the program writes it", [](VariantRowTableTest&) {}, 12, 12},
      {"a note running past its record into the index",
       [](VariantRowTableTest& t) {
         const RecordPlace last = t.Place(3);  // Var12, the last record
         t.Change([&](std::string& b) { b[last.note_length_at] = 20; });
       },
       3, 11},
      {"a note running past the end of the file",
       [](VariantRowTableTest& t) {
         const RecordPlace last = t.Place(3);
         t.Change([&](std::string& b) { b[last.note_length_at] = '\xFF'; });
       },
       3, 11},
      {"an example's text running into the next record",
       [](VariantRowTableTest& t) {
         const RecordPlace first = t.Place(0);  // Var1, the first record
         t.Change([&](std::string& b) { b[first.at + 8] = '\x90'; });
       },
       0, 11},
      {"a record of another type",
       [](VariantRowTableTest& t) {
         const RecordPlace place = t.Place(5);
         t.Change([&](std::string& b) { b[place.at] = 0x31; });
       },
       5, 11},
      {"more examples than the capacity",
       [](VariantRowTableTest& t) {
         const RecordPlace place = t.Place(7);
         t.Change([&](std::string& b) { b[place.at + 3] = 0x40; });
       },
       7, 11},
      {"two entries at one record",
       [](VariantRowTableTest& t) {
         t.Change([](std::string& b) {  // Var8's entry takes Var11's position and size
           const std::size_t var8 = b.find("\x04Var8") - 8;
           const std::size_t var11 = b.find("\x05Var11") - 8;
           b.replace(var8, 8, b.substr(var11, 8));
         });
       },
       12, 12},
      {"a library behind an executable image of 512 bytes",
       [](VariantRowTableTest& t) {
         t.Change([](std::string& b) {
           std::string image(512, '\0');
           image.replace(0, 6, std::string("MZ\0\0\1\0", 6));
           b.insert(0, image);
         });
       },
       12, 12},
      {"keys out of order",
       [](VariantRowTableTest& t) {
         t.Change([&](std::string& b) {
           b.replace(b.find("Var10"), 5, "Var99");  // now after Var9: found by nothing
         });
       },
       1, 11},
  };
  std::string made = ReadFile(name_);
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(name_, made);
    c.change(*this);
    std::size_t held = 0;
    EXPECT_EQ(c.rows, ExpectRowsOfWholeVariants({}, &held));
    EXPECT_EQ(c.held, held);
    for (const Limits& limits : {kSmallBlocks, kTinyBlocks}) {
      SCOPED_TRACE(limits.BlockSize);
      EXPECT_EQ(c.rows, ExpectRowsOfWholeVariants(limits));
    }
  }
}

// The rows come from blocks read at a position: nothing is read through
// the stream for them, and the blocks are few.
TEST_F(VariantRowTableTest, RowsOfAWholeLibraryAreReadInBlocks) {
  auto library = OpenLibrary(name_);
  FaultyFiles files;
  VariantRowTable table(*library, true);
  for (std::int16_t i = 0; i < library->Count(); ++i) ASSERT_TRUE(table.Row(i));
  EXPECT_EQ(12u, table.RowsHeld());
  // The one block: a read through the stream would count here too.
  EXPECT_EQ(1, files.Calls(FileOp::Read));
  EXPECT_EQ(0, files.Calls(FileOp::Seek));
}

// What the table cannot hold is read from the stream when asked for.
TEST_F(VariantRowTableTest, RowsBeyondTheBlocksOrTheNotesRoomComeFromTheStream) {
  struct {
    Limits limits;
    std::size_t held;
  } const cases[] = {
      {{.BlockSize = 2048, .NoteRoom = 18}, 3},   // "note 1" to "note 3", first in the file
      {{.BlockSize = 500, .NoteRoom = 1000}, 4},  // records 1 to 4 fit in a block
  };
  for (const auto& c : cases) {
    auto library = OpenLibrary(name_);
    VariantRowTable table(*library, true, c.limits);
    EXPECT_EQ(c.held, table.RowsHeld());
  }
  EXPECT_EQ(12, ExpectRowsOfWholeVariants({.BlockSize = 500, .NoteRoom = 18}));
}

TEST_F(VariantRowTableTest, AFailingBlockReadLeavesTheRowsToTheStream) {
  auto library = OpenLibrary(name_);
  FaultyFiles files;
  files.FailFrom(FileOp::Read, 1, EIO);
  VariantRowTable table(*library, true);
  EXPECT_EQ(0u, table.RowsHeld());
  files.FailFrom(FileOp::Read, 1000, EIO);
  EXPECT_EQ(12, ExpectRowsOfWholeVariants({}));
}

}  // namespace
}  // namespace kelvor::model
