// Opening the library, as every command does it: missing, read-only,
// empty and foreign files, names as typed, and the journal that keeps an
// update undoable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>

#include "e2e/library_fixtures.h"
#include "support/background_run.h"

namespace kelvor::e2e {
namespace {

// The commands that never create a library, with the lines they write
// before the library is opened.
struct CommandCase {
  std::vector<std::string> arguments;
  std::vector<std::string> before;
};

std::vector<CommandCase> NonCreating(const std::string& name) {
  return {{{"l", name}, {}},
          {{"d", name, "7"}, {}},
          {{"e", name, "7"}, {}},
          {{"p", name}, {say::PackHeading(name)}}};
}

TEST(OpenLibraryTest, MissingLibraryIsNotFound) {
  Workdir work;
  for (const CommandCase& c : NonCreating("LIB.VAR")) {
    SCOPED_TRACE(c.arguments[0]);
    EXPECT_TRUE(Ran(work.Run(c.arguments), 1, Rows(c.before, {say::NotFound("LIB.VAR")})));
    EXPECT_FALSE(work.Exists("LIB.VAR"));
    EXPECT_FALSE(work.Exists("libtemp.kvx"));
  }
}

// The commands that change a library, with the lines they write before
// it is opened; the add reads "src.txt".
std::vector<CommandCase> Changing(const std::string& name) {
  return {{{"d", name, "7"}, {}},
          {{"p", name}, {say::PackHeading(name)}},
          {{"a", name, "src.txt"}, {say::AddHeading(name)}}};
}

// A library that may not be written is read by list and export as any
// other; the commands that would change it end with the file error and
// say why, without a question, and it stays as it was.
void ExpectReadOnly(const std::function<RunResult(const std::vector<std::string>&)>& run,
                    const Workdir& work, const std::string& name, std::string_view reason) {
  const std::string bytes = work.Read(name);
  EXPECT_TRUE(Ran(run({"l", name}), 0, Rows(say::ListStart(name, 1), {"  7     +    ab"})));
  EXPECT_TRUE(Ran(run({"e", name, "7"}), 0, {say::Opening(name)}));
  EXPECT_EQ(VariantText(kSeven), work.Read("Var7.txt"));
  work.Write("src.txt", SourceText({kOne}));
  for (const CommandCase& c : Changing(name)) {
    SCOPED_TRACE(c.arguments[0]);
    RunResult result = run(c.arguments);
    EXPECT_TRUE(Ran(result, 1, Rows(c.before, {say::Opening(name), say::FileError(name)})));
    EXPECT_EQ(Join({"kelvor: ", name, ": ", reason, "\n"}), result.errors);
    EXPECT_EQ(work.Read(name), bytes);
    EXPECT_FALSE(work.Exists(name + "-journal"));
    EXPECT_FALSE(work.Exists("libtemp.kvx"));
  }
}

// For root too: a file without write bits is read-only.
TEST(OpenLibraryTest, LibraryWithoutWriteBitsIsReadButNotChanged) {
  Workdir work;
  work.Write("LIB.VAR", LibraryOf({kSeven}).Bytes());
  ASSERT_EQ(::chmod(work.Path("LIB.VAR").c_str(), 0444), 0);
  ExpectReadOnly([&](const std::vector<std::string>& a) { return work.Run(a); }, work, "LIB.VAR",
                 "Permission denied");
  struct stat status {};
  ASSERT_EQ(::stat(work.Path("LIB.VAR").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0444u);
  EXPECT_FALSE(work.Exists("LIB.BAK"));
}

// The tool that runs a program as the user nobody, and its words before
// the program; none when neither is installed.
std::vector<std::string> AsNobody() {
  if (::access("/usr/bin/setpriv", X_OK) == 0) {
    return {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  }
  if (::access("/usr/sbin/runuser", X_OK) == 0) return {"/usr/sbin/runuser", "-u", "nobody", "--"};
  return {};
}

// Runs kelvor as nobody in `directory`.
RunResult RunAsNobody(const std::string& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = AsNobody();
  testsupport::RunOptions options;
  options.directory = directory;
  options.program = words[0];
  std::vector<std::string> rest(words.begin() + 1, words.end());
  rest.push_back(testsupport::KelvorPath());
  rest.insert(rest.end(), arguments.begin(), arguments.end());
  return testsupport::RunKelvor(rest, options);
}

// Why the runs as nobody cannot be made here, or "".
std::string WhyNobodyCannotRun() {
  if (::geteuid() != 0) return "the test runs as root and changes to the user nobody";
  if (AsNobody().empty()) return "neither setpriv nor runuser is installed";
  if (RunAsNobody("/", {}).exit_code != 0) return "the user nobody cannot run the built program";
  return "";
}

// A user who is not root: another user's library, in a directory that
// user may neither read nor write, is listed and exported; one the user
// may not even read is the file error for every command.
TEST(OpenLibraryTest, AnotherUsersLibraryIsReadByAUserWhoIsNotRoot) {
  if (std::string why = WhyNobodyCannotRun(); !why.empty()) GTEST_SKIP() << why;
  Workdir work;
  ASSERT_EQ(::chmod(work.path().c_str(), 0711), 0);
  work.Write("LIB.VAR", LibraryOf({kSeven}).Bytes());
  ASSERT_EQ(::chmod(work.Path("LIB.VAR").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(work.Path("out").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(work.Path("out").c_str(), 0777), 0);
  // Export writes into the current directory, so nobody works in one of
  // its own, with the library given by its path.
  const std::string out = work.Path("out");
  const std::string name = work.Path("LIB.VAR");
  auto run = [&](const std::vector<std::string>& a) { return RunAsNobody(out, a); };
  const std::string bytes = work.Read("LIB.VAR");
  EXPECT_TRUE(Ran(run({"l", name}), 0, Rows(say::ListStart(name, 1), {"  7     +    ab"})));
  EXPECT_TRUE(Ran(run({"e", name, "7"}), 0, {say::Opening(name)}));
  EXPECT_EQ(VariantText(kSeven), ReadFile(out + "/Var7.txt"));
  WriteFile(out + "/src.txt", SourceText({kOne}));
  for (const CommandCase& c : Changing(name)) {
    SCOPED_TRACE(c.arguments[0]);
    RunResult result = run(c.arguments);
    EXPECT_TRUE(Ran(result, 1, Rows(c.before, {say::Opening(name), say::FileError(name)})));
    EXPECT_EQ(Join({"kelvor: ", name, ": Permission denied\n"}), result.errors);
  }
  EXPECT_EQ(work.Read("LIB.VAR"), bytes);
  EXPECT_FALSE(work.Exists("LIB.VAR-journal"));

  ASSERT_EQ(::chmod(work.Path("LIB.VAR").c_str(), 0600), 0);
  std::vector<CommandCase> all = NonCreating(name);
  all.push_back({{"a", name, "src.txt"}, {say::AddHeading(name)}});
  for (const CommandCase& c : all) {
    SCOPED_TRACE(c.arguments[0]);
    RunResult result = run(c.arguments);
    EXPECT_TRUE(Ran(result, 1, Rows(c.before, {say::Opening(name), say::FileError(name)})));
    EXPECT_EQ(Join({"kelvor: ", name, ": Permission denied\n"}), result.errors);
  }
  EXPECT_EQ(work.Read("LIB.VAR"), bytes);
}

// The sample library as a package installs it: root's, in root's
// directory.
TEST(OpenLibraryTest, AUserWhoIsNotRootListsTheSample) {
  if (std::string why = WhyNobodyCannotRun(); !why.empty()) GTEST_SKIP() << why;
  Workdir work;
  ASSERT_EQ(::chmod(work.path().c_str(), 0755), 0);
  work.Write("sample.var", ReadFile(testsupport::SourcePath("examples/sample.var")));
  ASSERT_EQ(::chmod(work.Path("sample.var").c_str(), 0644), 0);
  RunResult result = RunAsNobody("/", {"l", work.Path("sample.var")});
  EXPECT_EQ(0, result.exit_code) << result.errors;
  EXPECT_NE(std::string::npos, result.output.find(Join({"Всего 3 вариантов."_cp866})));
}

// Every command, add included, refuses the file `name` of `work` with the
// file error, and leaves it and its directory as they were: the file with
// its bytes, no temporary file, a journal only where there was one.
void ExpectRefusedByEveryCommand(const Workdir& work, const std::string& name) {
  const std::string bytes = work.Read(name);
  const bool journal = work.Exists(name + "-journal");
  work.Write("src.txt", SourceText({kOne}));
  std::vector<CommandCase> cases = NonCreating(name);
  cases.push_back({{"a", name, "src.txt"}, {say::AddHeading(name)}});
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    EXPECT_TRUE(
        Ran(work.Run(c.arguments), 1, Rows(c.before, {say::Opening(name), say::FileError(name)})));
    EXPECT_EQ(work.Read(name), bytes);
    EXPECT_FALSE(work.Exists("libtemp.kvx"));
    EXPECT_EQ(work.Exists(name + "-journal"), journal);
  }
}

// The same for the file `name` holding `bytes`, alone in a directory.
void ExpectRefusedByEveryCommand(const std::string& name, const std::string& bytes) {
  Workdir work;
  work.Write(name, bytes);
  ExpectRefusedByEveryCommand(work, name);
}

TEST(OpenLibraryTest, AFileThatIsNoLibraryIsNeverWritten) {
  ExpectRefusedByEveryCommand("NOTES.TXT", "Just a text file.\r\n");
}

// A library is a regular file: a device or a FIFO given as one is the file
// error, with the reason, before anything is read from it or made beside
// it (no journal, no temporary file). A FIFO is never opened so that it
// could wait for a writer.
TEST(OpenLibraryTest, ADeviceOrAFifoIsNoLibrary) {
  Workdir work;
  work.Write("src.txt", SourceText({kOne}));
  ASSERT_EQ(::mkfifo(work.Path("PIPE.VAR").c_str(), 0644), 0);
  const bool journal_before = testsupport::FileExists("/dev/null-journal");
  struct Target {
    std::string name;
    bool every_command;  // or only the list
  };
  for (const Target& target : {Target{"/dev/null", true}, Target{"/dev/zero", false},
                               Target{work.Path("PIPE.VAR"), true}}) {
    std::vector<CommandCase> cases = {{{"l", target.name}, {}}};
    if (target.every_command) {
      cases = NonCreating(target.name);
      cases.push_back({{"a", target.name, "src.txt"}, {say::AddHeading(target.name)}});
    }
    for (const CommandCase& c : cases) {
      SCOPED_TRACE(c.arguments[0] + " " + target.name);
      testsupport::RunOptions options;
      options.directory = work.path();
      testsupport::BackgroundRun run(c.arguments, options);
      RunResult result = run.Wait(20000);  // a safety net: a run that waits fails
      EXPECT_TRUE(
          Ran(result, 1, Rows(c.before, {say::Opening(target.name), say::FileError(target.name)})));
      EXPECT_EQ(run.Errors(), Join({"kelvor: ", target.name,
                                    ": not a regular file, which a library always is\n"}));
      EXPECT_FALSE(testsupport::FileExists(target.name + "-journal") && !journal_before);
      EXPECT_FALSE(work.Exists("PIPE.VAR-journal"));
      EXPECT_FALSE(work.Exists("libtemp.kvx"));
    }
  }
}

// A library whose index points outside its records is damaged: no command
// lists, changes or packs it. The first file is the one a fuzzer found,
// whose entry position overflowed when added to its base.
TEST(OpenLibraryTest, IndexEntriesOutsideTheRecordsAreRefusedAndNeverWritten) {
  const std::string found =
      ReadFile(std::string(KELVOR_SOURCE_DIR) + "/fuzz/corpus/library/entry-beyond-32-bit-reach");
  const std::string good = ReadFile(std::string(KELVOR_SOURCE_DIR) + "/examples/sample.var");
  const std::size_t index =
      static_cast<unsigned char>(good[8]) | static_cast<unsigned char>(good[9]) << 8;
  std::string into_index = good;
  into_index.replace(index + 6, 4, Le(static_cast<std::int64_t>(index), 4));
  ExpectRefusedByEveryCommand("LIB.VAR", found);
  ExpectRefusedByEveryCommand("LIB.VAR", into_index);
}

TEST(OpenLibraryTest, AnEmptyFileIsALibraryWithoutVariants) {
  Workdir work;
  work.Write("LIB.VAR", "");
  EXPECT_TRUE(Ran(work.Run({"l", "LIB.VAR"}), 0, say::ListStart("LIB.VAR", 0)));
  EXPECT_TRUE(Ran(work.Run({"d", "LIB.VAR", "7"}), 1,
                  {say::Opening("LIB.VAR"), say::NoSuchVariant("Var7")}));
  EXPECT_TRUE(
      Ran(work.Run({"e", "LIB.VAR", "7"}), 1, {say::Opening("LIB.VAR"), say::NotInLibrary("7")}));
  EXPECT_EQ(work.Read("LIB.VAR"), "");
}

TEST(OpenLibraryTest, TheNameIsUsedAsTyped) {
  Workdir work;
  ASSERT_EQ(::mkdir(work.Path("Sub").c_str(), 0755), 0);
  work.Write("Sub/Lib.Var", LibraryOf({kSeven}).Bytes());
  EXPECT_TRUE(Ran(work.Run({"L", "Sub/Lib.Var"}), 0,
                  Rows(say::ListStart("Sub/Lib.Var", 1), {"  7     +    ab"})));
  EXPECT_TRUE(Ran(work.Run({"l", "sub/lib.var"}), 1, {say::NotFound("sub/lib.var")}));
  EXPECT_TRUE(Ran(work.Run({"l", "Sub/Lib.Var.VAR"}), 1, {say::NotFound("Sub/Lib.Var.VAR")}));
  // A directory is there: not a missing library, but one that cannot be used.
  EXPECT_TRUE(Ran(work.Run({"l", "Sub"}), 1, {say::Opening("Sub"), say::FileError("Sub")}));
}

// ---- Names longer than a file name ----

// A name is never cut to another file's: every command refuses it with the
// file error before it looks at a file, and the file that its first 255
// characters name stays as it was.
TEST(OpenLibraryTest, ANameLongerThan255CharactersIsRefused) {
  const std::string bytes = LibraryOf({kSeven}).Bytes();
  for (std::size_t length : {256, 300}) {
    SCOPED_TRACE(length);
    Workdir work;
    const std::string name(length, 'L');
    work.Write(name.substr(0, 255), bytes);
    work.Write("src.txt", SourceText({kOne}));
    std::vector<CommandCase> cases = NonCreating(name);
    cases.push_back({{"a", name, "src.txt"}, {say::AddHeading(name)}});
    for (const CommandCase& c : cases) {
      SCOPED_TRACE(c.arguments[0]);
      EXPECT_TRUE(Ran(work.Run(c.arguments, "y"), 1, Cut(Rows(c.before, {say::FileError(name)}))));
      EXPECT_EQ(work.Read(name.substr(0, 255)), bytes);
      auto entries = std::filesystem::directory_iterator(work.path());
      EXPECT_EQ(std::distance(begin(entries), end(entries)), 2);  // the library and src.txt
    }
  }
}

// A library whose name has as many characters as a file name may have is
// used like any other, though "<name>-journal" would not fit in a file
// name.
TEST(OpenLibraryTest, TheLongestNamesAreUsedWhole) {
  for (std::size_t length : {254, 255}) {
    SCOPED_TRACE(length);
    Workdir work;
    const std::string name(length, 'L');
    work.Write(name, LibraryOf({kSeven, kOne}).Bytes());
    EXPECT_TRUE(
        Ran(work.Run({"l", name}), 0,
            Cut(Rows(say::ListStart(name, 2), {"  1     +    " + kOne.note, "  7     +    ab"}))));
    EXPECT_TRUE(Ran(work.Run({"d", name, "1"}), 0, Cut({say::Opening(name), say::Deleted("1")})));
    EXPECT_EQ(work.Read(name), LibraryOf({kSeven, kOne}).Delete(Key(1)).Close().Bytes());
    EXPECT_FALSE(work.Exists(name + "-journal"));
  }
}

// ---- The journal ----

// Deletes variant 7 from LIB.VAR of `work`, then adds src.txt to it, each
// run with the call failing as `failure` says and from the start that
// `prepare` makes, where LIB.VAR holds `bytes`: delete ends with the file
// error, and after either run the library holds its bytes and no journal
// is left. Gives add's run, whose output the caller checks.
RunResult ExpectUpdatesTakenBack(const Workdir& work, const std::function<void()>& prepare,
                                 const std::string& bytes, const CallFailure& failure) {
  EXPECT_TRUE(Ran(RunFailing(work, prepare, {"d", "LIB.VAR", "7"}, failure.call, failure.mode), 1,
                  {say::Opening("LIB.VAR"), say::FileError("LIB.VAR")}));
  EXPECT_EQ(work.Read("LIB.VAR"), bytes);
  EXPECT_FALSE(work.Exists("LIB.VAR-journal"));
  RunResult add =
      RunFailing(work, prepare, {"a", "LIB.VAR", "src.txt"}, failure.call, failure.mode);
  EXPECT_EQ(work.Read("LIB.VAR"), bytes);
  EXPECT_FALSE(work.Exists("LIB.VAR-journal"));
  return add;
}

// A journal that cannot be written: the update never starts.
TEST(OpenLibraryTest, AJournalThatCannotBeWrittenLeavesTheLibraryUntouched) {
  Workdir work;
  const std::string bytes = LibraryOf({kSeven, kOne}).Bytes();
  auto prepare = [&] {
    work.Write("LIB.VAR", bytes);
    work.Write("src.txt", SourceText({kTwo}));
  };
  for (const CallFailure& c : WriteFailures("LIB.VAR-journal")) {
    SCOPED_TRACE(c.call.call + " " + c.mode);
    EXPECT_TRUE(Ran(ExpectUpdatesTakenBack(work, prepare, bytes, c), 1,
                    {say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                     Progress(kTwo) + say::FileError("LIB.VAR")}));
  }
}

// The library itself cannot be written: what was written is taken back.
TEST(OpenLibraryTest, AFailedLibraryWriteIsReportedAndRolledBack) {
  Workdir work;
  const std::string bytes = LibraryOf({kSeven, kOne}).Bytes();
  auto prepare = [&] {
    work.Write("LIB.VAR", bytes);
    work.Write("src.txt", SourceText({kTwo, kTen}));
  };
  for (const CallFailure& c : WriteFailures("LIB.VAR")) {
    SCOPED_TRACE(c.call.call + " " + c.mode);
    RunResult add = ExpectUpdatesTakenBack(work, prepare, bytes, c);
    EXPECT_EQ(add.exit_code, 1);
    EXPECT_TRUE(add.output.ends_with(say::FileError("LIB.VAR") + "\r\n")) << ShowHex(add.output);
  }
}

// A journal left behind by a run that was killed is rolled back first.
// The names in the directory of `work`.
std::set<std::string> Entries(const Workdir& work) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A journal left by a killed add is rolled back by the next run; a library
// whose name is too long to take "-journal" has a journal all the same.
TEST(OpenLibraryTest, AHotJournalIsRolledBackAtTheNextOpen) {
  for (const std::string& name : {std::string("LIB.VAR"), std::string(250, 'L')}) {
    SCOPED_TRACE(name.size());
    Workdir work;
    const std::string bytes = LibraryOf({kSeven}).Bytes();
    work.Write("src.txt", SourceText({kOne, kTwo}));
    RunResult killed =
        work.KilledBeforeLastWrite({"a", name, "src.txt"}, name, [&] { work.Write(name, bytes); });
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(Entries(work).size(), 3u);  // the library, the source and the journal
    EXPECT_NE(work.Read(name), bytes);

    EXPECT_TRUE(
        Ran(work.Run({"l", name}), 0, Cut(Rows(say::ListStart(name, 1), {"  7     +    ab"}))));
    EXPECT_EQ(work.Read(name), bytes);
    EXPECT_EQ(Entries(work), (std::set<std::string>{name, "src.txt"}));
  }
}

}  // namespace
}  // namespace kelvor::e2e
