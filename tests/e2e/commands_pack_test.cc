// The pack command from the command line: the packed file, the backup and
// their names in every situation, and the failures of the copy and of the
// renames.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {
namespace {

class PackTest : public ::testing::Test {
 protected:
  // A library with dead bytes: kSeven replaced, kTwo deleted.
  void SetUp() override {
    start_.Put(kSeven).Put(kOne).Put(kTwo).Close();
    start_.Put(kSeven).Delete(Key(2)).Close();
  }
  RunResult Pack(const std::string& name) { return work_.Run({"p", name}); }
  std::vector<std::string> Done(const std::string& name) const {
    return Cut({say::PackHeading(name), say::Opening(name), say::kDone});
  }
  std::vector<std::string> Failed(const std::string& name, const std::string& line) const {
    return Cut({say::PackHeading(name), say::Opening(name), line});
  }
  // The library is in the current directory under `name`.
  void Place(const std::string& name) const { work_.Write(name, start_.Bytes()); }

  Workdir work_;
  LibraryImage start_;
};

TEST_F(PackTest, PacksIntoVarAndKeepsTheOldFileAsBak) {
  for (bool old_backup : {false, true}) {
    SCOPED_TRACE(old_backup);
    Place("LIB.VAR");
    if (old_backup) work_.Write("LIB.BAK", "an older backup");
    RunResult listed = work_.Run({"l", "LIB.VAR"});
    EXPECT_TRUE(Ran(Pack("LIB.VAR"), 0, Done("LIB.VAR")));
    EXPECT_EQ(work_.Read("LIB.BAK"), start_.Bytes());
    EXPECT_EQ(work_.Read("LIB.VAR"), start_.Packed().Bytes()) << ShowHex(work_.Read("LIB.VAR"));
    EXPECT_LT(work_.Read("LIB.VAR").size(), start_.Bytes().size());
    EXPECT_FALSE(work_.Exists("libtemp.kvx"));
    EXPECT_EQ(work_.Run({"l", "LIB.VAR"}).output, listed.output);
  }
}

TEST_F(PackTest, AfterADeleteTheFileIsSmallerAndListsTheSame) {
  work_.Write("LIB.VAR", LibraryOf({kOne, kTwo, kSeven, kTen}).Bytes());
  ASSERT_EQ(work_.Run({"d", "LIB.VAR", "2"}).exit_code, 0);
  const std::string deleted = work_.Read("LIB.VAR");
  const std::string listed = work_.Run({"l", "LIB.VAR"}).output;
  EXPECT_TRUE(Ran(Pack("LIB.VAR"), 0, Done("LIB.VAR")));
  EXPECT_EQ(work_.Read("LIB.VAR"),
            LibraryOf({kOne, kTwo, kSeven, kTen}).Delete(Key(2)).Packed().Bytes());
  EXPECT_LT(work_.Read("LIB.VAR").size(), deleted.size());
  EXPECT_EQ(work_.Run({"l", "LIB.VAR"}).output, listed);
  EXPECT_EQ(work_.Read("LIB.BAK"), deleted);
}

TEST_F(PackTest, EmptyLibraries) {
  // The only variant deleted: the 27 bytes of header, empty index and back link.
  work_.Write("LIB.VAR", LibraryOf({kSeven}).Bytes());
  ASSERT_EQ(work_.Run({"d", "LIB.VAR", "7"}).exit_code, 0);
  EXPECT_TRUE(Ran(Pack("LIB.VAR"), 0, Done("LIB.VAR")));
  EXPECT_EQ(work_.Read("LIB.VAR"),
            testsupport::Hex("46 42 50 52 13 00 00 00 0C 00 00 00"
                             "00 00 08 00 08 00 00 46 42 42 4C 1B 00 00 00"));
  // A library that never held a variant.
  work_.Write("NEW.VAR", "");
  EXPECT_TRUE(Ran(Pack("NEW.VAR"), 0, Done("NEW.VAR")));
  EXPECT_EQ(work_.Read("NEW.VAR"),
            testsupport::Hex("46 42 50 52 13 00 00 00 0C 00 00 00"
                             "00 00 00 00 08 00 00 46 42 42 4C 1B 00 00 00"));
  EXPECT_EQ(work_.Read("NEW.BAK"), "");
  EXPECT_TRUE(Ran(work_.Run({"l", "NEW.VAR"}), 0, say::ListStart("NEW.VAR", 0)));
}

TEST_F(PackTest, TheNamesOfBackupAndPackedFile) {
  struct Case {
    std::string library, backup, packed;
  };
  const Case cases[] = {
      {"lib.var", "lib.bak", "lib.var"},
      {"LIB", "LIB.BAK", "LIB.VAR"},
      {"Lib.Var", "Lib.BAK", "Lib.VAR"},
      {"lib", "lib.BAK", "lib.VAR"},
      {"lib.v1", "lib.bak", "lib.var"},
      {"lib.123", "lib.BAK", "lib.VAR"},
      {"lib.vaR", "lib.BAK", "lib.VAR"},
      {"LIB.TXT", "LIB.BAK", "LIB.VAR"},
      {"library-of-the-sixth-form.variants", "library-of-the-sixth-form.bak",
       "library-of-the-sixth-form.var"},
      // Only '/' separates, and a name is never cut.
      {"x:lib.var", "x:lib.bak", "x:lib.var"},
      {"c:\\work\\lib.var", "c:\\work\\lib.bak", "c:\\work\\lib.var"},
      {"lib.v\\1", "lib.bak", "lib.var"},
      {std::string(70, 'n') + ".var", std::string(70, 'n') + ".bak", std::string(70, 'n') + ".var"},
      {std::string(74, 'N'), std::string(74, 'N') + ".BAK", std::string(74, 'N') + ".VAR"},
      {std::string(251, 'n') + ".var", std::string(251, 'n') + ".bak",
       std::string(251, 'n') + ".var"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    Workdir work;
    work.Write(c.library, start_.Bytes());
    EXPECT_TRUE(Ran(work.Run({"p", c.library}), 0, Done(c.library)));
    EXPECT_EQ(work.Read(c.backup), start_.Bytes());
    EXPECT_EQ(work.Read(c.packed), start_.Packed().Bytes());
    EXPECT_EQ(work.Exists(c.library), c.library == c.packed);
    EXPECT_FALSE(work.Exists("libtemp.kvx"));
  }
}

// A library whose backup name would be longer than the system allows keeps
// its name and bytes; no file of a shortened name is made or replaced.
TEST_F(PackTest, NamesTooLongForTheSystemAreRefusedNotCut) {
  for (std::string name : {std::string(255, 'n'), std::string(252, 'n') + ".v1"}) {
    SCOPED_TRACE(name.size());
    Workdir work;
    work.Write(name, start_.Bytes());
    EXPECT_TRUE(Ran(work.Run({"p", name}), 1, Failed(name, say::FileError(name))));
    EXPECT_EQ(work.Read(name), start_.Bytes());
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
      files.insert(entry.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{name, "libtemp.kvx"}));
  }
}

TEST_F(PackTest, ALibraryWithoutExtensionIsFoundOnlyAsVarAfterwards) {
  Place("LIB");
  EXPECT_TRUE(Ran(Pack("LIB"), 0, Done("LIB")));
  EXPECT_TRUE(Ran(work_.Run({"l", "LIB"}), 1, {say::NotFound("LIB")}));
  EXPECT_EQ(work_.Run({"l", "LIB.VAR"}).exit_code, 0);
}

TEST_F(PackTest, ALibraryInAnotherDirectoryMovesHere) {
  testsupport::TempDir elsewhere;
  const std::string library = elsewhere / "LIB.VAR";
  WriteFile(library, start_.Bytes());
  EXPECT_TRUE(Ran(Pack(library), 0, Done(library)));
  EXPECT_FALSE(testsupport::FileExists(library));
  EXPECT_EQ(work_.Read("LIB.BAK"), start_.Bytes());
  EXPECT_EQ(work_.Read("LIB.VAR"), start_.Packed().Bytes());
}

TEST_F(PackTest, ALibraryNamedLikeItsBackupIsKept) {
  for (std::string name : {"x.bak", "X.BAK"}) {
    SCOPED_TRACE(name);
    Place(name);
    EXPECT_TRUE(Ran(Pack(name), 0, Done(name)));
    EXPECT_EQ(work_.Read(name), start_.Bytes());
    EXPECT_EQ(work_.Read(name == "x.bak" ? "x.var" : "X.VAR"), start_.Packed().Bytes());
  }
}

TEST_F(PackTest, TheTemporaryFileAsTheLibraryIsRefused) {
  Place("libtemp.kvx");
  ASSERT_EQ(::link(work_.Path("libtemp.kvx").c_str(), work_.Path("other.var").c_str()), 0);
  for (std::string name : std::vector<std::string>{"libtemp.kvx", "./libtemp.kvx", "other.var",
                                                   work_.Path("libtemp.kvx")}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Ran(Pack(name), 1, Failed(name, say::kTempError)));
    EXPECT_EQ(work_.Read("libtemp.kvx"), start_.Bytes());
    EXPECT_FALSE(work_.Exists("libtemp.bak"));
    EXPECT_FALSE(work_.Exists("other.bak"));
  }
  // A file of that name that is not the library is simply emptied and used,
  // when it has no other name.
  ASSERT_EQ(::unlink(work_.Path("other.var").c_str()), 0);
  work_.Write("libtemp.kvx", "stale");
  Place("LIB.VAR");
  EXPECT_TRUE(Ran(Pack("LIB.VAR"), 0, Done("LIB.VAR")));
  EXPECT_EQ(work_.Read("LIB.VAR"), start_.Packed().Bytes());
}

