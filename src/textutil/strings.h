// The program's string routines. A string is at most 255 bytes of CP866
// text (a file name that ForceExtension makes may be longer); every
// routine works on copies and returns a new value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvor::textutil {

// The longest string the program handles.
inline constexpr std::size_t kMaxText = 255;

// `text` with every character of code 0 to 32 taken off both ends; what
// lies between the first and the last other character is kept as it is.
std::string TrimBlanks(std::string_view text);
// The part of `text` that TrimBlanks keeps, without a copy. Inline: the
// reading of a source text trims several lines of every example.
inline std::string_view TrimmedBlanks(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}
// Word number `n` (the first is 1) of `text`, a word being a run of
// characters none of which is in `delimiters`; empty when there is no such
// word.
std::string ExtractWord(std::uint8_t n, std::string_view text, std::string_view delimiters);
// Where `c` occurs in `text` for the `n`-th time, counted from the left
// when `n` is positive and from the right when it is negative; positions
// start at 1, and 0 means it does not occur that often (or `n` is 0).
std::uint8_t CharPosition(std::string_view text, char c, std::int16_t n);
// Reads `text` (trailing blanks ignored) as a decimal number, or a
// hexadecimal one after '$'. True: *value holds the low 16 bits of the
// number. False: *value holds the 1-based position where reading stopped.
bool TextToInt(std::string_view text, std::uint16_t* value);
// `value` in decimal.
std::string IntToText(std::int32_t value);
// File names are those of the system: only '/' separates directories,
// ':' and '\' are characters of a name, and no name is cut here (the
// system refuses one that is too long).
//
// True when `name` has a '.' that no '/' follows; *dot_pos receives the
// position of its last '.' (0: none).
bool HasExtension(std::string_view name, std::uint8_t* dot_pos);
// `name` (at most 255 characters) with its extension replaced by the
// first 4 characters of `ext`, or with them added after a '.' when it has
// none; an empty name stays empty. The result may be longer than 255.
std::string ForceExtension(std::string_view name, std::string_view ext);
// What follows the last '/' of `path`, all of it when there is none.
std::string FileNamePart(std::string_view path);

// The texts one after the other, cut to 255 characters.
std::string JoinText(std::initializer_list<std::string_view> parts);

}  // namespace kelvor::textutil
