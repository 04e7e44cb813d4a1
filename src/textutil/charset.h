// Between code page 866, in which the program keeps every text, and UTF-8,
// in which a Linux terminal and a Linux editor speak.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::textutil {

// The UTF-8 form of CP866 text.
std::string Cp866ToUtf8(std::string_view cp866);
// Appends the UTF-8 form of one CP866 byte.
void AppendUtf8(std::string& out, unsigned char cp866);

// Whether `text` is well-formed UTF-8 throughout (no overlong forms, no
// surrogates, nothing beyond U+10FFFF).
bool IsUtf8(std::string_view text);
// Whether `text` is UTF-8 that a CP866 text can never be: well-formed
// throughout, with at least one byte of 0x80 or more.
bool LooksLikeUtf8Text(std::string_view text);

// Decides, over a text that arrives in pieces, what LooksLikeUtf8Text
// decides over the whole: a sequence may be split between two pieces.
class Utf8Scan {
 public:
  void Feed(std::string_view piece);
  // After the last piece.
  bool LooksLikeUtf8Text() const { return well_formed_ && high_ && carry_.empty(); }
  // Whether the pieces fed so far already rule UTF-8 out, whatever follows.
  bool RuledOut() const { return !well_formed_; }

 private:
  std::string carry_;  // the start of a sequence that the next piece ends
  bool well_formed_ = true;
  bool high_ = false;
};

// The bytes of a UTF-8 text read and not converted yet: what a conversion
// leaves (a sequence cut off by the end of a read) moves to the front when
// the next read makes room behind it.
class Utf8Pending {
 public:
  std::string_view Bytes() const { return {bytes_.data() + at_, end_ - at_}; }
  std::size_t Size() const { return end_ - at_; }
  // Room for `count` bytes behind those pending.
  char* Room(std::size_t count);
  // `count` bytes were read into the room; `count` were converted.
  void Added(std::size_t count) { end_ += count; }
  void Taken(std::size_t count) { at_ += count; }
  void Clear() { at_ = end_ = 0; }

 private:
  std::vector<char> bytes_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// The length of the UTF-8 sequence that `lead` begins: 1 to 4, or 0 for a
// byte that cannot begin one.
std::size_t Utf8SequenceLength(unsigned char lead);

// What a character the code page lacks, or a malformed sequence, becomes.
inline constexpr char kUnmappedByte = '?';

// What ConvertUtf8Block did: the UTF-8 bytes it took, the CP866 characters
// it put, and the place among them of the first kUnmappedByte it put for a
// character the code page lacks or malformed bytes (npos: none).
struct Utf8Block {
  std::size_t Taken = 0;
  std::size_t Put = 0;
  std::size_t Unmapped = std::string_view::npos;
};

// Converts UTF-8 to CP866, one byte a character, into `out`, until `room`
// characters are put or the text is used up. A character the code page
// lacks becomes kUnmappedByte, and so do malformed bytes: a lead byte and
// as many bytes as it announces, or a byte that can begin no sequence. With
// `more` (more text follows) a sequence cut off at the end of `utf8` is
// left for the next block.
Utf8Block ConvertUtf8Block(std::string_view utf8, bool more, char* out, std::size_t room);

// The ways the check and the conversion above can go: byte by byte, or
// 16, 32 or 64 bytes a step with the processor's vector instructions. The
// functions above take the widest way the processor has; the ones below
// take the way they are given, so that the tests hold each to the one byte
// by byte.
namespace utf8_ways {

enum class Way { Bytes, Lanes16, Lanes32, Lanes64 };
inline constexpr Way kEveryWay[] = {Way::Bytes, Way::Lanes16, Way::Lanes32, Way::Lanes64};

// Whether this processor checks, or converts, the way `way`.
bool ChecksThisWay(Way way);
bool ConvertsThisWay(Way way);

// IsUtf8 and ConvertUtf8Block the way `way` (one ChecksThisWay or
// ConvertsThisWay allows).
bool IsUtf8(Way way, std::string_view text);
Utf8Block ConvertUtf8Block(Way way, std::string_view utf8, bool more, char* out, std::size_t room);

}  // namespace utf8_ways

// Converts well-formed UTF-8 to CP866 into *out. Gives the offset of the
// first character the code page lacks (or of malformed bytes), or npos
// when every character was converted.
std::size_t Utf8ToCp866(std::string_view utf8, std::string* out);

}  // namespace kelvor::textutil
