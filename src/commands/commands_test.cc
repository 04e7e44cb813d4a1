// The commands run in this process on libraries in a temporary directory,
// which is the current directory while a test runs; the console is a file
// there.
#include "commands/commands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "storage/rollback_journal.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"
#include "textutil/cp866.h"
#include "textutil/io_error.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {
namespace {

using testsupport::FileExists;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;
using textutil::operator""_cp866;

// A relative name, so each test works on the library in the directory that SetUp made current.
const std::string kLibrary = "LIB.VAR";

// Variant 7, graded, note "ab", the example "Cat" with one error at
// position 1, modifier 1, mark 'x', tail "y": as source text, and alone in
// a library file (header, record, index, back link).
const std::string kSource = "a b 7\r\n+ab\r\n1\r\nCat\r\n1\r\n1 1\r\nx y\r\n";
// The delete test patches these 68 bytes at offsets 0 and 0x28, so a change of lengths here has to
// be carried over there.
const std::string kWorked =
    Hex("46 42 50 52 3C 00 00 00 28 00 00 00 30 1B 01 00 0A 00 05 00 03 43 61 74 09 01 02 01 78"
        "00 79 20 20 20 01 07 00 02 61 62 01 00 08 00 08 00 0C 00 00 00 1C 00 00 00 04 56 61 72"
        "37 00 46 42 42 4C 44 00 00 00");

// Makes a std::string of a literal, since a string_view cannot be joined to other strings with +.
std::string Text(std::string_view cp866) {
  return std::string(cp866);
}

// The current directory and the console channel belong to the whole process, so two tests of this
// fixture cannot run in one process at the same time. SetUp redirects both; TearDown closes the
// channel and goes back to the old directory.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::current_path(dir_.path());
    textutil::OpenTextWrite(textutil::ConsoleOut(), console_);
    // A console file that failed to open stops the test here, before a command writes to it.
    ASSERT_EQ(0, textutil::TakeIoError());
  }
  // Runs before dir_ is destroyed, so by then the process has closed the console file and left the
  // directory.
  void TearDown() override {
    textutil::CloseText(textutil::ConsoleOut());
    std::filesystem::current_path(previous_);
  }
  // What the console received; after a command that ended the program,
  // everything it wrote.
  std::string Console() {
    // Text the channel still holds has to be in the file before it is read back.
    textutil::WriteOutConsole();
    return ReadFile(console_);
  }
  // Spells out the name in kLibrary, so the two must change together; a library reached by another
  // path needs its own line, as in the export test.
  static std::string Opening() { return Text("Открывается библиотека LIB.VAR\r\n"_cp866); }

  // Set when the fixture is built, before SetUp changes the current directory.
  std::filesystem::path previous_ = std::filesystem::current_path();
  TempDir dir_;
  // Built from dir_, so it has to stay declared after it.
  std::string console_ = dir_ / "console.txt";
};

// An empty file that exists counts as a library to open: the console shows the opening line, not
// the one for a new library.
TEST_F(CommandTest, AddStoresTheVariantsOfTheTextAndShowsTheirProgress) {
  WriteFile(kLibrary, "");
  WriteFile("src.txt", kSource);
  AddCommand(kLibrary, "src.txt");
  EXPECT_EQ(kWorked, ReadFile(kLibrary)) << ShowHex(ReadFile(kLibrary));
  EXPECT_FALSE(FileExists(storage::RollbackJournal::NameFor(kLibrary)));
  // The whole console is compared; the example count ends with a bare carriage return, without a
  // line feed.
  EXPECT_EQ(Text("Добавление/изменение вариантов библиотеки LIB.VAR\r\n"_cp866) + Opening() +
                Text("Вариант 7\r\nПример 1\r"_cp866),
            Console());
}

TEST_F(CommandTest, DeleteRewritesOnlyTheHeaderTheIndexAndTheBackLink) {
  WriteFile(kLibrary, kWorked);
  DeleteCommand(kLibrary, "7");
  // Both replacements are as long as what they replace, 12 and 15 bytes, so the expected file
  // keeps its 68 bytes: the record and the last 13 bytes, from 0x37 on, stay as they were.
  std::string expected = kWorked;
  expected.replace(0, 12, Hex("46 42 50 52 2F 00 00 00 28 00 00 00"));
  expected.replace(0x28, 15, Hex("00 00 08 00 08 00 00 46 42 42 4C 37 00 00 00"));
  EXPECT_EQ(expected, ReadFile(kLibrary)) << ShowHex(ReadFile(kLibrary));
  EXPECT_EQ(Opening() + Text("Вариант 7 удален.\r\n"_cp866), Console());
}

