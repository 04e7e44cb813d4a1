/*
 * Checks the row decoder against hand-written record bytes: one table pairs inputs with the
 * expected result and row, and a second test cuts a sound record at every length.
 */
#include "model/row_decoder.h"

#include <string>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace kelvor::model {
namespace {

using testsupport::Hex;

// Variant 7, graded, note "ab", one example (the 28 bytes of the stored
// form's worked example).
const std::string kWorked =
    Hex("30 1B 01 00 0A 00 05 00 03 43 61 74 09 01 02 01 78 00 79 20 20 20 01 07 00 02 61 62");

// The last three fields count only when `result` is Done; other cases leave them at their
// defaults.
struct DecodeCase {
  const char* what;
  std::string bytes;
  RowDecode result;
  std::uint16_t number = 0;
  std::uint8_t graded = 0;
  std::string note = {};
};

TEST(DecodeRow, ReadsTheRowOrSaysWhyNot) {
  // The refused counts fail for different reasons: 11 examples exceed a capacity of 10, FF FF is
  // -1, and 16381 is under its capacity of 32767 but more than a collection holds.
  const DecodeCase cases[] = {
      {"the worked record", kWorked, RowDecode::Done, 7, 1, "ab"},
      {"bytes behind the record are not read", kWorked + "\xFF\xFF", RowDecode::Done, 7, 1, "ab"},
      {"no examples, empty note, number FFFF, graded byte 2",
       Hex("30 1B 00 00 0A 00 05 00 02 FF FF 00"), RowDecode::Done, 65535, 2, ""},
      {"a capacity below 0 holds no examples", Hex("30 1B 00 00 FF FF 05 00 00 01 00 00"),
       RowDecode::Done, 1, 0, ""},
      {"the note cut short", kWorked.substr(0, 27), RowDecode::OutOfBytes},
      {"a note running past the bytes", Hex("30 1B 00 00 0A 00 05 00 01 07 00 05 61 62"),
       RowDecode::OutOfBytes},
      {"an example's text running past the bytes", Hex("30 1B 01 00 0A 00 05 00 40 43 61 74"),
       RowDecode::OutOfBytes},
      {"only the type id", Hex("30 1B"), RowDecode::OutOfBytes},
      {"nothing", "", RowDecode::OutOfBytes},
      {"another type id", Hex("31 1B 00 00 0A 00 05 00 01 07 00 00"), RowDecode::Doubt},
      {"no object", Hex("00 00 00 00 0A 00 05 00 01 07 00 00"), RowDecode::Doubt},
      {"more examples than the capacity", Hex("30 1B 0B 00 0A 00 05 00"), RowDecode::Doubt},
      {"a count below 0", Hex("30 1B FF FF 0A 00 05 00"), RowDecode::Doubt},
      {"more examples than a collection holds", Hex("30 1B FD 3F FF 7F 05 00"), RowDecode::Doubt},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    RowView row;
    ASSERT_EQ(c.result, DecodeRow(c.bytes, &row));
    // Without Done there is no decoded row to compare.
    if (c.result != RowDecode::Done) continue;
    EXPECT_EQ(c.number, row.Number);
    EXPECT_EQ(c.graded, row.Graded);
    EXPECT_EQ(c.note, row.Note);
  }
}

// A cut must never pass for bad counts, which would give Doubt. Lengths 0 to 7 end before the
// counts do, 22 ends just before the graded byte, and 27 leaves one byte of the two-byte note.
TEST(DecodeRow, EveryShorterPieceOfARecordIsOutOfBytes) {
  for (std::size_t n = 0; n < kWorked.size(); ++n) {
    RowView row;
    // The piece is a temporary that ends with this statement, so a note pointing into it could not
    // be read afterwards; only the result is compared.
    EXPECT_EQ(RowDecode::OutOfBytes, DecodeRow(kWorked.substr(0, n), &row)) << n;
  }
}

}  // namespace
}  // namespace kelvor::model
