/*
 * Opens real files in a temporary directory through OpenLibrary and checks the status, what the
 * observer was told and the bytes left on disk. The fixture's helpers store a library with a
 * single record, read that record back, and leave a journal as an update broken off midway would.
 * Openings through the fixture report to one shared observer, so its lists grow over a whole test.
 */
#include "storage/library_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "storage/rollback_journal.h"
#include "support/storage_records.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Everything the opening told.
struct Told final : OpenObserver {
  // Counted, not flagged, so that a second call in one opening fails the comparison with 1.
  int found = 0;
  std::vector<std::string> set_aside;
  std::vector<std::string> foreign;
  void Found() override { ++found; }
  void JournalSetAside(const std::string& renamed) override { set_aside.push_back(renamed); }
  void ForeignJournal(const std::string& name) override { foreign.push_back(name); }
};

class LibraryOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { test_types::RegisterBlob(); }

  OpenStatus Open(LibraryUse use, OpenedLibrary* opened) {
    return OpenLibrary(library_, use, told_, opened);
  }
  // A library holding one record "Var1" with `body`.
  void Store(const std::string& body) {
    // Creating works on a file its caller has made. Emptied here, it is opened with ModeCreate, so
    // a library from an earlier round is gone as well.
    WriteFile(library_, "");
    OpenedLibrary opened;
    ASSERT_TRUE(Open(LibraryUse::Creating, &opened).Ok());
    const test_types::Blob blob(body);
    opened.Library().Put(&blob, "Var1");
    ASSERT_EQ(StreamStatus::StatusOk, opened.Close());
  }
  std::string BodyOfVar1(LibraryUse use) {
    OpenedLibrary opened;
    OpenStatus status = Open(use, &opened);
    // No test stores this text, so a refused opening shows up as a wrong body.
    if (!status.Ok()) return "<not open>";
    return test_types::BlobBytes(opened.Library().Get("Var1"));
  }
  // Leaves the journal of an update that overwrote the whole library of
  // `name` and never finished.
  static void LeaveHotJournal(const std::string& name) {
    RollbackJournal journal(name);
    // One range from offset 0 to the end: the whole old content is journalled before the
    // overwriting below destroys it.
    const ByteRange whole[] = {{0, ByteRange::ToFileEnd}};
    ASSERT_EQ(0, journal.BeforeUpdate(whole));
    WriteFile(name, "half-written bytes");
  }

  TempDir dir_;
  std::string library_ = dir_ / "lib.var";
  Told told_;
};

TEST_F(LibraryOpenTest, WhatCannotBeOpenedSaysWhyAndWhetherTheFileWasFound) {
  // Serves twice: as an empty library, and as a path component that is no directory, which gives
  // ENOTDIR.
  WriteFile(dir_ / "plain", "");
  WriteFile(dir_ / "junk", "these bytes are no library at all");
  WriteFile(dir_ / "read-only", "");
  ASSERT_EQ(0, ::chmod((dir_ / "read-only").c_str(), 0444));
  struct Case {
    std::string name;
    LibraryUse use;
    OpenCode code;
    int error;
    int found;
  };
  // A found of 1 beside a failure means that something was there but could not be used. The name
  // of 256 letters exceeds the limit of 255 and is refused before a look at the disk, hence 0.
  const Case cases[] = {
      {dir_ / "none.var", LibraryUse::Changing, OpenCode::Missing, ENOENT, 0},
      {dir_ / "plain/lib.var", LibraryUse::Reading, OpenCode::Missing, ENOTDIR, 0},
      {dir_ / std::string(256, 'n'), LibraryUse::Reading, OpenCode::NameTooLong, 0, 0},
      {dir_ / "read-only", LibraryUse::Changing, OpenCode::ReadOnly, EACCES, 1},
      {dir_ / "junk", LibraryUse::Reading, OpenCode::NotALibrary, 0, 1},
      {dir_.path(), LibraryUse::Changing, OpenCode::Unusable, EISDIR, 1},
      {dir_ / "read-only", LibraryUse::Reading, OpenCode::Ok, 0, 1},
      {dir_ / "plain", LibraryUse::Changing, OpenCode::Ok, 0, 1},
  };
  for (const Case& c : cases) {
    Told told;
    OpenedLibrary opened;
    OpenStatus status = OpenLibrary(c.name, c.use, told, &opened);
    EXPECT_EQ(c.code, status.Code) << c.name;
    EXPECT_EQ(c.error, status.Error) << c.name;
    EXPECT_EQ(c.found, told.found) << c.name;
    EXPECT_EQ(status.Ok(), opened.IsOpen()) << c.name;
    if (!status.Ok()) {
      EXPECT_EQ(c.name, status.Failed);
    }
  }
}

TEST_F(LibraryOpenTest, AMadeFileBecomesANewLibraryAndOneWithALibraryIsKept) {
  Store("kept");
  EXPECT_EQ("kept", BodyOfVar1(LibraryUse::Creating));
  WriteFile(library_, "");
  OpenedLibrary opened;
  ASSERT_TRUE(Open(LibraryUse::Creating, &opened).Ok());
  EXPECT_EQ(0, opened.Library().Count());
}

// A run that only reads takes the exclusive lock to roll the journal back,
// and then reads the library as it was before the update.
TEST_F(LibraryOpenTest, EveryUseRollsBackAHotJournalFirst) {
  for (LibraryUse use : {LibraryUse::Reading, LibraryUse::Changing}) {
    Store("before");
    const std::string bytes = ReadFile(library_);
    LeaveHotJournal(library_);
    EXPECT_EQ("before", BodyOfVar1(use));
    EXPECT_EQ(bytes, ReadFile(library_));
    EXPECT_FALSE(FileExists(RollbackJournal::NameFor(library_)));
  }
}

TEST_F(LibraryOpenTest, AJournalOfAnotherFileIsSetAsideAndOneThatIsNoneLeft) {
  const std::string other = dir_ / "other.var";
  WriteFile(other, "another file's bytes");
  LeaveHotJournal(other);
  // Stored before the journal is moved here; otherwise this opening would already set it aside and
  // the one below would find none.
  Store("mine");
  const std::string journal = RollbackJournal::NameFor(library_);
  ASSERT_EQ(0, std::rename(RollbackJournal::NameFor(other).c_str(), journal.c_str()));
  EXPECT_EQ("mine", BodyOfVar1(LibraryUse::Reading));
  // The list covers both openings of this library, so equality shows that just one journal was set
  // aside.
  EXPECT_EQ(std::vector<std::string>{journal + ".stale"}, told_.set_aside);
  EXPECT_TRUE(told_.foreign.empty());

  WriteFile(journal, "not a journal");
  // Changing, since a run that reads does not report a foreign journal.
  EXPECT_EQ("mine", BodyOfVar1(LibraryUse::Changing));
  EXPECT_EQ(std::vector<std::string>{journal}, told_.foreign);
  EXPECT_EQ("not a journal", ReadFile(journal));
}

}  // namespace
}  // namespace kelvor::storage
