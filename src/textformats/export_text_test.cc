/*
 * Compares exported text with the exact lines expected, for ordinary and for odd stored values,
 * then reads an export back to see that nothing changed, and provokes a failure to create the
 * file. Exported and ReadBack cover the two directions, each through a file in a temporary
 * directory of its own.
 */
#include "textformats/export_text.h"

#include <string>

#include "gtest/gtest.h"
#include "support/temp_dir.h"
#include "textformats/variant_source.h"
#include "textutil/cp866.h"
#include "textutil/io_error.h"

namespace kelvor::textformats {
namespace {

using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using textutil::operator""_cp866;

std::string Exported(const model::Variant& variant) {
  TempDir dir;
  WriteVariantText(dir / "Var.txt", variant);
  EXPECT_EQ(0, textutil::TakeIoError());
  return ReadFile(dir / "Var.txt");
}

class NoProgress final : public ReadProgress {
 public:
  void VariantBegins(std::uint16_t) override {}
  void ExampleBegins(std::uint16_t) override {}
};

// A reading error marks the test as failed but does not stop it, so the caller must check the
// result for null before using it.
std::unique_ptr<model::Variant> ReadBack(const std::string& text) {
  TempDir dir;
  WriteFile(dir / "in.txt", text);
  SourceText source;
  textutil::OpenTextRead(source.Channel(), dir / "in.txt");
  NoProgress progress;
  VariantRead read = ReadVariant(source, progress);
  EXPECT_FALSE(read.Error.has_value());
  textutil::CloseText(source.Channel());
  return std::move(read.Parsed);
}

TEST(ExportText, WritesTheVariantInTheSourceLayout) {
  model::Variant variant("first set", 5, 1);
  // After the count 02 each mark takes 8 bytes. 05 01 78 00 and the tail 61 62 63 20 become
  // position 4, modifier 1 and "x abc"; 17 hex is 23, written as 22, the last character of the
  // sentence.
  variant.AddExample("The cat sat on the mat.",
                     Hex("02 05 01 78 00 61 62 63 20 17 00 21 00 20 20 20 20"));
  std::string expected = std::string("▓▓▓▓▓ Вариант 5 ▓▓▓▓▓\r\n"_cp866) +
                         "+first set\r\n1\r\nThe cat sat on the mat.\r\n2\r\n4 1\r\nx abc\r\n"
                         "22 0\r\n! \r\n";
  EXPECT_EQ(expected, Exported(variant));
}

TEST(ExportText, OddStoredValues) {
  // Empty note, empty text, position 0, a graded byte of 2, marks cut short.
  model::Variant variant("", 65535, 2);
  // The count byte says 3, but only one mark has all its 8 bytes, so the text announces 1.
  variant.AddExample("", Hex("03 00 03 7A 00 20 20 61 62  01 02 03"));
  variant.AddExample("S", "");
  std::string expected = std::string("▓▓▓▓▓ Вариант 65535 ▓▓▓▓▓\r\n"_cp866) +
                         "+\r\n2\r\n\r\n1\r\n-1 3\r\nz ab\r\nS\r\n0\r\n";
  EXPECT_EQ(expected, Exported(variant));
}

TEST(ExportText, ExportedVariantReadsBackTheSame) {
  model::Variant variant("note", 42, 0);
  // 0B is 11, the length of the sentence, so the second mark tests the last position and the
  // largest modifier that the reader accepts.
  variant.AddExample("Cat and dog", Hex("02 01 00 43 00 20 20 20 20  0B 03 67 00 61 62 20 20"));
  variant.AddExample("Second one", Hex("01 0A 02 2A 00 77 78 79 7A"));
  auto back = ReadBack(Exported(variant));
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(variant.Number(), back->Number());
  EXPECT_EQ(variant.Graded(), back->Graded());
  EXPECT_EQ(variant.Note(), back->Note());
  ASSERT_EQ(variant.Count(), back->Count());
  for (std::int16_t i = 0; i < variant.Count(); ++i) {
    EXPECT_EQ(variant.ItemAt(i)->Text, back->ItemAt(i)->Text);
    EXPECT_EQ(variant.ItemAt(i)->Marks, back->ItemAt(i)->Marks);
  }
}

TEST(ExportText, FileThatCannotBeCreatedLeavesThePendingError) {
  TempDir dir;
  model::Variant variant("", 1, 0);
  // The writes and the close after the failed open must leave the error pending.
  WriteVariantText(dir / "no/such/dir/Var1.txt", variant);
  EXPECT_NE(0, textutil::TakeIoError());
}

}  // namespace
}  // namespace kelvor::textformats
