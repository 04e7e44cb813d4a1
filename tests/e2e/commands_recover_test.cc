// The recovery of a damaged library from the command line: on the table of
// damages, every sound variant comes back byte for byte and no damaged one
// comes back; a file whose header or index is gone, or that is cut short,
// gives back every record before the damage; the library is never
// written, and the new library is made new or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "e2e/library_fixtures.h"
#include "e2e/repair_fixtures.h"

namespace kelvor::e2e {
namespace {

std::string SavedLine(int number) {
  return Join({"Вариант "_cp866, std::to_string(number), " сохранен."_cp866, "\r\n"});
}

const std::string& SearchedLines() {
  static const std::string lines = Join(
      {"Индекс не читается: варианты найдены просмотром файла."_cp866, "\r\n",
       "Могут вернуться варианты, удаленные или замененные до последней упаковки."_cp866, "\r\n"});
  return lines;
}

// The text the export of variant `number` of `library` writes, or none
// when the variant is not there.
std::optional<std::string> Exported(const Workdir& work, const std::string& library, int number) {
  const std::string text = Join({"Var", std::to_string(number), ".txt"});
  std::filesystem::remove(work.Path(text));
  if (work.Run({"e", library, std::to_string(number)}).exit_code != 0) return std::nullopt;
  return work.Read(text);
}

// The export of every variant of the sound library.
std::map<int, std::string> SoundExports() {
  Workdir work;
  work.Write("sound.var", SoundLibrary().Bytes());
  std::map<int, std::string> texts;
  for (int number : SoundNumbers()) texts[number] = *Exported(work, "sound.var", number);
  return texts;
}

// Recovers lib.var into new.var, which then passes the check; lib.var
// stays as it was.
RunResult Recover(const Workdir& work) {
  const std::string before = work.Read("lib.var");
  RunResult run = work.Run({"r", "lib.var", "new.var"});
  EXPECT_EQ(work.Read("lib.var"), before);
  EXPECT_FALSE(work.Exists("rectemp.kvx"));
  if (run.exit_code == 0) {
    EXPECT_EQ(work.Run({"c", "new.var"}).exit_code, 0);
    EXPECT_TRUE(run.output.ends_with(Join({"Выполнено."_cp866, "\r\n"})));
  }
  return run;
}

TEST(RecoverTest, EverySoundVariantComesBackAndNoDamagedOne) {
  const std::map<int, std::string> sound = SoundExports();
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.what);
    Workdir work;
    work.Write("lib.var", Damaged(damage));
    RunResult run = Recover(work);
    ASSERT_EQ(run.exit_code, 0) << ShowHex(run.output);
    EXPECT_EQ(run.errors, "");
    for (const auto& [number, text] : sound) {
      const bool lost = std::ranges::count(damage.lost, number) > 0;
      EXPECT_EQ(Exported(work, "new.var", number), lost ? std::nullopt : std::optional(text))
          << number;
      EXPECT_EQ(run.output.find(SavedLine(number)) != std::string::npos, !lost) << number;
    }
    // A lost entry is named with the check's words.
    EXPECT_EQ(run.output.find(" потерян: "_cp866) != std::string::npos, damage.entry_lost);
    if (damage.entry_lost) {
      std::string lost_line = damage.line;
      lost_line.replace(lost_line.find(": "), 2, " потерян: "_cp866);
      EXPECT_NE(run.output.find(lost_line + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(run.output.find(SearchedLines()) != std::string::npos, damage.searched);
  }
}

TEST(RecoverTest, ASoundLibraryComesBackAsItsPack) {
  Workdir work;
  work.Write("lib.var", SoundLibrary().Bytes());
  RunResult run = Recover(work);
  std::vector<std::string> lines = {
      Join({"Восстановление библиотеки "_cp866, "lib.var", " в "_cp866, "new.var"}),
      say::Opening("lib.var")};
  for (int number : {1, 10, 2, 5, 7}) {
    lines.push_back(Join({"Вариант "_cp866, std::to_string(number), " сохранен."_cp866}));
  }
  lines.push_back(Str("Сохранено вариантов: 5, потеряно: 0"_cp866));
  lines.push_back(say::kDone);
  EXPECT_TRUE(Ran(run, 0, lines));
  EXPECT_EQ(work.Read("new.var"), SoundLibrary().Packed().Bytes());
}

// Where the header or the index is gone, or the file is cut short, the
// search of the file gives back every variant whose record lies before the
// damage, the last of each number.
TEST(RecoverTest, TheSearchSavesEveryRecordBeforeTheDamage) {
  const std::map<int, std::string> sound = SoundExports();
  const std::string bytes = SoundLibrary().Bytes();
  const Layout layout = LayoutOf(bytes);
  struct Loss {
    const char* what;
    std::string bytes;
  };
  std::string no_header = bytes, no_index = bytes;
  std::fill(no_header.begin(), no_header.begin() + 12, '\0');
  std::fill(no_index.begin() + static_cast<std::ptrdiff_t>(layout.index_at), no_index.end(), '\0');
  const std::size_t half = bytes.size() / 2;
  for (const Loss& loss :
       {Loss{"header", no_header}, Loss{"index", no_index}, Loss{"half", bytes.substr(0, half)}}) {
    SCOPED_TRACE(loss.what);
    Workdir work;
    work.Write("lib.var", loss.bytes);
    RunResult run = Recover(work);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_NE(run.output.find(SearchedLines()), std::string::npos);
    for (const auto& [number, text] : sound) {
      const EntryAt& entry = layout.Of(Key(static_cast<std::uint16_t>(number)));
      if (static_cast<std::size_t>(entry.position + entry.size) > loss.bytes.size()) continue;
      EXPECT_EQ(Exported(work, "new.var", number), text) << number;
    }
  }
}

TEST(RecoverTest, TheNewLibraryIsMadeNewOrNotAtAll) {
  Workdir work;
  work.Write("lib.var", SoundLibrary().Bytes());
  work.Write("new.var", "already here");
  const std::vector<std::string> start = {
      Join({"Восстановление библиотеки "_cp866, "lib.var", " в "_cp866, "new.var"}),
      say::Opening("lib.var")};
  EXPECT_TRUE(Ran(work.Run({"r", "lib.var", "new.var"}), 1,
                  Rows(start, {Join({"Файл "_cp866, "new.var", " уже существует."_cp866})})));
  EXPECT_EQ(work.Read("new.var"), "already here");
  EXPECT_TRUE(
      Ran(work.Run({"r", "lib.var", "lib.var"}), 1,
          {Join({"Восстановление библиотеки "_cp866, "lib.var", " в "_cp866, "lib.var"}),
           say::Opening("lib.var"), Join({"Файл "_cp866, "lib.var", " уже существует."_cp866})}));
  EXPECT_EQ(work.Read("lib.var"), SoundLibrary().Bytes());
  EXPECT_TRUE(Ran(work.Run({"R", "lib.var"}), 1, {Str("Не задано имя новой библиотеки!"_cp866)}));
}

TEST(RecoverTest, NothingToSaveLeavesNoNewLibrary) {
  Workdir work;
  work.Write("lib.var", "a text file, not a library\r\n");
  RunResult run = work.Run({"r", "lib.var", "new.var"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.output.ends_with(Join({"Сохранено вариантов: 0, потеряно: 0"_cp866, "\r\n",
                                         "Ни один вариант не сохранен."_cp866, "\r\n"})));
  EXPECT_FALSE(work.Exists("new.var"));
}

}  // namespace
}  // namespace kelvor::e2e
