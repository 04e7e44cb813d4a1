// The Linux face of a UTF-8 locale into files and pipes: every command
// writes what the C locale writes, converted to UTF-8 with LF line ends,
// but for the add's example counter, which is for a terminal alone. A
// locale that is named but not installed speaks the codeset of its name.
// Names keep the file system's bytes among the converted text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {
namespace {

const char* const kUtf8Locales[] = {"LANG=C.UTF-8", "LANG=xx_YY.UTF-8"};

// The DOS face's bytes without the add's example lines ("Пример N" CR).
std::string WithoutCounter(std::string text) {
  const std::string counter("Пример "_cp866);
  for (std::size_t at; (at = text.find(counter)) != std::string::npos;) {
    text.erase(at, text.find('\r', at) + 1 - at);
  }
  return text;
}

struct FaceCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;  // the answers
  int exit_code;
};

TEST(LinuxFaceTest, EachCommandWritesTheCLocalesTextInUtf8WithLfIntoAPipeAndAFile) {
  const Variant bad_tail{3, true, Str("Хвост"_cp866), {}};
  const FaceCase cases[] = {
      {"list", {"l", "LIB.VAR"}, "", 0},
      {"add, replacing one", {"a", "LIB.VAR", "src.txt"}, "y", 0},
      {"add, refusing the new library", {"a", "NEW.VAR", "src.txt"}, "n", 1},
      {"add of a malformed text", {"a", "LIB.VAR", "bad.txt"}, "", 1},
      {"delete of a missing variant", {"d", "LIB.VAR", "99"}, "", 1},
      {"check", {"c", "LIB.VAR"}, "", 0},
      {"export of a missing variant", {"e", "LIB.VAR", "5"}, "", 1},
  };
  Workdir work;
  const std::string library = LibraryOf({kOne, kTen}).Bytes();
  work.Write("src.txt", SourceText({kOne, kTwo}));
  work.Write("bad.txt", SourceText({bad_tail}) + Str("▓▓▓▓▓ Вариант x ▓▓▓▓▓\r\n"_cp866));
  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    work.Write("LIB.VAR", library);
    const RunResult dos = work.Run(c.arguments, c.input);
    ASSERT_EQ(dos.exit_code, c.exit_code) << dos.output;
    ASSERT_NE(dos.output.find("\r\n"), std::string::npos);
    const std::string expected = Utf8Face(WithoutCounter(dos.output));
    for (const char* locale : kUtf8Locales) {
      SCOPED_TRACE(locale);
      work.Write("LIB.VAR", library);
      const RunResult piped = work.Run(c.arguments, c.input, {locale});
      EXPECT_EQ(piped.exit_code, c.exit_code);
      EXPECT_TRUE(SameBytes(piped.output, expected));

      work.Write("LIB.VAR", library);
      testsupport::RunOptions into_file;
      into_file.directory = work.path();
      into_file.input = c.input;
      into_file.output_file = work.Path("out.txt");
      into_file.environment = {locale};
      EXPECT_EQ(testsupport::RunKelvor(c.arguments, into_file).exit_code, c.exit_code);
      EXPECT_TRUE(SameBytes(work.Read("out.txt"), expected));
    }
  }
}

// A name in code page 866 that spells a word of kelvor's own: the word is
// converted wherever kelvor says it, the name stays the file system's.
TEST(LinuxFaceTest, ANameInCp866BytesStaysRawAmongTheConvertedWords) {
  const std::string name = Str("библиотека.var"_cp866);
  Workdir work;
  work.Write(name, LibraryOf({kSeven}).Bytes());
  const RunResult list = work.Run({"l", name}, "", {"LANG=C.UTF-8"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_NE(list.output.find("Открывается библиотека " + name + "\n"), std::string::npos)
      << ShowHex(list.output);
  EXPECT_NE(list.output.find("Список вариантов библиотеки " + name + "\n"), std::string::npos)
      << ShowHex(list.output);

  const std::string text = Str("текст.txt"_cp866);
  const RunResult unopened = work.Run({"a", name, text}, "", {"LANG=C.UTF-8"});
  EXPECT_EQ(unopened.exit_code, 1);
  EXPECT_NE(unopened.output.find("Ошибка в строке 0 : Ошибка открытия файла " + text + "!\n"),
            std::string::npos)
      << ShowHex(unopened.output);

  const std::string missing = Str("нет.var"_cp866);
  const RunResult refused = work.Run({"a", missing, "src.txt"}, "n", {"LANG=C.UTF-8"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("Библиотека " + missing + " не найдена. Создать (y/n)? n\n"),
            std::string::npos)
      << ShowHex(refused.output);
}

}  // namespace
}  // namespace kelvor::e2e
