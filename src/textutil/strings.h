// The program's string routines. A string is at most 255 bytes of CP866
// text; every routine works on copies and returns a new value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvor::textutil {

// The longest string the program handles.
inline constexpr std::size_t kMaxText = 255;

// S followed by copies of Ch up to length Len; S is never shortened.
std::string PadWith(std::string_view s, char ch, std::uint8_t len);
// PadWith with blanks.
std::string PadBlanks(std::string_view s, std::uint8_t len);
// S without leading and trailing characters of codes 0..32.
std::string TrimBlanks(std::string_view s);
// Latin and Cyrillic capitals of code page 866 to small letters.
char LowerCaseChar(char c);
std::string LowerCaseText(std::string_view s);
// Word N (from 1) of S, words being runs of characters not in Delims.
std::string ExtractWord(std::uint8_t n, std::string_view s, std::string_view delims);
// Position (from 1) of the N-th C from the left (N > 0) or the -N-th from
// the right (N < 0); 0 when there is none.
std::uint8_t CharPosition(std::string_view s, char c, std::int16_t n);
// Converts a number text (decimal, or hexadecimal after '$'). On success
// *value gets the low 16 bits; on failure the 1-based stop position.
bool TextToInt(std::string_view s, std::uint16_t* value);
// The decimal text of V.
std::string IntToText(std::int32_t v);
// True when Name has a '.' with no directory separator after it;
// *dot_pos gets the position of the last '.' (0: none).
bool HasExtension(std::string_view name, std::uint8_t* dot_pos);
// Name with its extension replaced by, or extended with, Ext (at most 4
// characters of it).
std::string ForceExtension(std::string_view name, std::string_view ext);
// The part of Path after its last ':', '\' or '/', at most 64 characters.
std::string FileNamePart(std::string_view path);
// Copies S and a terminating 0 into Buffer (room for S's length + 1).
char* TextToZeroTerm(char* buffer, std::string_view s);

// The texts joined one after the other, cut to 255 characters.
std::string JoinText(std::initializer_list<std::string_view> parts);

}  // namespace kelvor::textutil
