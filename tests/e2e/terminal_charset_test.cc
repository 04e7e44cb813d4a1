// kelvor at a terminal shows the face of its locale: in a UTF-8 one its
// text in UTF-8 with LF line ends, taking UTF-8 keys, one CP866 character
// for each typed letter; in a KOI8-R one the same in KOI8-R; in the C
// locale the terminal gets the DOS face's bytes, CP866 with CR LF. File
// names keep their bytes either way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/library_fixtures.h"
#include "platform/charset_table.h"
#include "support/pty_session.h"
#include "textutil/charset.h"
#include "textutil/console_charset.h"

namespace kelvor::e2e {
namespace {

using testsupport::PtyOptions;
using testsupport::PtySession;

enum class Face { Dos, Utf8, Koi8 };

struct Locale {
  const char* setting;  // the environment entry
  Face face;
  const char* name;  // of the test
};

// A UTF-8 locale surely not installed speaks UTF-8 as an installed one does.
constexpr char kUninstalledUtf8[] = "LANG=xx_YY.UTF-8";

constexpr Locale kLocales[] = {{"LANG=C.UTF-8", Face::Utf8, "Utf8"},
                               {kUninstalledUtf8, Face::Utf8, "UninstalledUtf8"},
                               {"LANG=xx_YY.KOI8-R", Face::Koi8, "Koi8"},
                               {"LC_ALL=C", Face::Dos, "C"}};

// A letter that code page 866 lacks: typed at a UTF-8 terminal, it is no
// key at all.
constexpr std::string_view kEmDash = "\xE2\x80\x94";

std::vector<Variant> Numbered(int count) {
  std::vector<Variant> variants;
  for (int i = 0; i < count; ++i) {
    variants.push_back({static_cast<std::uint16_t>(100 + i),
                        true,
                        Str("Проба пера "_cp866) + std::to_string(i),
                        {}});
  }
  return variants;
}

std::string Row(const Variant& v) {
  return std::to_string(v.number) + "     +    " + v.note;
}

class TerminalCharsetTest : public ::testing::TestWithParam<Locale> {
 protected:
  // The bytes the terminal shows where the DOS face shows `dos`; for CP866
  // text without line ends, those typed for it.
  static std::string Shown(std::string_view dos) {
    if (GetParam().face == Face::Utf8) return Utf8Face(dos);
    if (GetParam().face == Face::Dos) return std::string(dos);
    std::string koi8;
    textutil::TableCharset("KOI8-R").Append(koi8, dos);
    for (std::size_t at = 0; (at = koi8.find("\r\n", at)) != std::string::npos;) koi8.erase(at, 1);
    return koi8;
  }
  void SetUp() override {
    if (GetParam().face == Face::Koi8 &&
        platform::SingleByteCharsetTable("CP866", "KOI8-R").empty()) {
      GTEST_SKIP() << "the C library here has no conversion from CP866 to KOI8-R";
    }
  }
  // Shown, with the file name `name` in the place of each '*' as it is.
  static std::string ShownWithName(std::string_view cp866, std::string_view name) {
    std::string shown = Shown(cp866);
    for (std::size_t at; (at = shown.find('*')) != std::string::npos;) shown.replace(at, 1, name);
    return shown;
  }
  std::unique_ptr<PtySession> Start(const std::vector<std::string>& arguments) const {
    PtyOptions options;
    options.directory = work_.path();
    options.environment = {GetParam().setting};
    return std::make_unique<PtySession>(arguments, options);
  }
  Workdir work_;
};

TEST_P(TerminalCharsetTest, TheListPausesAndEchoesTheTypedLetters) {
  std::vector<Variant> variants = Numbered(21);
  work_.Write("LIB.VAR", LibraryOf(variants).Bytes());
  auto session = Start({"l", "LIB.VAR"});
  ASSERT_TRUE(session->WaitFor(Shown(Row(variants[19]) + "\r\n"))) << session->Screen();
  ASSERT_TRUE(session->WaitForKeyMode());
  EXPECT_EQ(session->Screen().find(Row(variants[20]).substr(0, 3)), std::string::npos);
  session->Type(Shown("дальше"_cp866) + std::string(GetParam().face == Face::Utf8 ? kEmDash : "") +
                "\b");
  ASSERT_TRUE(session->WaitFor("\b \b")) << session->Screen();
  session->Type("\r");
  EXPECT_EQ(session->Wait(), 0);

  // One letter typed is one character: the Backspace takes the whole of it.
  std::vector<std::string> lines = say::ListStart("LIB.VAR", 21);
  for (int i = 0; i < 20; ++i) lines.push_back(Row(variants[i]));
  lines.insert(lines.end(), {Str("дальше"_cp866) + "\b \b", "", say::kColumns, Row(variants[20])});
  EXPECT_EQ(session->Screen(), Shown(Output(lines))) << ShowHex(session->Screen());
}

TEST_P(TerminalCharsetTest, TheCreateQuestionIgnoresACyrillicLetterAndTakesY) {
  work_.Write("src.txt", SourceText({kSeven}));
  auto session = Start({"a", "LIB", "src.txt"});
  ASSERT_TRUE(session->WaitFor(Shown(say::CreateQuestion("LIB")))) << session->Screen();
  ASSERT_TRUE(session->WaitForKeyMode());
  session->Type(Shown("д"_cp866));
  session->Type("y");
  EXPECT_EQ(session->Wait(), 0);
  EXPECT_TRUE(session->Screen().starts_with(Shown(
      Output({say::AddHeading("LIB"), say::CreateQuestion("LIB") + "y", say::Creating("LIB")}))))
      << ShowHex(session->Screen());
  EXPECT_TRUE(SameBytes(work_.Read("LIB"), LibraryOf({kSeven}).Bytes()));
}

TEST_P(TerminalCharsetTest, TheReplaceQuestionIgnoresCyrillicLettersAndTakesN) {
  const std::string before = LibraryOf({kSeven}).Bytes();
  work_.Write("LIB.VAR", before);
  work_.Write("src.txt", SourceText({kSeven}));
  auto session = Start({"a", "LIB.VAR", "src.txt"});
  ASSERT_TRUE(session->WaitFor(Shown(say::ReplaceQuestion(7)))) << session->Screen();
  ASSERT_TRUE(session->WaitForKeyMode());
  session->Type(Shown("нет"_cp866));
  session->Type("n");
  EXPECT_EQ(session->Wait(), 0);
  EXPECT_NE(session->Screen().find(Shown(say::ReplaceQuestion(7) + "n\r\n")), std::string::npos)
      << ShowHex(session->Screen());
  EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), before));
}

