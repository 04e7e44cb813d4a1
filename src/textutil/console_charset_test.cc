#include "textutil/console_charset.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/charset_table.h"
#include "textutil/cp866.h"

namespace kelvor::textutil {
namespace {

// The program's text in charsets the console converts through the C
// library, a character that one lacks shown as '?'.
TEST(TableCharsetTest, ShowsTheProgramsTextInTheCharset) {
  if (platform::SingleByteCharsetTable("CP866", "KOI8-R").empty()) {
    GTEST_SKIP() << "the C library here has no conversion from CP866 to KOI8-R";
  }
  struct Case {
    const char* codeset;
    std::string shown;
  };
  const Case cases[] = {
      {"KOI8-R", "\xF3\xD0\xC9\xD3\xCF\xCB ?5 \xA3\xD6 \x90\r\n"},
      {"ISO-8859-5",
       "\xC1\xDF\xD8\xE1\xDE\xDA \xF0"
       "5 \xF1\xD6 ?\r\n"},
      {"CP1251",
       "\xD1\xEF\xE8\xF1\xEE\xEA \xB9"
       "5 \xB8\xE6 ?\r\n"},
      // A charset the C library cannot convert into, or one that does not
      // keep ASCII: ASCII, the rest '?'.
      {"NO-SUCH-CHARSET", "?????? ?5 ?? ?\r\n"},
      {"UTF-16", "?????? ?5 ?? ?\r\n"},
  };
  const std::string cp866 = std::string("Список №5 ёж ░"_cp866) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    std::string out = "x";
    TableCharset(c.codeset).Append(out, cp866);
    EXPECT_EQ(out, "x" + c.shown);
  }
}

TEST(TableCharsetTest, ATypedByteIsTheCp866CharacterItShows) {
  const TableCharset koi8("KOI8-R");
  if (koi8.TypedCharacter(0xF3) == -1) GTEST_SKIP() << "no conversion from CP866 to KOI8-R here";
  const std::string letters("Список ёЁ"_cp866);
  std::string typed;
  koi8.Append(typed, letters);
  std::string back;
  for (char c : typed) {
    const int character = static_cast<unsigned char>(c) < 0x80
                              ? static_cast<unsigned char>(c)
                              : koi8.TypedCharacter(static_cast<unsigned char>(c));
    ASSERT_NE(character, -1) << static_cast<int>(static_cast<unsigned char>(c));
    back += static_cast<char>(character);
  }
  EXPECT_EQ(back, letters);
  // A byte that shows no character of the code page gives none.
  EXPECT_EQ(TableCharset("ISO-8859-5").TypedCharacter(0xFD), -1);  // the section sign
}

}  // namespace
}  // namespace kelvor::textutil
