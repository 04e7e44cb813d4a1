/*
 * Converts error marks between structures and their stored bytes. Encoding writes the count and
 * passes each descriptor through AppendErrorMark to PutErrorMark, which fixes the layout; decoding
 * reads the same offsets back, so the two must change together.
 */
#include "model/error_marks.h"

#include <algorithm>

namespace kelvor::model {
namespace {

// What the count byte can say.
constexpr std::size_t kMaxMarks = 255;

}  // namespace

std::string EncodeErrorMarks(const std::vector<ErrorMark>& marks) {
  // Without the limit 300 marks would give a count byte of 44 in front of 300 descriptors.
  const std::size_t count = std::min(marks.size(), kMaxMarks);
  std::string bytes(1, static_cast<char>(count));
  bytes.reserve(1 + count * kErrorMarkSize);
  for (std::size_t k = 0; k < count; ++k) AppendErrorMark(&bytes, marks[k]);
  return bytes;
}

void AppendErrorMark(std::string* marks, const ErrorMark& mark) {
  std::array<char, kErrorMarkSize> bytes;
  PutErrorMark(mark, bytes.data());
  marks->append(bytes.data(), bytes.size());
}

std::vector<ErrorMark> DecodeErrorMarks(std::string_view marks) {
  std::vector<ErrorMark> result;
  if (marks.empty()) return result;
  const std::size_t stated = static_cast<unsigned char>(marks[0]);
  // Rounds down, so a cut descriptor is dropped: 13 bytes give (13 - 1) / 8 = 1.
  const std::size_t complete = (marks.size() - 1) / kErrorMarkSize;
  for (std::size_t k = 0; k < std::min(stated, complete); ++k) {
    const std::string_view d = marks.substr(1 + k * kErrorMarkSize, kErrorMarkSize);
    ErrorMark mark;
    mark.ErrorPos = static_cast<std::uint8_t>(d[0]);
    mark.Modifier = static_cast<std::uint8_t>(d[1]);
    mark.MarkChar = d[2];
    // Starts at 4 because byte 3 is the zero byte, which is skipped unread.
    std::copy_n(d.begin() + 4, 4, mark.Tail.begin());
    result.push_back(mark);
  }
  return result;
}

}  // namespace kelvor::model
