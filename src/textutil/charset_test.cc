#include "textutil/charset.h"

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/utf8_blocks.h"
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

namespace ways {

using utf8_ways::Way;

std::string WayName(Way way) {
  constexpr const char* kNames[] = {"bytes", "lanes of 16", "lanes of 32", "lanes of 64"};
  return kNames[static_cast<int>(way)];
}

using testsupport::Converted;

// What a way the processor has does otherwise than the way byte by byte
// with `text`: its check, and its conversion with `room` characters and
// with the whole text's room, with and without more to follow; empty when
// nothing.
std::string Differences(std::string_view text, std::size_t room) {
  std::ostringstream differences;
  const bool utf8 = utf8_ways::IsUtf8(Way::Bytes, text);
  for (Way way : utf8_ways::kEveryWay) {
    if (utf8_ways::ChecksThisWay(way) && utf8_ways::IsUtf8(way, text) != utf8) {
      differences << WayName(way) << " checks otherwise; ";
    }
  }
  std::vector<std::size_t> rooms = {text.size()};
  if (room != text.size()) rooms.push_back(room);
  for (const std::size_t r : rooms) {
    for (const bool more : {false, true}) {
      Utf8Block expected, block;
      const std::string want = Converted(Way::Bytes, text, more, r, &expected);
      for (Way way : utf8_ways::kEveryWay) {
        if (way == Way::Bytes || !utf8_ways::ConvertsThisWay(way)) continue;
        if (Converted(way, text, more, r, &block) != want || block.Taken != expected.Taken ||
            block.Unmapped != expected.Unmapped) {
          differences << WayName(way) << " converts otherwise with room " << r
                      << (more ? " and more; " : "; ");
        }
      }
    }
  }
  return differences.str();
}

// Text of the common kind, Cyrillic letters, box drawing and ASCII, to
// stand around what a test looks at.
std::string Surroundings(std::size_t size) {
  const std::string pattern = "▓▓ Вариант 12 ▓▓\r\nСобака бежит по дороге.\r\n3\r\nё ж\r\n";
  std::string text;
  while (text.size() < size) text += pattern;
  return text.substr(0, size);
}

// Every pair of bytes whose first is not ASCII, with the bytes that may
// follow a lead (as many as its sequence needs, fewer, and ASCII after
// them), within ASCII and within text of the common kind, across the end
// of a step of every width.
TEST(CharsetWaysTest, EveryPairOfBytesIsJudgedAsByteByByte) {
  const std::string tails[] = {"",
                               "a",
                               "\x80",
                               "\x80\x80",
                               "\x80\x80\x80",
                               "\x80"
                               "a",
                               "\x80\x80"
                               "a"};
  const std::string ascii(63, 'a');
  const std::string common = Surroundings(61);  // ends within a letter
  for (int first = 0x80; first <= 0xFF; ++first) {
    // A continuation first needs no tail, a lead of two bytes one more.
    const std::size_t tail_count = first < 0xC0 ? 1 : first < 0xE0 ? 3 : std::size(tails);
    for (int second = 0; second <= 0xFF; ++second) {
      const std::string pair{static_cast<char>(first), static_cast<char>(second)};
      for (std::size_t tail = 0; tail < tail_count; ++tail) {
        for (const std::string& before : {ascii, common}) {
          const std::string text = before + pair + tails[tail] + ascii;
          EXPECT_EQ(Differences(text, text.size()), "")
              << std::hex << first << " " << second << " tail " << tails[tail].size() << " at "
              << std::dec << before.size();
        }
      }
    }
  }
}

// The UTF-8 form of a code point below U+10000, surrogates included.
std::string Encoded(char32_t c) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (c < 0x80) return {byte(c)};
  if (c < 0x800) return {byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))};
  return {byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))};
}

// Characters of the basic plane, at every place of a step (by their code
// point), among text of the common kind; whole, and cut short before the
// last byte at the end of the block, with and without more to follow.
// Every character of two bytes and every one led by E2, where the code
// page's characters of three bytes are; of the other leads, every second
// byte with four last ones.
TEST(CharsetWaysTest, EveryCharacterOfTheBasicPlaneIsConvertedAsByteByByte) {
  const std::string surroundings = Surroundings(200);
  const std::string after = Surroundings(70);
  for (char32_t c = 0; c < 0x10000; ++c) {
    const char32_t last = c & 0x3F;
    if (c >= 0x800 && c >> 12 != 2 && last != 0 && last != 0x13 && last != 0x20 && last != 0x3F) {
      continue;
    }
    const std::string character = Encoded(c);
    // Before it, whole characters of the surroundings, as many bytes as
    // its code point gives, or one fewer.
    std::size_t places = c % 131;
    if ((static_cast<unsigned char>(surroundings[places]) & 0xC0) == 0x80) --places;
    const std::string before = surroundings.substr(0, places);
    EXPECT_EQ(Differences(before + character + after, before.size() + 1), "")
        << std::hex << "U+" << static_cast<std::uint32_t>(c) << " at " << std::dec << places;
    for (std::size_t cut = 1; cut < character.size(); ++cut) {
      EXPECT_EQ(Differences(before + character.substr(0, cut), before.size()), "")
          << std::hex << "U+" << static_cast<std::uint32_t>(c) << " cut after " << cut;
    }
  }
}

// Texts of a fixed seed's mixing: long runs of ASCII and of the common
// kind, every character of the code page, characters it lacks, and
// malformed bytes of every kind. Each way converts them whole, with
// little room, and block after block from pieces cut anywhere.
TEST(CharsetWaysTest, MixedTextsAreConvertedAsByteByByte) {
  std::vector<std::string> pieces = {std::string(100, 'a'),
                                     std::string(64, ' '),
                                     "\r\n",
                                     Surroundings(200),
                                     Surroundings(37),
                                     "\xE2\x80\x94",
                                     "\xEF\xBF\xBF",
                                     "\xE2\x84\x80",
                                     "\xE2\x88\x80",
                                     "\xE1\x94\x80",
                                     "\xE2\x97\x80",
                                     "\xD0\x80",
                                     "\xC2\x80",
                                     "\xC3\xA9",
                                     "\xD2\x90",
                                     "\xC0\x80",
                                     "\xC1\xBF",
                                     "\xE0\x9F\xBF",
                                     "\xED\xA0\x80",
                                     "\xF0\x9F\x98\x80",
                                     "\xF4\x90\x80\x80",
                                     "\xF0\x8F\xBF\xBF",
                                     "\xF5",
                                     "\xFF",
                                     "\x80",
                                     "\xBF",
                                     "\xD0",
                                     "\xE2\x94",
                                     "\xF0\x9F\x98"};
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    pieces.push_back(Cp866ToUtf8(std::string(1, static_cast<char>(byte))));
  }
  std::mt19937 random(866);
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 60);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    EXPECT_EQ(Differences(text, random() % (text.size() + 1)), "") << "round " << round;

    // Block after block, as a text is read.
    const std::size_t cut = random() % (text.size() + 1);
    const std::size_t room = 1 + random() % 200;
    for (Way way : utf8_ways::kEveryWay) {
      if (!utf8_ways::ConvertsThisWay(way)) continue;
      Utf8Block whole;
      EXPECT_EQ(testsupport::ConvertedInBlocks(way, text, cut, room),
                Converted(Way::Bytes, text, false, text.size(), &whole))
          << WayName(way);
    }
  }
}

}  // namespace ways

}  // namespace
}  // namespace kelvor::textutil
