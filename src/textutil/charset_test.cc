#include "textutil/charset.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "textutil/cp866.h"

namespace kelvor::textutil {
namespace {

TEST(CharsetTest, EveryCp866ByteGoesToUtf8AndBack) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = Cp866ToUtf8(one);
    EXPECT_EQ(utf8.size() == 1, byte < 0x80);
    EXPECT_TRUE(IsUtf8(utf8));
    std::string back;
    EXPECT_EQ(Utf8ToCp866(utf8, &back), std::string_view::npos);
    EXPECT_EQ(back, one);
  }
}

TEST(CharsetTest, RussianTextReadsAsTheLiteralsDo) {
  EXPECT_EQ(Cp866ToUtf8("Ёлка, №5 ёж"_cp866), "Ёлка, №5 ёж");
  std::string cp866;
  EXPECT_EQ(Utf8ToCp866("Вариант 1", &cp866), std::string_view::npos);
  EXPECT_EQ(cp866, "Вариант 1"_cp866);
}

TEST(CharsetTest, WhatIsNotUtf8OrNotInTheCodePage) {
  struct Case {
    std::string text;
    bool utf8;
    std::size_t stops_at;  // where conversion to CP866 stops
  };
  const Case cases[] = {
      {"plain", true, std::string_view::npos},
      {"a\xE2\x80\x94"
       "b",
       true, 1},                               // an em dash, which CP866 lacks
      {"\xF0\x9F\x98\x80", true, 0},           // beyond the basic plane
      {"\xC3\x28", false, 0},                  // a lead without its continuation
      {"ab\xC0\xAF", false, 2},                // an overlong form
      {"\xED\xA0\x80", false, 0},              // a surrogate
      {"\xE2\x80", false, 0},                  // cut short
      {"\x8F\xE0\xA8\xAC\xA5\xE0", false, 0},  // "Пример" in CP866
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsUtf8(c.text), c.utf8);
    std::string out;
    EXPECT_EQ(Utf8ToCp866(c.text, &out), c.stops_at);
  }
  EXPECT_FALSE(LooksLikeUtf8Text("only ASCII"));
  EXPECT_TRUE(LooksLikeUtf8Text("Пример"));
  EXPECT_FALSE(LooksLikeUtf8Text("Пример"_cp866));
}

// Fed in pieces, split at every byte, the scan decides as the whole text
// is decided.
TEST(CharsetTest, ScanInPiecesDecidesAsTheWholeText) {
  const std::string texts[] = {"plain",    "Пример",     "a\xE2\x80\x94", "\xF0\x9F\x98\x80",
                               "\xE2\x80", "ab\xC0\xAF", "\x80",          "Пример"_cp866.data(),
                               "Ж\xC3"};
  for (const std::string& text : texts) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      Utf8Scan scan;
      scan.Feed(text.substr(0, cut));
      scan.Feed(text.substr(cut));
      EXPECT_EQ(scan.LooksLikeUtf8Text(), LooksLikeUtf8Text(text)) << text << " cut at " << cut;
    }
  }
  EXPECT_FALSE(Utf8Scan().LooksLikeUtf8Text());
}

// Runs of ASCII are passed in blocks: a sequence, good or broken, is
// judged wherever it stands among them, and an ASCII text of any length
// has no high byte.
TEST(CharsetTest, ASequenceAmongAsciiIsJudgedWhereverItStands) {
  for (std::size_t at = 0; at <= 20; ++at) {
    const std::string before(at, 'a');
    const std::string after(20 - at, 'b');
    EXPECT_TRUE(LooksLikeUtf8Text(before + "Ж" + after)) << at;
    EXPECT_FALSE(IsUtf8(before + "\xC3" + after)) << at;
    EXPECT_FALSE(IsUtf8(before + "\xE2\x80" + after)) << at;
    EXPECT_FALSE(LooksLikeUtf8Text(before + after)) << at;
    Utf8Scan scan;
    scan.Feed(before);
    scan.Feed("\x80" + after);
    EXPECT_TRUE(scan.RuledOut()) << at;
  }
}

// The rules of well-formed UTF-8, one sequence at a time.
bool WellFormed(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = Utf8SequenceLength(lead);
    if (length == 0 || at + length > text.size()) return false;
    char32_t c = lead & (0xFF >> (length + 1));
    if (length == 1) c = lead;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// Converted one character at a time: a sequence as long as its lead says
// (at least a byte, at most what is left) becomes its CP866 byte, or '?'.
std::string ConvertedByCharacter(std::string_view utf8, std::vector<std::size_t>* unmapped) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length =
        std::max<std::size_t>(1, Utf8SequenceLength(static_cast<unsigned char>(utf8[at])));
    length = std::min(length, utf8.size() - at);
    std::string one;
    if (Utf8ToCp866(utf8.substr(at, length), &one) != std::string_view::npos || one.size() != 1) {
      unmapped->push_back(out.size());
      one = "?";
    }
    out += one;
    at += length;
  }
  return out;
}

// Texts made of pieces good and broken, in every order a fixed seed
// gives: the block conversion and the check, which take eight bytes at a
// time where they can, agree with the character-by-character ones, and a
// conversion in small blocks, the text cut anywhere, gives the same.
TEST(CharsetTest, BlocksConvertAndCheckAsCharacterByCharacter) {
  // Letters, blanks and line ends; Cyrillic letters in and out of the code
  // page; and broken sequences of every kind.
  const std::string pieces[] = {"a",
                                " ",
                                "\r\n",
                                "Ж",
                                "ё",
                                "я",
                                "Пример",
                                "Є",
                                "ї",
                                "Ў",
                                "ў",
                                "°",
                                "Ґ",
                                "ѐ",
                                "▓",
                                "№",
                                "\xC3\xA9",
                                "\xC0\x80",
                                "\xC1\xBF",
                                "\xD0",
                                "\x80",
                                "\xBF",
                                "\xE2\x80",
                                "\xE0\xA0\x80",
                                "\xE0\x9F\xBF",
                                "\xEF\xBF\xBF",
                                "\xE1\x80",
                                "\xED\xA0\x80",
                                "\xF0\x9F\x98\x80",
                                "\xF5",
                                "\xFF"};
  std::mt19937 random(866);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 40);
    for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(text);
    EXPECT_EQ(IsUtf8(text), WellFormed(text));

    std::vector<std::size_t> unmapped;
    const std::string expected = ConvertedByCharacter(text, &unmapped);
    std::string whole(text.size(), '\0');
    const Utf8Block block = ConvertUtf8Block(text, false, whole.data(), whole.size());
    EXPECT_EQ(block.Taken, text.size());
    whole.resize(block.Put);
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(block.Unmapped, unmapped.empty() ? std::string_view::npos : unmapped[0]);

    // In blocks of at most `room` characters, from pieces cut at `cut`.
    const std::size_t cut = random() % (text.size() + 1);
    const std::size_t room = 1 + random() % 9;
    std::string pending = text.substr(0, cut), blocks;
    for (bool more = true; more || !pending.empty();) {
      if (more && pending.size() < 16) {
        pending += text.substr(cut);
        more = false;
      }
      std::string part(room, '\0');
      const Utf8Block b = ConvertUtf8Block(pending, more, part.data(), room);
      pending.erase(0, b.Taken);
      blocks.append(part, 0, b.Put);
      if (b.Put == 0 && !more) break;
    }
    EXPECT_EQ(blocks, expected);
  }
}

}  // namespace
}  // namespace kelvor::textutil