TEST_F(CommandTest, ExportWritesTheVariantIntoTheCurrentDirectoryAndLeavesTheLibrary) {
  std::filesystem::create_directory("lib");
  WriteFile("lib/" + kLibrary, kWorked);
  // The blank before the number is dropped: " 7" gives the key Var7 and the file Var7.txt.
  ExportCommand("lib/" + kLibrary, " 7");
  // The export has a banner line where the source has "a b 7"; from the grade on the two texts are
  // the same.
  EXPECT_EQ(Text("▓▓▓▓▓ Вариант 7 ▓▓▓▓▓\r\n"_cp866) + "+ab\r\n1\r\nCat\r\n1\r\n1 1\r\nx y\r\n",
            ReadFile("Var7.txt"));
  EXPECT_EQ(kWorked, ReadFile("lib/" + kLibrary));
  EXPECT_EQ(Text("Открывается библиотека lib/LIB.VAR\r\n"_cp866), Console());
}

TEST_F(CommandTest, ListShowsARowForEachVariant) {
  WriteFile(kLibrary, kWorked);
  ListCommand(kLibrary);
  // One row is fewer than the 20 of a page, so the column header is written once.
  EXPECT_EQ(Opening() + Text("Список вариантов библиотеки LIB.VAR\r\nВсего 1 вариантов.\r\n\r\n"
                             " NN  Оценка  Примечание\r\n  7     +    ab\r\n"_cp866),
            Console());
  EXPECT_EQ(kWorked, ReadFile(kLibrary));
}

TEST_F(CommandTest, AddedTwiceAndPackedTheLibraryIsTheWorkedOneAgain) {
  // Deleted and added again, variant 7 leaves its first record behind as
  // dead bytes, which the pack drops.
  WriteFile(kLibrary, "");
  WriteFile("src.txt", kSource);
  AddCommand(kLibrary, "src.txt");
  DeleteCommand(kLibrary, "7");
  AddCommand(kLibrary, "src.txt");
  // Without dead bytes in the file the pack below would prove nothing.
  ASSERT_GT(ReadFile(kLibrary).size(), kWorked.size());
  const std::string before = ReadFile(kLibrary);
  PackCommand(kLibrary);
  EXPECT_EQ(kWorked, ReadFile(kLibrary)) << ShowHex(ReadFile(kLibrary));
  EXPECT_EQ(before, ReadFile("LIB.BAK"));
  EXPECT_FALSE(FileExists("libtemp.kvx"));
  // Only the end is compared, as the two adds and the delete wrote to the same console before.
  EXPECT_TRUE(Console().ends_with(Text(
      "Упаковка библиотеки LIB.VAR\r\nОткрывается библиотека LIB.VAR\r\nВыполнено.\r\n"_cp866)));
}

using CommandDeathTest = CommandTest;

// Each command here ends its process, so EXPECT_EXIT runs it in a child, and the parent then
// judges the files the child left.
TEST_F(CommandDeathTest, ErrorExitsNameTheirCauseAndLeaveTheLibraryAsItWas) {
  // Variant 7 with examples enough to fill the library's buffer, so that
  // its record reaches the file; then a variant whose position is too large.
  std::string source = "a b 7\r\n+\r\n10\r\n";
  for (int i = 0; i < 10; ++i) source += std::string(200, 's') + "\r\n1\r\n0 0\r\nx\r\n";
  source += "a b 8\r\n+\r\n1\r\nDog\r\n1\r\n9 0\r\nx\r\n";
  WriteFile("long.txt", source);
  struct Case {
    const char* name;
    std::string library;
    std::function<void()> run;
    std::string last_line;
  };
  const std::vector<Case> cases = {
      {"parse error after a stored variant", "", [] { AddCommand(kLibrary, "long.txt"); },
       Text("Ошибка в строке 49 : заданная позиция больше длины строки\r\n"_cp866)},
      {"source text missing", "", [] { AddCommand(kLibrary, "NO.TXT"); },
       Text("Ошибка в строке 0 : Ошибка открытия файла NO.TXT!\r\n"_cp866)},
      {"no source name", "", [] { AddCommand(kLibrary, std::nullopt); },
       Text("Не задано имя входного текстового файла!\r\n"_cp866)},
      {"no number to delete", kWorked, [] { DeleteCommand(kLibrary, std::nullopt); },
       Text("Не указан номер варианта.\r\n"_cp866)},
      {"no such variant", kWorked, [] { DeleteCommand(kLibrary, "07"); },
       Text("В библиотеке нет варианта Var07\r\n"_cp866)},
      {"no such variant to export", kWorked, [] { ExportCommand(kLibrary, "8"); },
       Text("Вариант 8 не найден в библиотеке.\r\n"_cp866)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kLibrary, c.library);
    textutil::OpenTextWrite(textutil::ConsoleOut(), console_);  // empties it
    // The empty pattern accepts whatever the standard error holds; the cause is checked on the
    // console.
    EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "");
    // In the first case this means an empty file: variant 7 had been stored and is undone along
    // with the failed one.
    EXPECT_EQ(c.library, ReadFile(kLibrary)) << ShowHex(ReadFile(kLibrary));
    EXPECT_FALSE(FileExists(storage::RollbackJournal::NameFor(kLibrary)));
    const std::string console = Console();
    EXPECT_NE(std::string::npos, console.find(Opening()));  // the library was opened first
    EXPECT_TRUE(console.ends_with(c.last_line)) << console;
  }
}

