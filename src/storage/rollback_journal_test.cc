#include "storage/rollback_journal.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "gtest/gtest.h"
#include "platform/process.h"
#include "storage/coding.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using testsupport::FaultyFiles;
using testsupport::FileExists;
using testsupport::FileOp;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A library image: 12 header bytes, records up to the index at 20, index.
const std::string kOld("FBPR\x1c\0\0\0\x14\0\0\0recordsAindex-and-link-", 32);

// Overwrites the library as a change would: new header, bytes from 20 on.
void Change(const std::string& name) {
  std::string bytes = ReadFile(name);
  bytes.replace(0, 12, "FBPR\x30\0\0\0\x28\0\0\0", 12);
  bytes.resize(20);
  bytes += "recordsBrecordsCnewindex-and-more";
  WriteFile(name, bytes);
}

// The update of a library at `base` with its index at `index_offset`: the
// header and everything from the index on.
int Begin(RollbackJournal& journal, std::int64_t base, std::int64_t index_offset) {
  const ByteRange ranges[] = {{base, 12}, {base + index_offset, ByteRange::ToFileEnd}};
  return journal.BeforeUpdate(ranges);
}

struct Fixture {
  TempDir dir;
  std::string library = dir / "lib.var";
  std::string journal = RollbackJournal::NameFor(library);
  Fixture() { WriteFile(library, kOld); }
  std::string old() const { return kOld; }
};

TEST(RollbackJournal, RollBackPutsBackTheOldBytesAndLength) {
  Fixture f;
  RollbackJournal journal(f.library);
  ASSERT_EQ(0, Begin(journal, 0, 20));
  EXPECT_TRUE(FileExists(f.journal));
  Change(f.library);
  ASSERT_EQ(0, journal.RollBack());
  EXPECT_EQ(f.old(), ReadFile(f.library));
  EXPECT_FALSE(FileExists(f.journal));
}

TEST(RollbackJournal, CommitKeepsTheNewBytesAndDeletesTheJournal) {
  Fixture f;
  RollbackJournal journal(f.library);
  ASSERT_EQ(0, Begin(journal, 0, 20));
  Change(f.library);
  std::string changed = ReadFile(f.library);
  ASSERT_EQ(0, journal.AfterUpdate());
  EXPECT_EQ(changed, ReadFile(f.library));
  EXPECT_FALSE(FileExists(f.journal));
  EXPECT_EQ(0, journal.RollBack());  // nothing under way any more
  EXPECT_EQ(changed, ReadFile(f.library));
}

TEST(RollbackJournal, HotJournalIsRolledBackByTheNextRun) {
  Fixture f;
  {
    RollbackJournal journal(f.library);
    ASSERT_EQ(0, Begin(journal, 0, 20));
    Change(f.library);
  }  // the program stopped here: no commit, no rollback
  ASSERT_TRUE(FileExists(f.journal));
  ASSERT_EQ(0, RollbackJournal::Recover(f.library));
  EXPECT_EQ(f.old(), ReadFile(f.library));
  EXPECT_FALSE(FileExists(f.journal));
  EXPECT_EQ(0, RollbackJournal::Recover(f.library));  // no journal: nothing to do
}

// Cut short after its first byte: an empty file may be anyone's.
TEST(RollbackJournal, JournalCutShortIsDroppedAndTheLibraryLeftAlone) {
  Fixture f;
  {
    RollbackJournal journal(f.library);
    ASSERT_EQ(0, Begin(journal, 0, 20));
  }
  std::string image = ReadFile(f.journal);
  for (std::size_t keep : {std::size_t{1}, std::size_t{7}, image.size() / 2, image.size() - 1}) {
    WriteFile(f.journal, image.substr(0, keep));
    ASSERT_EQ(0, RollbackJournal::Recover(f.library)) << keep;
    EXPECT_EQ(f.old(), ReadFile(f.library)) << keep;
    EXPECT_FALSE(FileExists(f.journal)) << keep;
  }
}

// Made, perhaps lengthened, but the power went before its bytes reached
// the disk: empty, or its header still zero, whatever follows. Only a
// file whose header holds something else is someone else's.
TEST(RollbackJournal, JournalWhoseHeaderWasNeverWrittenIsDropped) {
  Fixture f;
  const std::string unwritten[] = {"", std::string(1, '\0'), std::string(59, '\0'),
                                   std::string(1000, '\0'),
                                   std::string(512, '\0') + "KVJRNL02 later sectors"};
  for (const std::string& image : unwritten) {
    WriteFile(f.journal, image);
    EXPECT_FALSE(RollbackJournal::Pending(f.library)) << image.size();
    RollbackJournal::Recovery found;
    ASSERT_EQ(0, RollbackJournal::Recover(f.library, &found)) << image.size();
    EXPECT_EQ("", found.Foreign) << image.size();
    EXPECT_FALSE(FileExists(f.journal)) << image.size();
    EXPECT_EQ(f.old(), ReadFile(f.library)) << image.size();
  }
  const std::string notes = std::string(59, '\0') + "a teacher's notes";
  WriteFile(f.journal, notes);
  RollbackJournal::Recovery found;
  ASSERT_EQ(0, RollbackJournal::Recover(f.library, &found));
  EXPECT_EQ(f.journal, found.Foreign);
  EXPECT_EQ(notes, ReadFile(f.journal));
}

