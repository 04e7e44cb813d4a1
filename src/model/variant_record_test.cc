#include "model/variant_record.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "model/error_marks.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "support/temp_dir.h"

namespace kelvor::model {
namespace {

using testsupport::ShowHex;

// What writing the variant through a stream gives.
std::string StoredBytes(const Variant& variant) {
  if (storage::FindStreamType(VariantTypeId) == nullptr) {
    storage::RegisterStreamType(VariantRegistration());
  }
  testsupport::TempDir dir;
  {
    storage::BufferedFileStream stream(dir / "record", storage::OpenMode::ModeCreate,
                                       storage::kLibraryBufferSize);
    stream.WriteObject(&variant);
  }
  return testsupport::ReadFile(dir / "record");
}

struct RecordCase {
  const char* name;
  std::string note;
  int examples;
  std::string text;  // of every example
};

// The room for examples grows past 10 in steps of 5; strings are cut to
// 255 characters; empty ones are absent. Examples whose strings need no
// cut, added as such, give the same bytes.
TEST(VariantRecord, HoldsTheBytesTheVariantStoresAndMakesTheSameVariant) {
  const std::string marks = EncodeErrorMarks({{3, 1, 'x', MarkTail("ab")}, {1, 0, '!', {}}});
  const RecordCase cases[] = {
      {"no examples", "note", 0, "Cat"},
      {"one", "", 1, "Cat"},
      {"the first room full", "n", 10, "Cat"},
      {"grown once", "n", 11, "Cat"},
      {"grown twice", "n", 16, "Cat"},
      {"long strings", std::string(300, 'n'), 3, std::string(300, 't')},
      {"empty sentence", "n", 2, ""},
  };
  VariantRecord record;
  VariantRecord short_record;
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Variant variant(c.note, 40000, 1);
    record.Begin(c.note, 40000, 1);
    short_record.Begin(c.note, 40000, 1);
    const bool uncut = c.text.size() <= 255;
    for (int i = 0; i < c.examples; ++i) {
      variant.AddExample(c.text, marks);
      record.AddExample(c.text, marks);
      if (uncut) short_record.AddShortExample(c.text, marks);
    }
    const std::string expected = StoredBytes(variant);
    if (uncut) {
      EXPECT_EQ(expected, short_record.Bytes()) << "added as short examples";
    }
    EXPECT_EQ(expected, record.Bytes()) << ShowHex(std::string(record.Bytes()));
    EXPECT_EQ(expected, record.Bytes()) << "asked twice";
    EXPECT_EQ(40000, record.Number());
    EXPECT_EQ(expected, StoredBytes(*record.MakeVariant()));
  }
}

// The stop a variant's collection makes past its last example.
TEST(VariantRecordDeathTest, ExampleBeyondTheMostIsTheFatalStopOfAFullCollection) {
  VariantRecord record;
  for (int i = 0; i < storage::MaxItems; ++i) record.AddExample("a", "");
  EXPECT_EQ(storage::MaxItems, record.Count());
  EXPECT_EXIT(record.AddExample("a", ""), ::testing::ExitedWithCode(214), "");
  EXPECT_EXIT(record.AddShortExample("a", ""), ::testing::ExitedWithCode(214), "");
}

}  // namespace
}  // namespace kelvor::model