// The refusals of a library that may not be written, as the system gives
// them: no permission, a read-only file system, a file kept unchanged.
const int kWriteRefusals[] = {EACCES, EROFS, EPERM};

TEST_F(CommandTest, ALibraryThatMayNotBeWrittenIsListedAndExported) {
  for (int refusal : kWriteRefusals) {
    SCOPED_TRACE(std::strerror(refusal));
    WriteFile(kLibrary, kWorked);
    // Otherwise the file of the previous round could pass for this round's export.
    std::filesystem::remove("Var7.txt");
    textutil::OpenTextWrite(textutil::ConsoleOut(), console_);  // empties it
    testsupport::FaultyFiles files;
    files.Fail(testsupport::FileOp::Open, 1, refusal);  // the library for writing
    ListCommand(kLibrary);
    // Set again, because the list has used up the one refusal.
    files.Fail(testsupport::FileOp::Open, 1, refusal);
    ExportCommand(kLibrary, "7");
    // The export's opening line follows the last row directly and ends the console, so the export
    // says nothing there about the refusal.
    EXPECT_TRUE(Console().ends_with(Text(" NN  Оценка  Примечание\r\n  7     +    ab\r\n"_cp866) +
                                    Opening()));
    EXPECT_EQ(Text("▓▓▓▓▓ Вариант 7 ▓▓▓▓▓\r\n"_cp866) + kSource.substr(kSource.find('+')),
              ReadFile("Var7.txt"));
    EXPECT_EQ(kWorked, ReadFile(kLibrary));
  }
}

TEST_F(CommandDeathTest, ALibraryThatMayNotBeWrittenIsNotChangedAndTheReasonSaid) {
  WriteFile("src.txt", kSource);
  const std::function<void()> changes[] = {[] { DeleteCommand(kLibrary, "7"); },
                                           [] { PackCommand(kLibrary); },
                                           [] { AddCommand(kLibrary, "src.txt"); }};
  for (int refusal : kWriteRefusals) {
    for (const std::function<void()>& change : changes) {
      SCOPED_TRACE(std::strerror(refusal));
      // Three changes under three refusals make nine runs, each on a fresh library so that none
      // sees what another did.
      WriteFile(kLibrary, kWorked);
      textutil::OpenTextWrite(textutil::ConsoleOut(), console_);  // empties it
      testsupport::FaultyFiles files;
      files.Fail(testsupport::FileOp::Open, 1, refusal);
      // The anchors demand that the standard error holds this one line and nothing else. It alone
      // tells the three refusals apart, as the console text is the same for all.
      EXPECT_EXIT(change(), ::testing::ExitedWithCode(1),
                  std::string("^kelvor: LIB.VAR: ") + std::strerror(refusal) + "\n$");
      // Pack and add write a heading before the opening line, so only the end of the console is
      // common to the three commands.
      EXPECT_TRUE(
          Console().ends_with(Opening() + Text("Ошибка работы с файлом LIB.VAR\r\n"_cp866)));
      EXPECT_EQ(kWorked, ReadFile(kLibrary));
      EXPECT_FALSE(FileExists("libtemp.kvx"));
    }
  }
}

}  // namespace
}  // namespace kelvor::commands
