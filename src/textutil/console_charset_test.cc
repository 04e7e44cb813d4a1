#include "textutil/console_charset.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "textutil/charset.h"
#include "textutil/cp866.h"

namespace kelvor::textutil {
namespace {

TEST(Utf8ConsoleTest, EveryCp866ByteIsShownAsItsCharacter) {
  Utf8Console console;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(console.Show(one), Cp866ToUtf8(one));
  }
}

TEST(Utf8ConsoleTest, TheWordsOfTheCommandLineKeepTheirBytes) {
  struct Case {
    std::vector<std::string> kept;
    std::string cp866;
    std::string shown;
  };
  const Case cases[] = {
      {{}, std::string("Открывается библиотека lib.var"_cp866), "Открывается библиотека lib.var"},
      {{"5класс.var"},
       std::string("Открывается библиотека "_cp866) + "5класс.var",
       "Открывается библиотека 5класс.var"},
      // A name made from a word: the pack's backup of that library.
      {{"dir/5класс.var"},
       std::string("Ошибка работы с файлом "_cp866) + "5класс.BAK",
       "Ошибка работы с файлом 5класс.BAK"},
      // Each run of a word counts on its own; other text is converted.
      {{"учебник-5класс"},
       std::string("Библиотека "_cp866) + "учебник-5класс" + std::string(" не найдена."_cp866),
       "Библиотека учебник-5класс не найдена."},
      // The start of a word at the end of a line cut to 255 characters.
      {{"5класс"},
       std::string("Ошибка работы с файлом 5"_cp866) + "кла\xD1",
       "Ошибка работы с файлом 5кла\xD1"},
      {{"5класс"}, std::string("кла") + std::string(" нет"_cp866), Cp866ToUtf8("кла") + " нет"},
      // Only a whole run is kept: a word inside a longer run is not.
      {{"класс"},
       std::string("класс"_cp866) + "класс" + std::string("ы"_cp866),
       "класс" + Cp866ToUtf8(std::string("класс") + std::string("ы"_cp866))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Utf8Console console;
    for (const std::string& word : c.kept) console.KeepAsTyped(word);
    EXPECT_EQ(console.Show(c.cp866), c.shown);
  }
}

}  // namespace
}  // namespace kelvor::textutil
