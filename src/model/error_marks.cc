#include "model/error_marks.h"

#include <algorithm>

namespace kelvor::model {
namespace {

// What the count byte can say.
constexpr std::size_t kMaxMarks = 255;

}  // namespace

std::array<char, 4> MarkTail(std::string_view text) {
  std::array<char, 4> tail{' ', ' ', ' ', ' '};
  std::copy_n(text.begin(), std::min(text.size(), tail.size()), tail.begin());
  return tail;
}

std::string EncodeErrorMarks(const std::vector<ErrorMark>& marks) {
  const std::size_t count = std::min(marks.size(), kMaxMarks);
  std::string bytes(1, static_cast<char>(count));
  for (std::size_t k = 0; k < count; ++k) {
    const ErrorMark& mark = marks[k];
    bytes += static_cast<char>(mark.ErrorPos);
    bytes += static_cast<char>(mark.Modifier);
    bytes += mark.MarkChar;
    bytes += '\0';
    bytes.append(mark.Tail.data(), mark.Tail.size());
  }
  return bytes;
}

std::vector<ErrorMark> DecodeErrorMarks(std::string_view marks) {
  std::vector<ErrorMark> result;
  if (marks.empty()) return result;
  const std::size_t stated = static_cast<unsigned char>(marks[0]);
  const std::size_t complete = (marks.size() - 1) / kErrorMarkSize;
  for (std::size_t k = 0; k < std::min(stated, complete); ++k) {
    const std::string_view d = marks.substr(1 + k * kErrorMarkSize, kErrorMarkSize);
    ErrorMark mark;
    mark.ErrorPos = static_cast<std::uint8_t>(d[0]);
    mark.Modifier = static_cast<std::uint8_t>(d[1]);
    mark.MarkChar = d[2];
    std::copy_n(d.begin() + 4, 4, mark.Tail.begin());
    result.push_back(mark);
  }
  return result;
}

}  // namespace kelvor::model