TEST(RollbackJournal, LibraryBehindAnotherFileAndNewEmptyLibrary) {
  Fixture f;
  std::string image = "MZ-image" + f.old();
  WriteFile(f.library, image);
  RollbackJournal journal(f.library);
  ASSERT_EQ(0, Begin(journal, 8, 20));
  WriteFile(f.library, image.substr(0, 8) + "FBPR-new-hdr" + image.substr(20, 8) +
                           "records and an index longer than before");
  ASSERT_EQ(0, journal.RollBack());
  EXPECT_EQ(image, ReadFile(f.library));

  WriteFile(f.library, "");
  RollbackJournal fresh(f.library);
  ASSERT_EQ(0, Begin(fresh, 0, 12));
  WriteFile(f.library, "a new library's bytes");
  ASSERT_EQ(0, fresh.RollBack());
  EXPECT_EQ("", ReadFile(f.library));
}

TEST(RollbackJournal, JournalThatCannotBeMadeLeavesNoTrace) {
  struct Case {
    FileOp op;
    int error;
  };
  for (Case c : {Case{FileOp::CreateNew, EACCES}, Case{FileOp::Write, ENOSPC},
                 Case{FileOp::Sync, EIO}, Case{FileOp::SyncDirectory, EIO}}) {
    Fixture f;
    FaultyFiles faults;
    faults.Fail(c.op, 1, c.error);
    RollbackJournal journal(f.library);
    EXPECT_EQ(c.error, Begin(journal, 0, 20));
    EXPECT_FALSE(journal.Active());
    EXPECT_FALSE(FileExists(f.journal));
    EXPECT_EQ(f.old(), ReadFile(f.library));
  }
}

TEST(RollbackJournal, FailedCommitLeavesTheChangeToBeRolledBack) {
  struct Case {
    FileOp op;
    int error;
  };
  // Syncing the library, erasing the journal, syncing the directory after it.
  for (Case c :
       {Case{FileOp::Sync, EIO}, Case{FileOp::Erase, EIO}, Case{FileOp::SyncDirectory, EIO}}) {
    Fixture f;
    RollbackJournal journal(f.library);
    ASSERT_EQ(0, Begin(journal, 0, 20));
    Change(f.library);
    {
      FaultyFiles faults;
      faults.Fail(c.op, 1, c.error);
      EXPECT_EQ(c.error, journal.AfterUpdate());
    }
    EXPECT_TRUE(journal.Active());
    ASSERT_EQ(0, journal.RollBack());
    EXPECT_EQ(f.old(), ReadFile(f.library));
    EXPECT_FALSE(FileExists(f.journal));
  }
}

TEST(RollbackJournal, OrphanJournalOfAMissingLibraryIsDropped) {
  Fixture f;
  {
    RollbackJournal journal(f.library);
    ASSERT_EQ(0, Begin(journal, 0, 20));
  }
  std::remove(f.library.c_str());
  EXPECT_EQ(0, RollbackJournal::Recover(f.library));
  EXPECT_FALSE(FileExists(f.journal));
  EXPECT_FALSE(FileExists(f.library));
}

TEST(RollbackJournal, AnotherFileOfTheJournalsNameIsNeverTouched) {
  for (const std::string notes : {"a teacher's notes, not a journal"}) {
    SCOPED_TRACE(notes);
    Fixture f;
    WriteFile(f.journal, notes);
    EXPECT_FALSE(RollbackJournal::Pending(f.library));
    RollbackJournal::Recovery found;
    EXPECT_EQ(0, RollbackJournal::Recover(f.library, &found));
    EXPECT_EQ(found.Foreign, f.journal);
    EXPECT_EQ(found.SetAside, "");
    RollbackJournal journal(f.library);
    EXPECT_EQ(EEXIST, Begin(journal, 0, 20));
    EXPECT_FALSE(journal.Active());
    EXPECT_EQ(notes, ReadFile(f.journal));
    EXPECT_EQ(f.old(), ReadFile(f.library));
  }
}