TEST_P(TerminalCharsetTest, CtrlCAtTheQuestionShowsTheBreak) {
  auto session = Start({"a", "LIB", "src.txt"});
  ASSERT_TRUE(session->WaitFor(Shown(say::CreateQuestion("LIB")))) << session->Screen();
  ASSERT_TRUE(session->WaitForKeyMode());
  session->Type("\x03");
  EXPECT_EQ(session->Wait(), 255);
  EXPECT_EQ(session->Screen(),
            Shown(Output({say::AddHeading("LIB")}) + say::CreateQuestion("LIB") + "^C\r\n"))
      << ShowHex(session->Screen());
  EXPECT_FALSE(work_.Exists("LIB"));
}

// The Esc that answers a question shows as the terminal echoes it, so it
// starts no control sequence that would swallow the line after it.
TEST_P(TerminalCharsetTest, EscAtTheCreateQuestionShowsAsCaretAndTheNextLineStays) {
  work_.Write("src.txt", SourceText({kSeven}));
  auto session = Start({"a", "LIB", "src.txt"});
  ASSERT_TRUE(session->WaitFor(Shown(say::CreateQuestion("LIB")))) << session->Screen();
  ASSERT_TRUE(session->WaitForKeyMode());
  session->Type("\x1B");
  EXPECT_EQ(session->Wait(), 1);
  EXPECT_EQ(
      session->Screen(),
      Shown(Output({say::AddHeading("LIB"), say::CreateQuestion("LIB") + "^[", say::kRefused})))
      << ShowHex(session->Screen());
  EXPECT_FALSE(work_.Exists("LIB"));
}

