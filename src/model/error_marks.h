// The error marks of an example: one count byte N, then N descriptors of 8
// bytes (position, modifier, mark character, a 0 byte, a four-character
// tail filled with blanks).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::model {

inline constexpr std::size_t kErrorMarkSize = 8;

struct ErrorMark {
  std::uint8_t ErrorPos = 0;  // 1-based character of the text
  std::uint8_t Modifier = 0;  // 0 to 3
  char MarkChar = ' ';
  std::array<char, 4> Tail{' ', ' ', ' ', ' '};
};

// A tail cut or filled up with blanks to four characters.
std::array<char, 4> MarkTail(std::string_view text);

// The marks string of the given descriptors. Its count byte takes at most
// 255 of them, but a stored string keeps only its first 255 bytes: room
// for 31 descriptors.
std::string EncodeErrorMarks(const std::vector<ErrorMark>& marks);
// Appends the eight bytes of one descriptor to a marks string.
void AppendErrorMark(std::string* marks, const ErrorMark& mark);
// The complete descriptors of a marks string, at most as many as its count
// byte says.
std::vector<ErrorMark> DecodeErrorMarks(std::string_view marks);

}  // namespace kelvor::model
