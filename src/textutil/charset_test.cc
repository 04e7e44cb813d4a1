#include "textutil/charset.h"

#include <string>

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

}  // namespace
}  // namespace kelvor::textutil
