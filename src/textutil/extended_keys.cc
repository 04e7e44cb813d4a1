// The second codes of the escape sequences that cursor and function keys
// send: the PC scan codes of those keys.
#include <string_view>

#include "textutil/keyboard.h"

namespace kelvor::textutil {
namespace {

constexpr int kUnknownKey = 0;

// Sequences ending in a letter: ESC [ A, ESC O A, ESC [ 1 ; 5 A ...
int LetterKeyCode(char final) {
  switch (final) {
    case 'A':
      return 72;  // up
    case 'B':
      return 80;  // down
    case 'C':
      return 77;  // right
    case 'D':
      return 75;  // left
    case 'E':
      return 76;  // the middle of the keypad
    case 'H':
      return 71;  // Home
    case 'F':
      return 79;  // End
    case 'P':
      return 59;  // F1
    case 'Q':
      return 60;  // F2
    case 'R':
      return 61;  // F3
    case 'S':
      return 62;  // F4
    default:
      return kUnknownKey;
  }
}

// Sequences ESC [ n ~, with n the key's number.
int NumberedKeyCode(int number) {
  switch (number) {
    case 1:
    case 7:
      return 71;  // Home
    case 2:
      return 82;  // Ins
    case 3:
      return 83;  // Del
    case 4:
    case 8:
      return 79;  // End
    case 5:
      return 73;  // PgUp
    case 6:
      return 81;  // PgDn
    case 23:
      return 133;  // F11
    case 24:
      return 134;  // F12
    default:
      break;
  }
  if (number >= 11 && number <= 15) return 59 + number - 11;  // F1..F5
  if (number >= 17 && number <= 21) return 64 + number - 17;  // F6..F10
  return kUnknownKey;
}

int LeadingNumber(std::string_view digits) {
  int number = 0;
  for (std::size_t i = 0;
       i < digits.size() && digits[i] >= '0' && digits[i] <= '9' && number < 1000; ++i) {
    number = number * 10 + (digits[i] - '0');
  }
  return number;
}

// ESC [ [ A .. ESC [ [ E: F1..F5 of the Linux console.
int ConsoleFunctionKeyCode(char final) {
  return final >= 'A' && final <= 'E' ? 59 + (final - 'A') : kUnknownKey;
}

}  // namespace

int ExtendedKeyCode(std::string_view sequence) {
  if (sequence.size() < 2) return kUnknownKey;
  char final = sequence.back();
  if (sequence[0] == 'O') return sequence.size() == 2 ? LetterKeyCode(final) : kUnknownKey;
  if (sequence[0] != '[') return kUnknownKey;
  if (sequence[1] == '[') return sequence.size() == 3 ? ConsoleFunctionKeyCode(final) : kUnknownKey;
  if (final == '~') return NumberedKeyCode(LeadingNumber(sequence.substr(1)));
  return LetterKeyCode(final);
}

}  // namespace kelvor::textutil