// A journal left beside a file it was not made for: another file renamed to
// the library's name, or the same file, each with other bytes where the
// update left them alone. It is renamed aside, never applied.
TEST(RollbackJournal, AJournalOfAnotherFileIsPutAsideUntouched) {
  struct Case {
    const char* how;
    void (*replace)(const std::string& library, const std::string& bytes);
  };
  const Case cases[] = {
      {"another file",
       [](const std::string& library, const std::string& bytes) {
         std::string other = bytes;
         other[12] = 'X';  // the first record byte, the first kept one
         WriteFile(library + ".copy", other);
         ASSERT_EQ(std::rename((library + ".copy").c_str(), library.c_str()), 0);
       }},
      {"other kept bytes", [](const std::string& library, const std::string& bytes) {
         std::string other = bytes;
         other[14] = 'X';  // a record byte before the old index
         WriteFile(library, other);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Fixture f;
    {
      RollbackJournal journal(f.library);
      ASSERT_EQ(0, Begin(journal, 0, 20));
      Change(f.library);
    }
    const std::string image = ReadFile(f.journal);
    c.replace(f.library, ReadFile(f.library));
    const std::string replaced = ReadFile(f.library);
    EXPECT_TRUE(RollbackJournal::Pending(f.library));
    RollbackJournal::Recovery found;
    ASSERT_EQ(0, RollbackJournal::Recover(f.library, &found));
    EXPECT_EQ(replaced, ReadFile(f.library));
    EXPECT_FALSE(FileExists(f.journal));
    EXPECT_EQ(found.SetAside, f.journal + ".stale");
    EXPECT_EQ(image, ReadFile(found.SetAside));
  }
}

// The library's bytes under a new inode (the directory was copied, or a
// disk came back under another device number): the journal knows its
// library by the bytes the update left alone, and rolls it back.
TEST(RollbackJournal, AJournalRollsBackItsLibraryOnAnotherFile) {
  Fixture f;
  {
    RollbackJournal journal(f.library);
    ASSERT_EQ(0, Begin(journal, 0, 20));
    Change(f.library);
  }
  WriteFile(f.library + ".copy", ReadFile(f.library));
  ASSERT_EQ(std::rename((f.library + ".copy").c_str(), f.library.c_str()), 0);
  RollbackJournal::Recovery found;
  ASSERT_EQ(0, RollbackJournal::Recover(f.library, &found));
  EXPECT_EQ(f.old(), ReadFile(f.library));
  EXPECT_FALSE(FileExists(f.journal));
  EXPECT_EQ(found.SetAside, "");
}

// A journal of the first layout, which knows no file: it is rolled back.
TEST(RollbackJournal, AJournalOfTheFirstLayoutIsRolledBack) {
  Fixture f;
  std::string image("KVJRNL01", 8);
  AppendFixed64(image, kOld.size());
  AppendFixed32(image, 2);
  for (std::size_t offset : {std::size_t{0}, std::size_t{20}}) {
    const std::string bytes = kOld.substr(offset, offset == 0 ? 12 : std::string::npos);
    AppendFixed64(image, offset);
    AppendFixed64(image, bytes.size());
    image += bytes;
  }
  std::uint64_t hash = 1469598103934665603ull;  // the journal checksum's basis
  for (unsigned char byte : image) hash = (hash ^ byte) * 1099511628211ull;
  AppendFixed64(image, hash);
  WriteFile(f.journal, image);
  Change(f.library);
  ASSERT_EQ(0, RollbackJournal::Recover(f.library));
  EXPECT_EQ(f.old(), ReadFile(f.library));
  EXPECT_FALSE(FileExists(f.journal));
}

TEST(RollbackJournal, SavesWhatTheFileHoldsInEachRangeAndPutsItBack) {
  struct Case {
    const char* name;
    std::vector<ByteRange> ranges;
    std::string changed;  // the file after the change, rolled back to kOld
  };
  const Case cases[] = {
      {"none", {}, kOld + "appended"},
      {"inside",
       {{4, 3}, {25, 2}},
       kOld.substr(0, 4) + "xyz" + kOld.substr(7, 18) + "XY" + kOld.substr(27)},
      {"to the end, cut", {{30, ByteRange::ToFileEnd}}, kOld.substr(0, 30)},
      {"past the end", {{28, 100}, {40, 5}}, kOld.substr(0, 28) + "ABCDEFGHIJKLMNOP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    RollbackJournal journal(f.library);
    ASSERT_EQ(0, journal.BeforeUpdate(c.ranges));
    WriteFile(f.library, c.changed);
    ASSERT_EQ(0, journal.RollBack());
    EXPECT_EQ(f.old(), ReadFile(f.library));
  }
}

using RollbackJournalDeathTest = ::testing::Test;

TEST_F(RollbackJournalDeathTest, AnEndOfTheProcessRollsBackTheChangeUnderWay) {
  Fixture f;
  EXPECT_EXIT(
      {
        RollbackJournal idle(f.library + ".other");  // another journal, no change under way
        RollbackJournal journal(f.library);
        if (Begin(journal, 0, 20) != 0) platform::EndProcess(2);
        Change(f.library);
        platform::EndProcess(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(f.old(), ReadFile(f.library));
  EXPECT_FALSE(FileExists(f.journal));
}

}  // namespace
}  // namespace kelvor::storage
