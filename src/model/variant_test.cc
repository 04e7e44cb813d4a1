/*
 * Pins down the byte layout of a stored Variant and what loading makes of damaged or short
 * records. The first fixture turns a variant into the bytes of its file and any bytes back into a
 * variant, so tests can compare records, alter them at known offsets and load them again. The
 * second builds a library on disk and checks that reading single rows agrees with loading whole
 * variants. Both need the stream type registered beforehand, and a second registration ends the
 * process, so each SetUp looks it up first.
 */
#include "model/variant.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "model/error_marks.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "support/temp_dir.h"

namespace kelvor::model {
namespace {

using storage::BufferedFileStream;
using storage::ObjectStream;
using storage::OpenMode;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;

void RegisterVariantOnce() {
  if (storage::FindStreamType(VariantTypeId) == nullptr) {
    storage::RegisterStreamType(VariantRegistration());
  }
}

// The variant of the worked example: number 7, graded, note "ab", the
// example "Cat" with one error at 2, modifier 1, mark 'x', tail "y".
std::unique_ptr<Variant> WorkedVariant() {
  // The arguments are note, number and graded flag; the record holds them in the reverse order,
  // after the examples.
  auto variant = std::make_unique<Variant>("ab", 7, 1);
  variant->AddExample("Cat", EncodeErrorMarks({{2, 1, 'x', MarkTail("y")}}));
  return variant;
}

class VariantTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterVariantOnce(); }

  std::string Record(const Variant& variant) {
    {
      // The inner scope destroys the stream before the file is read back; bytes still in its
      // buffer would otherwise be missing from the record.
      BufferedFileStream stream(name_, OpenMode::ModeCreate, storage::kLibraryBufferSize);
      stream.WriteObject(&variant);
    }
    return ReadFile(name_);
  }
  // Puts the given bytes in the file that Record uses and reads one object from it. The result is
  // null when the stream gives no object or one of another class; status_ keeps the stream's state
  // after the read.
  std::unique_ptr<Variant> Loaded(const std::string& record) {
    WriteFile(name_, record);
    BufferedFileStream stream(name_, OpenMode::ModeOpenReadWrite, storage::kLibraryBufferSize);
    std::unique_ptr<storage::Storable> object = stream.ReadObject();
    status_ = stream.Status();
    return std::unique_ptr<Variant>(dynamic_cast<Variant*>(object.release()));
  }

  // Must stay ahead of name_, whose initializer uses it: members are initialized in the order of
  // declaration.
  TempDir dir_;
  std::string name_ = dir_ / "record";
  storage::StreamStatus status_ = storage::StreamStatus::StatusOk;
};

TEST_F(VariantTest, WorkedExampleIsItsTwentyEightBytes) {
  // In order: type id 6960 as 30 1B, low byte first; count 1, capacity 10 and growth step 5 in two
  // bytes each; length 3 and "Cat"; length 9 and the marks; graded 1; number 7 in two bytes;
  // length 2 and "ab". That makes 2 + 6 + 4 + 10 + 1 + 2 + 3 = 28 bytes.
  const std::string record = Record(*WorkedVariant());
  EXPECT_EQ(Hex("30 1B 01 00 0A 00 05 00 03 43 61 74 09 01 02 01 78 00 79 20 20 20 01 07 00 "
                "02 61 62"),
            record)
      << ShowHex(record);
}

TEST_F(VariantTest, StoredAndLoadedVariantIsTheSame) {
  Variant variant("note", 65535, 0);
  // Covers the ends of the ranges: an empty example between two filled ones, which must keep its
  // place, and a text of 255 characters, the most that a one-byte length can tell.
  const std::vector<std::pair<std::string, std::string>> examples = {
      {"First sentence.", EncodeErrorMarks({{1, 0, 'a', MarkTail("")}})},
      {"", ""},
      {std::string(255, 'w'), EncodeErrorMarks({{255, 3, '\xA0', MarkTail("tail")}})},
  };
  for (const auto& [text, marks] : examples) variant.AddExample(text, marks);
  auto loaded = Loaded(Record(variant));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(storage::StreamStatus::StatusOk, status_);
  EXPECT_EQ(65535, loaded->Number());
  EXPECT_EQ(0, loaded->Graded());
  EXPECT_EQ("note", loaded->Note());
  ASSERT_EQ(3, loaded->Count());
  for (std::int16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(examples[i].first, loaded->ItemAt(i)->Text);
    EXPECT_EQ(examples[i].second, loaded->ItemAt(i)->Marks);
  }
  // Storing the loaded variant again must give the same bytes, which also covers fields not
  // compared above, such as the capacity.
  EXPECT_EQ(Record(variant), Record(*loaded));
}

