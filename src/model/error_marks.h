// The error marks of an example: one count byte N, then N descriptors of 8
// bytes (position, modifier, mark character, a 0 byte, a four-character
// tail filled with blanks).
#pragma once

#include <array>
#include <cstddef>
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
inline std::array<char, 4> MarkTail(std::string_view text) {
  std::array<char, 4> tail{' ', ' ', ' ', ' '};
  for (std::size_t k = 0; k < tail.size() && k < text.size(); ++k) tail[k] = text[k];
  return tail;
}

// The marks string of the given descriptors. Its count byte takes at most
// 255 of them, but a stored string keeps only its first 255 bytes: room
// for 31 descriptors.
std::string EncodeErrorMarks(const std::vector<ErrorMark>& marks);
// The eight bytes of one descriptor, put at `bytes`.
inline void PutErrorMark(const ErrorMark& mark, char* bytes) {
  bytes[0] = static_cast<char>(mark.ErrorPos);
  bytes[1] = static_cast<char>(mark.Modifier);
  bytes[2] = mark.MarkChar;
  bytes[3] = '\0';
  for (std::size_t k = 0; k < mark.Tail.size(); ++k) bytes[4 + k] = mark.Tail[k];
}
// Appends the eight bytes of one descriptor to a marks string.
void AppendErrorMark(std::string* marks, const ErrorMark& mark);
// The complete descriptors of a marks string, at most as many as its count
// byte says.
std::vector<ErrorMark> DecodeErrorMarks(std::string_view marks);

}  // namespace kelvor::model
