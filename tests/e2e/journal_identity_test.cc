// A journal belongs to one library file: it is rolled back into that file
// only, whatever name the file was reached by, and nothing that merely has
// the journal's name is applied or removed. The journals here are left by
// adds killed before their last write into the library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "e2e/library_fixtures.h"
#include "support/background_run.h"

namespace kelvor::e2e {
namespace {

const std::string kLibrary = "LIB.VAR";
const std::string kJournal = "LIB.VAR-journal";

struct Seen {
  RunResult result;
  std::string errors;  // the standard error
};

Seen RunSeeingErrors(const Workdir& work, const std::vector<std::string>& arguments,
                     const std::string& input = "",
                     int timeout_ms = testsupport::kBackgroundTimeoutMs) {
  testsupport::RunOptions options;
  options.directory = work.path();
  options.input = input;
  testsupport::BackgroundRun run(arguments, options);
  RunResult result = run.Wait(timeout_ms);
  return {result, run.Errors()};
}

class JournalIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = LibraryOf({kSeven}).Bytes();
    work_.Write(kLibrary, before_);
    work_.Write("src.txt", SourceText({kOne, kTwo}));
  }
  // Adds src.txt through `name` (LIB.VAR or a link to it) and kills the add
  // before its last write into the library: the journal is hot.
  void KillAnAddThrough(const std::string& name) {
    RunResult killed = work_.KilledBeforeLastWrite({"a", name, "src.txt"}, kLibrary,
                                                   [&] { work_.Write(kLibrary, before_); });
    ASSERT_EQ(killed.signal, SIGKILL);
    ASSERT_NE(work_.Read(kLibrary), before_);
  }
  std::vector<std::string> ListOf(const std::string& name, const std::string& row) const {
    return Rows(say::ListStart(name, 1), {row});
  }
  Workdir work_;
  std::string before_;
};

// The user put another library under the name after the add was killed: in
// place of the old file's bytes, or as a new file renamed to the name.
TEST_F(JournalIdentityTest, AJournalOfAnotherFileIsPutAsideAndNeverApplied) {
  const std::string other = LibraryOf({kTen}).Bytes();
  struct Restore {
    const char* how;
    void (*put)(const Workdir& work, const std::string& bytes);
  };
  const Restore restores[] = {
      {"same file",
       [](const Workdir& work, const std::string& bytes) { work.Write(kLibrary, bytes); }},
      {"new file", [](const Workdir& work, const std::string& bytes) {
         work.Write("copy", bytes);
         ASSERT_EQ(std::rename(work.Path("copy").c_str(), work.Path(kLibrary).c_str()), 0);
       }}};
  // A reading run and a changing one: each goes on with the library as it is.
  struct Command {
    std::vector<std::string> arguments;
    std::string after;  // the library's bytes after it
  };
  const Command commands[] = {
      {{"l", kLibrary}, other},
      {{"d", kLibrary, "10"}, LibraryOf({kTen}).Delete(Key(10)).Close().Bytes()}};
  for (const Restore& restore : restores) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(restore.how) + " " + command.arguments[0]);
      KillAnAddThrough(kLibrary);
      const std::string journal = work_.Read(kJournal);
      restore.put(work_, other);
      Seen run = RunSeeingErrors(work_, command.arguments);
      EXPECT_EQ(run.result.exit_code, 0) << ShowHex(run.result.output);
      EXPECT_TRUE(SameBytes(work_.Read(kLibrary), command.after));
      EXPECT_FALSE(work_.Exists(kJournal));
      EXPECT_EQ(work_.Read(kJournal + ".stale"), journal);
      EXPECT_NE(run.errors.find("was made for another file"), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find(kJournal + ".stale"), std::string::npos) << run.errors;
      std::remove(work_.Path(kJournal + ".stale").c_str());
    }
  }
  EXPECT_TRUE(Ran(work_.Run({"l", kLibrary}), 0, say::ListStart(kLibrary, 0)));
}