TEST_F(VariantTest, VariantWithoutExamplesStoresItsEmptyCollection) {
  const std::string record = Record(Variant("", 3, 0));
  // The collection's count is 0, but its capacity 10 and growth step 5 are still stored; graded 0,
  // number 03 00 and the zero length of the note follow, 12 bytes in all.
  EXPECT_EQ(Hex("30 1B 00 00 0A 00 05 00 00 03 00 00"), record) << ShowHex(record);
  auto loaded = Loaded(record);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(0, loaded->Count());
  EXPECT_EQ("", loaded->Note());
  EXPECT_EQ(3, loaded->Number());
}

TEST_F(VariantTest, NumberIsUnsignedSixteenBits) {
  const std::string record = Record(Variant("", 65535, 1));
  // Offset 8 skips the type id, count, capacity and growth step. What remains is graded 1, the
  // number as FF FF and an empty note.
  EXPECT_EQ(Hex("01 FF FF 00"), record.substr(8)) << ShowHex(record);
  EXPECT_EQ(65535, Loaded(record)->Number());
}

TEST_F(VariantTest, CapacityGrownByTheParserIsKeptThroughLoadAndStore) {
  Variant variant("", 1, 0);
  for (int i = 0; i < 12; ++i) variant.AddExample("t", "");
  // The capacity starts at 10 and grows by 5 when the eleventh example arrives; 12 examples then
  // fit in 15.
  EXPECT_EQ(15, variant.Capacity());
  const std::string record = Record(variant);
  // The six bytes after the type id: count 12, capacity 15, growth step 5.
  EXPECT_EQ(Hex("0C 00 0F 00 05 00"), record.substr(2, 6));
  auto loaded = Loaded(record);
  EXPECT_EQ(15, loaded->Capacity());
  EXPECT_EQ(5, loaded->GrowBy());
  EXPECT_EQ(record, Record(*loaded));
}

TEST_F(VariantTest, DamagedExampleCountReadsNoExamplesAndStopsTheStream) {
  std::string record = Record(*WorkedVariant());
  record.replace(2, 2, Hex("0B 00"));  // 11 examples in room for 10
  auto loaded = Loaded(record);
  // The variant is still handed over, only empty, so a caller learns of the damage from the
  // stream's status alone.
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(0, loaded->Count());
  EXPECT_NE(storage::StreamStatus::StatusOk, status_);
}

TEST_F(VariantTest, RecordCutShortIsCompletedWithZeros) {
  // The cut falls after the marks' length byte 9 and the first of the nine bytes. The text before
  // it is whole; the marks come back as nine zeros, without the one byte that was there, and the
  // later fields read as zero or empty.
  const std::string record = Record(*WorkedVariant()).substr(0, 14);
  auto loaded = Loaded(record);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(storage::StreamStatus::StatusReadPastEnd, status_);
  ASSERT_EQ(1, loaded->Count());
  EXPECT_EQ("Cat", loaded->ItemAt(0)->Text);
  EXPECT_EQ(std::string(9, '\0'), loaded->ItemAt(0)->Marks);
  EXPECT_EQ("", loaded->Note());
  EXPECT_EQ(0, loaded->Number());
}

TEST_F(VariantTest, StringsLongerThanTheLimitAreCut) {
  Variant variant(std::string(300, 'n'), 1, 0);
  variant.AddExample(std::string(260, 't'), "");
  EXPECT_EQ(255u, variant.Note().size());
  EXPECT_EQ(255u, variant.ItemAt(0)->Text.size());
}

TEST(VariantKey, IsVarAndTheNumberWithoutLeadingZeros) {
  EXPECT_EQ("Var0", VariantKey(0));
  EXPECT_EQ("Var12", VariantKey(12));
  EXPECT_EQ("Var65535", VariantKey(65535));
}

TEST(VariantKey, OfANumberAsTypedKeepsItsTextCutTo255Characters) {
  EXPECT_EQ("Var007", VariantKey(std::string_view("007")));
  EXPECT_EQ("Var-1", VariantKey(std::string_view("-1")));
  // The limit covers the prefix too: 3 characters of "Var" leave room for 252 digits.
  EXPECT_EQ("Var" + std::string(252, '9'), VariantKey(std::string(300, '9')));
}