TEST_F(PackTest, TheTemporaryFileCannotBeMade) {
  Place("LIB.VAR");
  ASSERT_EQ(::mkdir(work_.Path("libtemp.kvx").c_str(), 0755), 0);
  EXPECT_TRUE(Ran(Pack("LIB.VAR"), 1, Failed("LIB.VAR", say::kTempError)));
  EXPECT_EQ(work_.Read("LIB.VAR"), start_.Bytes());
  EXPECT_FALSE(work_.Exists("LIB.BAK"));
}

// ---- A copy that fails ----

TEST_F(PackTest, ARecordThatCannotBeReadStopsBeforeTheRenames) {
  LibraryImage damaged;
  damaged.Put(kOne).Put("Var9", RecordBytes(kTwo)).Close();
  std::string bytes = damaged.Bytes();
  // The entry of Var9 says its record is far longer than the file.
  std::string entry = Le(12 + static_cast<std::int64_t>(RecordBytes(kOne).size()), 4) +
                      Le(static_cast<std::int64_t>(RecordBytes(kTwo).size()), 4) + Counted("Var9");
  std::size_t at = bytes.rfind(entry);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 4, 4, Le(100000, 4));
  work_.Write("LIB.VAR", bytes);
  EXPECT_TRUE(Ran(Pack("LIB.VAR"), 1, Failed("LIB.VAR", say::FileError("LIB.VAR"))));
  EXPECT_EQ(work_.Read("LIB.VAR"), bytes);
  EXPECT_FALSE(work_.Exists("libtemp.kvx"));
  EXPECT_FALSE(work_.Exists("LIB.BAK"));
}