// A note's control characters show in caret notation at the terminal, the
// longest note's in full; a file gets the note's bytes.
TEST_P(TerminalCharsetTest, ControlCharactersOfANoteShowInCaretNotation) {
  const std::string controls = "\x01\t\x1B[2J\r\x1F\x7F";
  const Variant mixed{100, true, Str("Итог"_cp866) + controls + "end", {}};
  const Variant escapes{65535, false, std::string(255, '\x1B'), {}};
  work_.Write("LIB.VAR", LibraryOf({mixed, escapes}).Bytes());
  auto session = Start({"l", "LIB.VAR"});
  EXPECT_EQ(session->Wait(), 0);
  std::string escape_carets;
  for (int i = 0; i < 255; ++i) escape_carets += "^[";
  const std::string rows = Lines(
      {Str("100     +    Итог"_cp866) + "^A^I^[[2J^M^_^?end", "65535     -    " + escape_carets});
  EXPECT_TRUE(session->Screen().ends_with(Shown(rows))) << ShowHex(session->Screen());

  PtyOptions into_file;
  into_file.directory = work_.path();
  into_file.output_file = work_.Path("out.txt");
  into_file.environment = {GetParam().setting};
  EXPECT_EQ(PtySession({"l", "LIB.VAR"}, into_file).Wait(), 0);
  const std::string file = work_.Read("out.txt");
  EXPECT_NE(file.find(controls + "end"), std::string::npos) << ShowHex(file);
  EXPECT_NE(file.find(escapes.note), std::string::npos) << ShowHex(file);
}

// The progress of an add at a terminal goes out in blocks. The C locale's
// terminal gets every byte that a file gets; a UTF-8 one may be spared
// example lines that the next would overwrite at once, but every variant
// line comes, and the screen ends with the last example line. A file in a
// UTF-8 locale gets no example line at all.
TEST_P(TerminalCharsetTest, TheAddsProgressEndsWithTheLastExampleLine) {
  std::vector<Variant> variants;
  const Example example{"abc", {{0, 0, 'x', ""}}};
  for (std::uint16_t n = 1000; n < 1700; ++n) {  // more than a buffer of progress
    variants.push_back({n, true, "", std::vector<Example>(10, example)});
  }
  const std::string before = LibraryOf({kTen}).Bytes();
  work_.Write("src.txt", SourceText(variants));
  work_.Write("LIB.VAR", before);
  auto session = Start({"a", "LIB.VAR", "src.txt"});
  EXPECT_EQ(session->Wait(), 0);
  const std::string added = work_.Read("LIB.VAR");

  // Into a file, in the C locale (every line) and in the test's.
  std::string files[2];
  const char* settings[] = {"LC_ALL=C", GetParam().setting};
  for (int i = 0; i < 2; ++i) {
    work_.Write("LIB.VAR", before);
    PtyOptions into_file;
    into_file.directory = work_.path();
    into_file.output_file = work_.Path("out.txt");
    into_file.environment = {settings[i]};
    EXPECT_EQ(PtySession({"a", "LIB.VAR", "src.txt"}, into_file).Wait(), 0);
    EXPECT_TRUE(SameBytes(added, work_.Read("LIB.VAR")));
    files[i] = work_.Read("out.txt");
  }
  const std::string& file = files[0];

  const std::string& screen = session->Screen();
  if (GetParam().face == Face::Dos) {
    EXPECT_TRUE(SameBytes(screen, file));
    return;
  }
  std::string counted_out = file;
  const std::string counter("Пример "_cp866);
  for (std::size_t at; (at = counted_out.find(counter)) != std::string::npos;) {
    counted_out.erase(at, counted_out.find('\r', at) + 1 - at);
  }
  EXPECT_TRUE(SameBytes(files[1], Shown(counted_out)));
  // The last example line and all that follows it, as the file has them.
  const std::string end = Shown(file.substr(file.rfind("Пример 10\r"_cp866)));
  EXPECT_TRUE(screen.ends_with(end)) << ShowHex(screen.substr(screen.size() - end.size()));
  std::string variant_lines;
  for (const Variant& v : variants)
    variant_lines += Str("Вариант "_cp866) + std::to_string(v.number);
  std::string shown_variant_lines;
  const std::string word = Shown("Вариант "_cp866);
  for (std::size_t at = 0; (at = screen.find(word, at)) != std::string::npos; at += word.size()) {
    shown_variant_lines += screen.substr(at, screen.find('\n', at) - at);
  }
  EXPECT_EQ(shown_variant_lines, Shown(variant_lines));
}