// A copy of the directory, or a disk that came back under another device
// number, gives the library and its journal new inodes: the journal still
// knows its library by the bytes the update left alone, and rolls it back.
TEST_F(JournalIdentityTest, AJournalRollsBackItsLibraryInACopiedDirectory) {
  KillAnAddThrough(kLibrary);
  Workdir copy;
  std::filesystem::copy(
      work_.path(), copy.path(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(copy.Exists(kJournal));
  Seen run = RunSeeingErrors(copy, {"l", kLibrary});
  EXPECT_TRUE(Ran(run.result, 0, ListOf(kLibrary, "  7     +    ab")));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(copy.Read(kLibrary), before_);
  EXPECT_FALSE(copy.Exists(kJournal));
  EXPECT_FALSE(copy.Exists(kJournal + ".stale"));
}

// A journal is found by the name it was made through, so a change through
// another (hard) name of the same file would not see it, and its rollback
// would undo that change too. A library whose file has other names is
// read through any of them, and changed through none: each refusal says
// why. A journal left before the second name was made is still rolled
// back, and no change that exited 0 is ever undone.
TEST_F(JournalIdentityTest, AChangeThroughAHardLinkIsNeverUndone) {
  const std::string link = "HL.VAR";
  ASSERT_EQ(::link(work_.Path(kLibrary).c_str(), work_.Path(link).c_str()), 0);
  for (const std::string& name : {kLibrary, link}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"a", name, "src.txt"}, {"d", name, "7"}}) {
      SCOPED_TRACE(command[0] + " " + name);
      Seen run = RunSeeingErrors(work_, command);
      EXPECT_EQ(run.result.exit_code, 1);
      EXPECT_TRUE(run.result.output.ends_with(say::FileError(name) + "\r\n"))
          << ShowHex(run.result.output);
      EXPECT_NE(run.errors.find(name + ": the file has other names"), std::string::npos)
          << run.errors;
      EXPECT_EQ(work_.Read(kLibrary), before_);
      EXPECT_FALSE(work_.Exists(kJournal));
    }
    EXPECT_TRUE(Ran(work_.Run({"l", name}), 0, ListOf(name, "  7     +    ab")));
  }

  ASSERT_EQ(::unlink(work_.Path(link).c_str()), 0);
  KillAnAddThrough(kLibrary);
  const std::string killed = work_.Read(kLibrary);
  ASSERT_EQ(::link(work_.Path(kLibrary).c_str(), work_.Path(link).c_str()), 0);
  Seen add = RunSeeingErrors(work_, {"a", link, "src.txt"});
  EXPECT_EQ(add.result.exit_code, 1);
  EXPECT_EQ(work_.Read(kLibrary), killed);
  EXPECT_TRUE(Ran(work_.Run({"l", kLibrary}), 0, ListOf(kLibrary, "  7     +    ab")));
  EXPECT_EQ(work_.Read(kLibrary), before_);
  EXPECT_FALSE(work_.Exists(kJournal));
}