// An entry whose size is off by a little still lies among the records, and
// its record still reads; copied by that size it would be cut short or
// take the next record's bytes with it.
TEST_F(PackTest, ARecordThatDoesNotEndWhereItsEntrySaysStopsBeforeTheRenames) {
  const std::int64_t one = static_cast<std::int64_t>(RecordBytes(kOne).size());
  const std::int64_t seven = static_cast<std::int64_t>(RecordBytes(kSeven).size());
  struct Case {
    std::string key;
    std::int64_t position, size;
  };
  const Case cases[] = {
      {"Var1", 12, one - 1}, {"Var1", 12, one + 1}, {"Var1", 12, 2}, {"Var7", 12 + one, seven - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.size));
    std::string bytes = LibraryOf({kOne, kSeven}).Bytes();
    std::size_t at =
        bytes.rfind(Le(c.position, 4) + Le(c.key == "Var1" ? one : seven, 4) + Counted(c.key));
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 4, 4, Le(c.size, 4));
    work_.Write("LIB.VAR", bytes);
    EXPECT_TRUE(Ran(Pack("LIB.VAR"), 1, Failed("LIB.VAR", say::FileError("LIB.VAR"))));
    EXPECT_EQ(work_.Read("LIB.VAR"), bytes);
    EXPECT_FALSE(work_.Exists("libtemp.kvx"));
    EXPECT_FALSE(work_.Exists("LIB.BAK"));
  }
}