// The names are UTF-8, as the file system holds them; the program's text
// around them is converted, they are not.
TEST_P(TerminalCharsetTest, FileNamesKeepTheirBytes) {
  const std::string name = "5класс.var";
  work_.Write(name, LibraryOf({kSeven}).Bytes());
  auto list = Start({"l", name});
  EXPECT_EQ(list->Wait(), 0);
  EXPECT_NE(list->Screen().find(ShownWithName(
                say::Opening("*") + "\r\n" + Str("Список вариантов библиотеки *\r\n"_cp866), name)),
            std::string::npos)
      << ShowHex(list->Screen());

  auto missing = Start({"d", "нет.var", "7"});
  EXPECT_EQ(missing->Wait(), 1);
  EXPECT_NE(missing->Screen().find(ShownWithName(say::NotFound("*"), "нет.var")), std::string::npos)
      << ShowHex(missing->Screen());
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalCharsetTest, ::testing::ValuesIn(kLocales),
                         [](const auto& locale) { return locale.param.name; });

// A locale that is named but not installed: the codeset in the name that
// the first of LC_ALL, LC_CTYPE and LANG set and not empty gives decides.
TEST(UninstalledLocaleTest, TheCodesetInTheNameDecides) {
  const std::string heading = Str("Список вариантов библиотеки LIB.VAR\r\n"_cp866);
  const std::string utf8 = Utf8Face(heading);
  const std::string koi8 =
      "\xF3\xD0\xC9\xD3\xCF\xCB \xD7\xC1\xD2\xC9\xC1\xCE\xD4\xCF\xD7 "
      "\xC2\xC9\xC2\xCC\xC9\xCF\xD4\xC5\xCB\xC9 LIB.VAR\n";
  const std::string iso8859_5 =
      "\xC1\xDF\xD8\xE1\xDE\xDA \xD2\xD0\xE0\xD8\xD0\xDD\xE2\xDE\xD2 "
      "\xD1\xD8\xD1\xDB\xD8\xDE\xE2\xD5\xDA\xD8 LIB.VAR\n";
  struct Case {
    std::vector<std::string> environment;
    const std::string& shown;
  };
  const Case cases[] = {
      {{"LANG=xx_YY.utf8"}, utf8},
      {{"LANG=xx_YY.Utf-8@euro"}, utf8},
      {{"LC_CTYPE=xx_YY.UTF8", "LANG=C"}, utf8},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=xx_YY.UTF-8"}, utf8},
      {{"LC_ALL=C", kUninstalledUtf8}, heading},
      {{"LC_CTYPE=POSIX", kUninstalledUtf8}, heading},
      {{"LC_ALL=xx_YY.KOI8-R", "LANG=C.UTF-8"}, koi8},
      {{"LANG=xx_YY.ISO-8859-5"}, iso8859_5},
      // No codeset: the C library takes the C locale, and so does kelvor.
      {{"LANG=xx_YY"}, heading},
  };
  Workdir work;
  work.Write("LIB.VAR", LibraryOf({kSeven}).Bytes());
  if (platform::SingleByteCharsetTable("CP866", "KOI8-R").empty()) {
    GTEST_SKIP() << "the C library here has no conversion from CP866 to KOI8-R";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.environment));
    PtyOptions options;
    options.directory = work.path();
    options.environment = c.environment;
    PtySession session({"l", "LIB.VAR"}, options);
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_NE(session.Screen().find(c.shown), std::string::npos) << ShowHex(session.Screen());
  }
}

}  // namespace
}  // namespace kelvor::e2e
