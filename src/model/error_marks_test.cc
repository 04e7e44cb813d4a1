/*
 * Pins down the stored form of error marks: the exact bytes, the way back from them, and what
 * decoding does with strings whose count and length disagree.
 */
#include "model/error_marks.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace kelvor::model {
namespace {

using testsupport::Hex;
using testsupport::ShowHex;

TEST(ErrorMarks, DescriptorsAreEightBytesBehindTheCount) {
  const std::string marks = EncodeErrorMarks({{2, 1, 'x', MarkTail("y")},
                                              {5, 0, '-', MarkTail("abcd")},
                                              {9, 3, '\xE0', MarkTail("toolong")}});
  // One count byte and three descriptors of eight.
  ASSERT_EQ(25u, marks.size());
  // "y" is filled up with blanks (20) and "toolong" is cut to "tool" (74 6F 6F 6C).
  EXPECT_EQ(Hex("03 02 01 78 00 79 20 20 20 05 00 2D 00 61 62 63 64 09 03 E0 00 74 6F 6F 6C"),
            marks)
      << ShowHex(marks);
  // Byte 3 of descriptor k lies at 1 + 8 * k + 3.
  for (int k = 0; k < 3; ++k) EXPECT_EQ('\0', marks[4 + 8 * k]);
}

TEST(ErrorMarks, DecodingGivesBackTheDescriptors) {
  const std::vector<ErrorMark> marks = {{2, 1, 'x', MarkTail("y")}, {7, 2, 'q', MarkTail("zz")}};
  const std::vector<ErrorMark> decoded = DecodeErrorMarks(EncodeErrorMarks(marks));
  ASSERT_EQ(2u, decoded.size());
  // Compared field by field because ErrorMark defines no equality.
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(marks[k].ErrorPos, decoded[k].ErrorPos);
    EXPECT_EQ(marks[k].Modifier, decoded[k].Modifier);
    EXPECT_EQ(marks[k].MarkChar, decoded[k].MarkChar);
    EXPECT_EQ(marks[k].Tail, decoded[k].Tail);
  }
}

TEST(ErrorMarks, DecodingTakesOnlyCompleteDescriptorsUpToTheCount) {
  const std::string two = EncodeErrorMarks({{1, 0, 'a', MarkTail("")}, {2, 0, 'b', MarkTail("")}});
  struct Case {
    const char* name;
    std::string marks;
    std::size_t count;
  };
  // Either limit can be the lower one. 13 bytes hold the count, one descriptor and half of the
  // next, so 1 is decoded although the count says 2; a count of 1 hides the second whole
  // descriptor.
  const Case cases[] = {
      {"absent", "", 0},
      {"count only", Hex("05"), 0},
      {"shorter than the count", two.substr(0, 13), 1},
      {"count below the descriptors", "\x01" + two.substr(1), 1},
      {"whole", two, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.count, DecodeErrorMarks(c.marks).size());
  }
}

}  // namespace
}  // namespace kelvor::model