TEST_F(PackTest, AFullDiskStopsBeforeTheRenames) {
  auto prepare = [this] {
    std::remove(work_.Path("LIB.BAK").c_str());
    Place("LIB.VAR");
  };
  for (const CallFailure& c : WriteFailures("libtemp.kvx")) {
    SCOPED_TRACE(c.call.call + " " + c.mode);
    RunResult run = RunFailing(work_, prepare, {"p", "LIB.VAR"}, c.call, c.mode);
    EXPECT_TRUE(Ran(run, 1, Failed("LIB.VAR", say::FileError("LIB.VAR"))));
    EXPECT_EQ(work_.Read("LIB.VAR"), start_.Bytes());
    EXPECT_FALSE(work_.Exists("libtemp.kvx"));
    EXPECT_FALSE(work_.Exists("LIB.BAK"));
  }
}

// ---- Renames that fail ----

// An old backup that cannot be removed: the library keeps its name.
TEST_F(PackTest, TheLibraryCannotTakeTheBackupName) {
  ASSERT_EQ(::mkdir(work_.Path("LIB.BAK").c_str(), 0755), 0);
  work_.Write("LIB.BAK/inside", "x");

  Place("LIB");  // the packed file still gets its name
  EXPECT_TRUE(Ran(Pack("LIB"), 1, Failed("LIB", say::FileError("LIB"))));
  EXPECT_EQ(work_.Read("LIB"), start_.Bytes());
  EXPECT_EQ(work_.Read("LIB.VAR"), start_.Packed().Bytes());
  EXPECT_FALSE(work_.Exists("libtemp.kvx"));

  Place("LIB.VAR");  // the packed file must not replace the only copy
  EXPECT_TRUE(Ran(Pack("LIB.VAR"), 1, Failed("LIB.VAR", say::FileError("LIB.VAR"))));
  EXPECT_EQ(work_.Read("LIB.VAR"), start_.Bytes());
  EXPECT_EQ(work_.Read("libtemp.kvx"), start_.Packed().Bytes());
}

TEST_F(PackTest, ThePackedFileCannotTakeItsName) {
  Place("LIB");
  work_.Write("LIB.VAR", "another file");
  EXPECT_TRUE(Ran(Pack("LIB"), 1, Failed("LIB", say::FileError("libtemp.kvx"))));
  EXPECT_EQ(work_.Read("LIB.BAK"), start_.Bytes());
  EXPECT_EQ(work_.Read("LIB.VAR"), "another file");
  EXPECT_EQ(work_.Read("libtemp.kvx"), start_.Packed().Bytes());
  EXPECT_FALSE(work_.Exists("LIB"));
}

