/*
 * Exercises the platform's file operations against the real file system, each test inside a
 * temporary directory of its own. An operation gives 0 or an errno value and hands back handles,
 * byte counts and identities through out parameters, so the tests check the exact code and then
 * what the files hold. Modes, symbolic links and pipes are set up by direct system calls. Handles
 * that were opened are closed by hand before the test ends.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gtest/gtest.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace kelvor::platform {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(PosixFiles, ReadOnlyFileIsRefusedForWritingAndCreatingLeavesItAlone) {
  TempDir dir;
  std::string name = dir / "ro.var";
  WriteFile(name, "keep");
  ::chmod(name.c_str(), 0444);
  Handle h = kNoHandle;
  // Mode bits do not bind root: this refusal and the one from Create below hold only for an
  // ordinary user.
  EXPECT_EQ(EACCES, RealFiles().Open(name, Access::ReadWrite, &h));
  EXPECT_EQ(kNoHandle, h);
  EXPECT_EQ(EACCES, RealFiles().Create(name, &h));
  // Create empties a file it may write, so the kept text shows that the refusal came before any
  // truncation.
  EXPECT_EQ("keep", ReadFile(name));
  ASSERT_EQ(0, RealFiles().Open(name, Access::ReadOnly, &h));
  EXPECT_EQ(0, RealFiles().Close(h));
}

TEST(PosixFiles, CreateEmptiesAnExistingFile) {
  TempDir dir;
  std::string name = dir / "f";
  // Longer than the three bytes written later: without the truncation the file would end up as
  // "new bytes".
  WriteFile(name, "old bytes");
  Handle h = kNoHandle;
  ASSERT_EQ(0, RealFiles().Create(name, &h));
  std::size_t put = 0;
  EXPECT_EQ(0, RealFiles().Write(h, "new", 3, &put));
  EXPECT_EQ(3u, put);
  EXPECT_EQ(0, RealFiles().Close(h));
  EXPECT_EQ("new", ReadFile(name));
}

TEST(PosixFiles, ReadAtLeavesThePositionAndEndsAtTheFileEnd) {
  TempDir dir;
  std::string name = dir / "f";
  WriteFile(name, "0123456789");
  Handle h = kNoHandle;
  ASSERT_EQ(0, RealFiles().Open(name, Access::ReadOnly, &h));
  char bytes[8] = {};
  std::size_t got = 0;
  // Moves the position to 2. The ReadAt calls between must not move it, so the later Read of three
  // bytes gives "234".
  ASSERT_EQ(0, RealFiles().Read(h, bytes, 2, &got));
  // Eight bytes are asked for at offset 6 of a ten-byte file: the four that are left count as
  // success, not as an error.
  EXPECT_EQ(0, RealFiles().ReadAt(h, bytes, sizeof bytes, 6, &got));
  EXPECT_EQ("6789", std::string(bytes, got));
  EXPECT_EQ(0, RealFiles().ReadAt(h, bytes, sizeof bytes, 10, &got));
  EXPECT_EQ(0u, got);
  ASSERT_EQ(0, RealFiles().Read(h, bytes, 3, &got));
  EXPECT_EQ("234", std::string(bytes, got));
  EXPECT_EQ(EBADF, RealFiles().ReadAt(kNoHandle, bytes, 1, 0, &got));
  EXPECT_EQ(0, RealFiles().Close(h));
}

TEST(PosixFiles, MissingFileAndDirectoryAreRefused) {
  TempDir dir;
  Handle h = kNoHandle;
  EXPECT_EQ(ENOENT, RealFiles().Open(dir / "none", Access::ReadWrite, &h));
  EXPECT_EQ(ENOENT, RealFiles().Create(dir / "no/such/dir", &h));
  // The system's own open accepts a directory for reading, so this refusal needs a check beyond
  // that call; for writing the system refuses by itself.
  EXPECT_EQ(EISDIR, RealFiles().Open(dir.path(), Access::ReadOnly, &h));
  EXPECT_EQ(EISDIR, RealFiles().Open(dir.path(), Access::ReadWrite, &h));
}

TEST(PosixFiles, RenameNeverReplaces) {
  TempDir dir;
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
  // A plain POSIX rename would silently replace "b".
  EXPECT_EQ(EEXIST, RealFiles().Rename(dir / "a", dir / "b"));
  EXPECT_EQ("A", ReadFile(dir / "a"));
  EXPECT_EQ("B", ReadFile(dir / "b"));
  EXPECT_EQ(0, RealFiles().Rename(dir / "a", dir / "c"));
  EXPECT_EQ("A", ReadFile(dir / "c"));
  EXPECT_EQ(ENOENT, RealFiles().Rename(dir / "a", dir / "d"));
}

TEST(PosixFiles, IdentifySeesTheSameFileUnderTwoNames) {
  TempDir dir;
  WriteFile(dir / "a", "A");
  // A hard link shares the device and inode numbers, which are what a FileId is made from.
  ASSERT_EQ(0, RealFiles().Link(dir / "a", dir / "b"));
  FileId a, b;
  ASSERT_EQ(0, RealFiles().Identify(dir / "a", &a));
  ASSERT_EQ(0, RealFiles().Identify(dir / "b", &b));
  EXPECT_EQ(a, b);
}

// ---- Files the program makes for itself ----

TEST(PosixFiles, CreateNewRefusesAnythingAtTheName) {
  TempDir dir;
  WriteFile(dir / "file", "keep");
  WriteFile(dir / "target", "target");
  ASSERT_EQ(0, ::symlink("target", (dir / "link").c_str()));
  // An open that followed this link would create "nowhere"; its absence is checked after the loop.
  ASSERT_EQ(0, ::symlink("nowhere", (dir / "dangling").c_str()));
  Handle h = kNoHandle;
  for (const char* name : {"file", "link", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(EEXIST, RealFiles().CreateNew(dir / name, &h));
    EXPECT_EQ(kNoHandle, h);
  }
  EXPECT_EQ("keep", ReadFile(dir / "file"));
  EXPECT_EQ("target", ReadFile(dir / "target"));
  EXPECT_FALSE(testsupport::FileExists(dir / "nowhere"));
  ASSERT_EQ(0, RealFiles().CreateNew(dir / "new", &h));
  std::size_t put = 0;
  EXPECT_EQ(0, RealFiles().Write(h, "new", 3, &put));
  EXPECT_EQ(0, RealFiles().Close(h));
  EXPECT_EQ("new", ReadFile(dir / "new"));
}

TEST(PosixFiles, OpenRegularTakesOnlyAPlainFileOfOneName) {
  TempDir dir;
  WriteFile(dir / "plain", "plain");
  WriteFile(dir / "twice", "twice");
  // Gives the file a link count of 2, so either name stands for a file that can also be reached by
  // another.
  ASSERT_EQ(0, ::link((dir / "twice").c_str(), (dir / "second").c_str()));
  ASSERT_EQ(0, ::symlink("plain", (dir / "link").c_str()));
  WriteFile(dir / "ro", "ro");
  ASSERT_EQ(0, ::chmod((dir / "ro").c_str(), 0444));
  // A blocking open of a pipe for reading waits for a writer, and none comes here: OpenRegular has
  // to return without waiting.
  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
  struct Case {
    const char* name;
    Access access;
    int error;
  };
  const Case cases[] = {
      {"plain", Access::ReadWrite, 0},     {"ro", Access::ReadOnly, 0},
      {"ro", Access::ReadWrite, EACCES},   {"link", Access::ReadOnly, ELOOP},
      {"twice", Access::ReadOnly, EMLINK}, {"fifo", Access::ReadOnly, EINVAL},
      {"none", Access::ReadOnly, ENOENT},  {".", Access::ReadOnly, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = kNoHandle;
    EXPECT_EQ(c.error, RealFiles().OpenRegular(dir / c.name, c.access, &h));
    EXPECT_EQ(c.error == 0, h != kNoHandle);
    if (h != kNoHandle) RealFiles().Close(h);
  }
}

TEST(PosixFiles, AnEntryIsIdentifiedByItselfAndAHandleByItsFile) {
  TempDir dir;
  WriteFile(dir / "a", "A");
  ASSERT_EQ(0, ::symlink("a", (dir / "link").c_str()));
  FileId file, entry, link, open;
  // Identify follows the link to "a", while IdentifyEntry below gives the link's own identity.
  ASSERT_EQ(0, RealFiles().Identify(dir / "link", &file));
  ASSERT_EQ(0, RealFiles().IdentifyEntry(dir / "a", &entry));
  ASSERT_EQ(0, RealFiles().IdentifyEntry(dir / "link", &link));
  EXPECT_EQ(file, entry);
  EXPECT_NE(link, entry);
  Handle h = kNoHandle;
  ASSERT_EQ(0, RealFiles().Open(dir / "link", Access::ReadOnly, &h));
  ASSERT_EQ(0, RealFiles().IdentifyHandle(h, &open));
  EXPECT_EQ(open, entry);
  RealFiles().Close(h);
  EXPECT_EQ(ENOENT, RealFiles().IdentifyEntry(dir / "none", &entry));
}

}  // namespace
}  // namespace kelvor::platform