// A pack cut short after it gave the old file the backup's name, before
// the packed file took the library's place, leaves the backup as a second
// name of the library. The next change removes that name, so that it
// never changes what looks like the backup, and goes on; a pack makes
// the backup afresh.
TEST_F(JournalIdentityTest, ABackupLeftAsASecondNameByAPackIsRemovedBeforeAChange) {
  Workdir clean;
  clean.Write(kLibrary, before_);
  clean.Write("src.txt", work_.Read("src.txt"));
  ASSERT_EQ(clean.Run({"a", kLibrary, "src.txt"}).exit_code, 0);
  ASSERT_EQ(::link(work_.Path(kLibrary).c_str(), work_.Path("LIB.BAK").c_str()), 0);
  Seen add = RunSeeingErrors(work_, {"a", kLibrary, "src.txt"});
  EXPECT_EQ(add.result.exit_code, 0) << ShowHex(add.result.output) << add.errors;
  EXPECT_NE(add.errors.find("LIB.BAK, a second name of the library"), std::string::npos)
      << add.errors;
  EXPECT_FALSE(work_.Exists("LIB.BAK"));
  EXPECT_TRUE(SameBytes(work_.Read(kLibrary), clean.Read(kLibrary)));

  const std::string added = work_.Read(kLibrary);
  ASSERT_EQ(::link(work_.Path(kLibrary).c_str(), work_.Path("LIB.BAK").c_str()), 0);
  EXPECT_EQ(work_.Run({"p", kLibrary}).exit_code, 0);
  EXPECT_EQ(work_.Read("LIB.BAK"), added);
  struct stat st {};
  ASSERT_EQ(::stat(work_.Path("LIB.BAK").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// A second stale journal does not take the place of the first.
TEST_F(JournalIdentityTest, StaleJournalsKeepNamesOfTheirOwn) {
  work_.Write(kJournal + ".stale", "kept from before");
  KillAnAddThrough(kLibrary);
  work_.Write(kLibrary, LibraryOf({kTen}).Bytes());
  EXPECT_EQ(work_.Run({"l", kLibrary}).exit_code, 0);
  EXPECT_EQ(work_.Read(kJournal + ".stale"), "kept from before");
  EXPECT_TRUE(work_.Exists(kJournal + ".stale2"));
  EXPECT_FALSE(work_.Exists(kJournal));
}

// A file of the journal's name that is no journal: reading runs leave it
// and read the library; a change cannot be made while it is there, and the
// user is told why.
TEST_F(JournalIdentityTest, AFileOfTheJournalsNameThatIsNoJournalIsNeverRemoved) {
  for (const std::string notes : {"a teacher's notes"}) {
    SCOPED_TRACE("\"" + notes + "\"");
    work_.Write(kJournal, notes);
    EXPECT_TRUE(Ran(work_.Run({"l", kLibrary}), 0, ListOf(kLibrary, "  7     +    ab")));
    EXPECT_EQ(work_.Run({"e", kLibrary, "7"}).exit_code, 0);
    Seen add = RunSeeingErrors(work_, {"a", kLibrary, "src.txt"});
    EXPECT_EQ(add.result.exit_code, 1);
    EXPECT_TRUE(add.result.output.ends_with(say::FileError(kLibrary) + "\r\n"))
        << ShowHex(add.result.output);
    EXPECT_NE(add.errors.find(kJournal + " is not a journal"), std::string::npos) << add.errors;
    EXPECT_EQ(work_.Read(kJournal), notes);
    EXPECT_EQ(work_.Read(kLibrary), before_);
  }
}

// A journal cut short before its header reached the disk (a kill or a
// power cut between its creation and its sync): the library was never
// touched. Reading runs leave the file; the next change or pack removes it
// and goes on.
TEST_F(JournalIdentityTest, AJournalWhoseHeaderWasNeverWrittenNeverBlocksAChange) {
  const std::vector<std::string> commands[] = {
      {"a", kLibrary, "src.txt"}, {"d", kLibrary, "7"}, {"p", kLibrary}};
  for (const std::vector<std::string>& command : commands) {
    work_.Write(kLibrary, before_);
    ASSERT_EQ(work_.Run(command).exit_code, 0);
    const std::string after = work_.Read(kLibrary);
    for (const std::string& unwritten : {std::string(), std::string(1000, '\0')}) {
      SCOPED_TRACE(command[0] + " " + std::to_string(unwritten.size()));
      work_.Write(kLibrary, before_);
      work_.Write(kJournal, unwritten);
      EXPECT_TRUE(Ran(work_.Run({"l", kLibrary}), 0, ListOf(kLibrary, "  7     +    ab")));
      EXPECT_EQ(work_.Run({"e", kLibrary, "7"}).exit_code, 0);
      EXPECT_EQ(work_.Read(kJournal), unwritten);
      Seen run = RunSeeingErrors(work_, command);
      EXPECT_EQ(run.result.exit_code, 0) << ShowHex(run.result.output) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_FALSE(work_.Exists(kJournal));
      EXPECT_TRUE(SameBytes(work_.Read(kLibrary), after));
    }
  }
}

// Killed while working through a symbolic link: the journal is beside the
// file itself, so a run on either name rolls it back.
TEST_F(JournalIdentityTest, AJournalLeftThroughALinkIsFoundByEitherName) {
  ASSERT_EQ(::symlink(kLibrary.c_str(), work_.Path("LINK.VAR").c_str()), 0);
  struct Way {
    std::string killed_through;
    std::string listed_through;
  };
  for (const Way& way : {Way{"LINK.VAR", kLibrary}, Way{kLibrary, "LINK.VAR"}}) {
    SCOPED_TRACE(way.killed_through + " then " + way.listed_through);
    KillAnAddThrough(way.killed_through);
    EXPECT_TRUE(work_.Exists(kJournal));
    EXPECT_FALSE(work_.Exists("LINK.VAR-journal"));
    EXPECT_TRUE(Ran(work_.Run({"l", way.listed_through}), 0,
                    ListOf(way.listed_through, "  7     +    ab")));
    EXPECT_EQ(work_.Read(kLibrary), before_);
    EXPECT_FALSE(work_.Exists(kJournal));
  }
}

// A symbolic link in the journal's place is never followed: not to make a
// file where it leads, nor to read or remove the file it leads to.
TEST_F(JournalIdentityTest, ALinkInTheJournalsPlaceIsNeverFollowed) {
  ASSERT_EQ(::symlink("victim", work_.Path(kJournal).c_str()), 0);
  Seen add = RunSeeingErrors(work_, {"a", kLibrary, "src.txt"});
  EXPECT_EQ(add.result.exit_code, 1);
  EXPECT_TRUE(add.result.output.ends_with(say::FileError(kLibrary) + "\r\n"));
  EXPECT_FALSE(work_.Exists("victim"));
  EXPECT_EQ(work_.Read(kLibrary), before_);

  // A list reads the library as it is; an add is refused, and the reason
  // names the link in the journal's place.
  work_.Write("victim", "someone else's file");
  EXPECT_TRUE(Ran(work_.Run({"l", kLibrary}), 0, ListOf(kLibrary, "  7     +    ab")));
  Seen run = RunSeeingErrors(work_, {"a", kLibrary, "src.txt"});
  EXPECT_EQ(run.result.exit_code, 1);
  EXPECT_TRUE(run.result.output.ends_with(say::FileError(kLibrary) + "\r\n"))
      << ShowHex(run.result.output);
  EXPECT_NE(run.errors.find(kJournal + " is not a journal"), std::string::npos) << run.errors;
  EXPECT_EQ(work_.Read("victim"), "someone else's file");
  EXPECT_EQ(work_.Read(kLibrary), before_);
}

// Only a regular file can be a journal. Anything else in its place is a
// file of someone else's: never opened in a way that could wait (a FIFO
// with no writer), never read or removed. List and export read the
// library as it is; add and delete are refused, and say why.
TEST_F(JournalIdentityTest, WhatIsNoRegularFileInTheJournalsPlaceIsLeftAlone) {
  struct Kind {
    const char* what;
    int (*make)(const char* path);
    mode_t type;
  };
  const Kind kinds[] = {
      {"FIFO", [](const char* path) { return ::mkfifo(path, 0644); }, S_IFIFO},
      {"symbolic link", [](const char* path) { return ::symlink("elsewhere", path); }, S_IFLNK},
      {"directory", [](const char* path) { return ::mkdir(path, 0755); }, S_IFDIR},
      {"character device",
       [](const char* path) { return ::mknod(path, S_IFCHR | 0666, ::makedev(1, 3)); }, S_IFCHR},
  };
  constexpr int kNoWait = 20000;  // a safety net: a run that waits is killed and fails
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    if (kind.make(work_.Path(kJournal).c_str()) != 0) {
      ASSERT_EQ(kind.type, S_IFCHR) << std::strerror(errno);
      continue;  // no devices may be made here
    }
    for (const std::vector<std::string>& reading :
         {std::vector<std::string>{"l", kLibrary}, {"e", kLibrary, "7"}}) {
      Seen run = RunSeeingErrors(work_, reading, "", kNoWait);
      EXPECT_EQ(run.result.exit_code, 0) << reading[0] << " " << ShowHex(run.result.output);
      EXPECT_EQ(run.errors, "") << reading[0];
    }
    EXPECT_TRUE(Ran(work_.Run({"l", kLibrary}), 0, ListOf(kLibrary, "  7     +    ab")));
    for (const std::vector<std::string>& changing :
         {std::vector<std::string>{"a", kLibrary, "src.txt"}, {"d", kLibrary, "7"}}) {
      Seen run = RunSeeingErrors(work_, changing, "", kNoWait);
      EXPECT_EQ(run.result.exit_code, 1) << changing[0];
      EXPECT_TRUE(run.result.output.ends_with(say::FileError(kLibrary) + "\r\n"))
          << changing[0] << " " << ShowHex(run.result.output);
      EXPECT_NE(run.errors.find(kJournal + " is not a journal"), std::string::npos)
          << changing[0] << " " << run.errors;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(work_.Path(kJournal).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, kind.type);
    EXPECT_EQ(work_.Read(kLibrary), before_);
    ASSERT_EQ(::remove(work_.Path(kJournal).c_str()), 0);
  }
}

}  // namespace
}  // namespace kelvor::e2e
