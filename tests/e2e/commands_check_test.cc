// The check of a library from the command line: a sound library and a
// table of damaged ones, each made by changing bytes of the sound one,
// every fault named once with the variant it concerns; the library is
// never changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "e2e/library_fixtures.h"
#include "e2e/repair_fixtures.h"

namespace kelvor::e2e {
namespace {

std::vector<std::string> CheckStart(const std::string& name) {
  return {Join({"Проверка библиотеки "_cp866, name}), say::Opening(name)};
}

// The check's lines between the opening line and its summary.
std::vector<std::string> FaultLines(const RunResult& run) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < run.output.size()) {
    std::size_t end = run.output.find("\r\n", at);
    if (end == std::string::npos) end = run.output.size();
    lines.push_back(run.output.substr(at, end - at));
    at = end + 2;
  }
  // The banner's empty line and the banner, the heading, the opening line.
  lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(4, lines.size()));
  while (!lines.empty() && (lines.back().starts_with("Всего вариантов: "_cp866) ||
                            lines.back().starts_with("Упаковка освободит"_cp866) ||
                            lines.back().starts_with("Библиотека "_cp866))) {
    lines.pop_back();
  }
  return lines;
}

TEST(CheckTest, ASoundLibraryReportsNothing) {
  Workdir work;
  const std::string bytes = SoundLibrary().Bytes();
  work.Write("lib.var", bytes);
  std::vector<std::string> lines = CheckStart("lib.var");
  lines.push_back(Str("Всего вариантов: 5, исправных: 5, поврежденных: 0"_cp866));
  lines.push_back(Join({"Упаковка освободит байт: "_cp866,
                        std::to_string(bytes.size() - SoundLibrary().Packed().Bytes().size())}));
  lines.push_back(Str("Библиотека исправна."_cp866));
  EXPECT_TRUE(Ran(work.Run({"c", "lib.var"}), 0, lines));
  EXPECT_EQ(work.Read("lib.var"), bytes);
}

// What the check says a pack gives back is what the pack gives back.
TEST(CheckTest, ThePackFigureIsWhatAPackGivesBack) {
  Workdir work;
  work.Write("LIB.VAR", SoundLibrary().Bytes());
  RunResult checked = work.Run({"c", "LIB.VAR"});
  ASSERT_EQ(checked.exit_code, 0);
  ASSERT_EQ(work.Run({"p", "LIB.VAR"}).exit_code, 0);
  const std::size_t given_back = work.Read("LIB.BAK").size() - work.Read("LIB.VAR").size();
  EXPECT_NE(given_back, 0u);
  EXPECT_NE(checked.output.find(
                Join({"Упаковка освободит байт: "_cp866, std::to_string(given_back), "\r\n"})),
            std::string::npos);
}

TEST(CheckTest, EachDamageIsNamedOnceWithItsVariant) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.what);
    Workdir work;
    const std::string bytes = Damaged(damage);
    work.Write("lib.var", bytes);
    RunResult run = work.Run({"c", "lib.var"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(FaultLines(run), std::vector<std::string>{damage.line}) << ShowHex(run.output);
    EXPECT_TRUE(run.output.ends_with(Join({"Библиотека повреждена."_cp866, "\r\n"})));
    EXPECT_EQ(work.Read("lib.var"), bytes);
  }
}

// An add killed before its last write leaves the library half written and
// its journal hot: the check rolls it back first, as the list does, and
// finds the old library sound; so does the recovery, which saves it.
TEST(CheckTest, AnUnfinishedUpdateIsRolledBackFirst) {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"c", "lib.var"}, {"r", "lib.var", "new.var"}}) {
    SCOPED_TRACE(command[0]);
    Workdir work;
    const std::string bytes = SoundLibrary().Bytes();
    work.Write("src.txt", SourceText({{3, false, "new", {}}}));
    work.KilledBeforeLastWrite({"a", "lib.var", "src.txt"}, "lib.var",
                               [&] { work.Write("lib.var", bytes); });
    ASSERT_NE(work.Read("lib.var"), bytes);
    EXPECT_EQ(work.Run(command).exit_code, 0);
    EXPECT_EQ(work.Read("lib.var"), bytes);
    if (command[0] == "r") {
      EXPECT_EQ(work.Read("new.var"), SoundLibrary().Packed().Bytes());
    }
  }
}

TEST(CheckTest, AnEmptyFileIsALibraryWithoutVariants) {
  Workdir work;
  work.Write("lib.var", "");
  std::vector<std::string> lines = CheckStart("lib.var");
  lines.push_back(Str("Всего вариантов: 0, исправных: 0, поврежденных: 0"_cp866));
  lines.push_back(Str("Упаковка освободит байт: 0"_cp866));
  lines.push_back(Str("Библиотека исправна."_cp866));
  EXPECT_TRUE(Ran(work.Run({"c", "lib.var"}), 0, lines));
}

// A library that is not there, or cannot be read at all, is no damaged
// library: the lines of the other commands, the reason on the standard
// error.
TEST(CheckTest, AMissingOrUnreadableLibraryIsAFileError) {
  Workdir work;
  EXPECT_TRUE(Ran(work.Run({"C", "none.var"}), 1,
                  {Join({"Проверка библиотеки "_cp866, "none.var"}), say::NotFound("none.var")}));
  std::filesystem::create_directory(work.Path("dir.var"));
  RunResult run = work.Run({"c", "dir.var"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.output.ends_with(say::FileError("dir.var") + "\r\n")) << ShowHex(run.output);
  EXPECT_NE(run.errors.find("kelvor: dir.var: "), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace kelvor::e2e