TEST(GradeSign, StandsForTheGradedFlagBothWays) {
  EXPECT_EQ('-', GradeSign(0));
  EXPECT_EQ('+', GradeSign(1));
  EXPECT_EQ('+', GradeSign(0xFF));  // a stored byte other than 1 is graded too
  EXPECT_EQ(std::optional<std::uint8_t>(1), GradedOfSign('+'));
  EXPECT_EQ(std::optional<std::uint8_t>(0), GradedOfSign('-'));
  for (char other : {' ', '*', '0', '\0'}) EXPECT_EQ(std::nullopt, GradedOfSign(other)) << other;
}

TEST(VariantRegistration, TiesTheTypeIdToTheVariantClass) {
  const storage::StreamRegistration& registration = VariantRegistration();
  // 6960 is 0x1B30, the 30 1B that opens the records above.
  EXPECT_EQ(6960, registration.TypeId);
  EXPECT_EQ(typeid(Variant), *registration.ObjectClass);
  // Each call must give the same object, not an equal copy.
  EXPECT_EQ(&registration, &VariantRegistration());
}

using VariantRegistrationDeathTest = ::testing::Test;

// The statement runs in a child process, so the exit does not end the test program.
// RegisterVariantOnce comes first so that the next call is a repeated registration whether or not
// another test has registered the type.
TEST_F(VariantRegistrationDeathTest, RegisteringTwiceIsTheFatalStop212) {
  EXPECT_EXIT(
      {
        RegisterVariantOnce();
        storage::RegisterStreamType(VariantRegistration());
      },
      ::testing::ExitedWithCode(212), "");
}

}  // namespace
}  // namespace kelvor::model

namespace kelvor::model {
namespace {

// A library of variants 1 to 12 (keys in byte order: Var1, Var10, Var11,
// Var12, Var2, ...), variant n with n examples of 200 characters, so that
// records run across buffer ends.
class VariantRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterVariantOnce();
    storage::VariantLibrary library(std::make_unique<BufferedFileStream>(
        name_, OpenMode::ModeCreate, storage::kLibraryBufferSize));
    for (std::uint16_t n = 1; n <= 12; ++n) {
      Variant variant("note " + std::to_string(n), n, static_cast<std::uint8_t>(n % 2));
      for (std::uint16_t e = 0; e < n; ++e) {
        // Variants 11 and 12 outgrow the starting capacity of 10, so the rows also cover grown
        // collections.
        variant.AddExample(std::string(200, static_cast<char>('a' + e)),
                           EncodeErrorMarks({{2, 1, 'x', MarkTail("y")}}));
      }
      library.Put(&variant, VariantKey(n));
    }
    ASSERT_EQ(storage::StreamStatus::StatusOk, library.Close());
  }
  std::unique_ptr<storage::VariantLibrary> Open() {
    return std::make_unique<storage::VariantLibrary>(std::make_unique<BufferedFileStream>(
        name_, OpenMode::ModeOpenReadWrite, storage::kLibraryBufferSize));
  }

  TempDir dir_;
  std::string name_ = dir_ / "rows.var";
};

TEST_F(VariantRowTest, RowsAreThoseOfTheWholeVariants) {
  auto library = Open();
  ASSERT_TRUE(library->KeysAscending());
  // The index runs upwards in both passes; the flag alone changes, and it must not alter what a
  // row holds.
  for (bool ascending : {true, false}) {
    for (std::int16_t i = 0; i < library->Count(); ++i) {
      SCOPED_TRACE(library->IndexKey(i));
      std::optional<VariantRow> row = ReadVariantRow(*library, i, ascending);
      std::unique_ptr<Variant> whole = GetVariant(*library, library->IndexKey(i));
      ASSERT_TRUE(row && whole);
      EXPECT_EQ(whole->Number(), row->Number);
      EXPECT_EQ(whole->Graded(), row->Graded);
      EXPECT_EQ(whole->Note(), row->Note);
    }
  }
}

TEST_F(VariantRowTest, DamagedExampleCountGivesNoRowAndStopsTheStream) {
  std::int32_t at = 0;
  {
    auto library = Open();
    // Entry 0 is Var1. Two bytes past the start of its record, after the type id, lies the low
    // byte of the count, so 01 00 becomes 7F 00. The scope lets go of the library before the file
    // is rewritten.
    at = library->BaseOffset() + library->Index().EntryAt(0).Position + 2;
  }
  std::string bytes = ReadFile(name_);
  bytes[static_cast<std::size_t>(at)] = '\x7F';  // 127 examples, more than the capacity
  WriteFile(name_, bytes);
  auto library = Open();
  EXPECT_FALSE(ReadVariantRow(*library, 0, true));
  EXPECT_EQ(storage::StreamStatus::StatusReadPastEnd, library->Status());
}

}  // namespace
}  // namespace kelvor::model