TEST_F(PackTest, RenamesThatTheSystemRefuses) {
  struct Case {
    std::string library;
    FailingCall call;
    std::string named;  // in the error line
    std::string library_after, packed_name;
  };
  const Case cases[] = {
      {"LIB", {"renameat2", "LIB.BAK"}, "LIB", "LIB", "LIB.VAR"},
      {"LIB", {"renameat2", "LIB.VAR"}, "libtemp.kvx", "LIB.BAK", "libtemp.kvx"},
      {"LIB.VAR", {"rename", "LIB.BAK"}, "LIB.VAR", "LIB.VAR", "libtemp.kvx"},
      {"LIB.VAR", {"renameat2", "LIB.VAR"}, "libtemp.kvx", "LIB.VAR", "libtemp.kvx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.call + " " + c.call.name);
    Workdir work;
    auto prepare = [&] {
      for (std::string name : {"LIB", "LIB.VAR", "LIB.BAK", "libtemp.kvx"}) {
        std::remove(work.Path(name).c_str());
      }
      work.Write(c.library, start_.Bytes());
    };
    RunResult run = RunFailing(work, prepare, {"p", c.library}, c.call, "eio");
    EXPECT_TRUE(Ran(run, 1, Failed(c.library, say::FileError(c.named))));
    EXPECT_EQ(work.Read(c.library_after), start_.Bytes());
    EXPECT_EQ(work.Read(c.packed_name), start_.Packed().Bytes());
    if (c.library == "LIB.VAR") {
      EXPECT_FALSE(work.Exists("LIB.BAK"));
    }
  }
}

// Where the file system cannot trade the files of two names, the old file
// gets the backup's name first.
TEST_F(PackTest, WhereNamesCannotTradePlacesThePackStillCompletes) {
  auto prepare = [this] {
    std::remove(work_.Path("LIB.BAK").c_str());
    Place("LIB.VAR");
  };
  RunResult run = RunFailing(work_, prepare, {"p", "LIB.VAR"}, {"renameat2", "LIB.VAR"}, "einval");
  EXPECT_TRUE(Ran(run, 0, Done("LIB.VAR")));
  EXPECT_EQ(work_.Read("LIB.BAK"), start_.Bytes());
  EXPECT_EQ(work_.Read("LIB.VAR"), start_.Packed().Bytes());
  EXPECT_FALSE(work_.Exists("libtemp.kvx"));
}

// ---- Signals ----

bool SameInode(const Workdir& work, const std::string& one, const std::string& other) {
  struct stat a {
  }, b{};
  return ::stat(work.Path(one).c_str(), &a) == 0 && ::stat(work.Path(other).c_str(), &b) == 0 &&
         a.st_ino == b.st_ino;
}

// A signal at any call from the sync of the packed copy on ends the run
// with 255 and leaves the library with its old bytes and no packed copy,
// or the packed library and its backup; never a backup that is another
// name of the library.
TEST_F(PackTest, ASignalDuringTheRenamesLeavesOldOrNewAndNothingElse) {
  const std::string older = "an older backup";
  for (bool old_backup : {false, true}) {
    auto prepare = [&] {
      std::remove(work_.Path("LIB.BAK").c_str());
      if (old_backup) work_.Write("LIB.BAK", older);
      Place("LIB.VAR");
    };
    prepare();
    const std::vector<std::string> trace = work_.Traced({"p", "LIB.VAR"});
    const long first = faultinject::FirstCallOn(trace, "fsync", "libtemp.kvx");
    ASSERT_GT(first, 0);
    for (long at = first; at <= long(trace.size()); ++at) {
      SCOPED_TRACE(trace[std::size_t(at - 1)] + (old_backup ? ", older backup" : ""));
      faultinject::FaultSettings signal;
      signal.mode = "term";
      signal.at = at;
      prepare();
      EXPECT_EQ(work_.Run({"p", "LIB.VAR"}, "", faultinject::FaultEnvironment(signal)).exit_code,
                255);
      EXPECT_FALSE(work_.Exists("libtemp.kvx"));
      EXPECT_FALSE(SameInode(work_, "LIB.VAR", "LIB.BAK"));
      if (work_.Read("LIB.VAR") == start_.Bytes()) {
        EXPECT_EQ(work_.Exists("LIB.BAK") ? work_.Read("LIB.BAK") : older, older);
      } else {
        EXPECT_EQ(work_.Read("LIB.VAR"), start_.Packed().Bytes());
        EXPECT_EQ(work_.Read("LIB.BAK"), start_.Bytes());
      }
    }
  }
}

TEST_F(PackTest, OutputRedirectedToAFile) {
  Place("LIB.VAR");
  testsupport::RunOptions options;
  options.directory = work_.path();
  options.output_file = work_.Path("out.txt");
  EXPECT_EQ(testsupport::RunKelvor({"p", "LIB.VAR"}, options).exit_code, 0);
  EXPECT_EQ(work_.Read("out.txt"), Output(Done("LIB.VAR")));
}

}  // namespace
}  // namespace kelvor::e2e
