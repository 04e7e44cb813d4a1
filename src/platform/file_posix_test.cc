#include <sys/stat.h>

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
  EXPECT_EQ(EACCES, RealFiles().Open(name, Access::ReadWrite, &h));
  EXPECT_EQ(kNoHandle, h);
  EXPECT_EQ(EACCES, RealFiles().Create(name, &h));
  EXPECT_EQ("keep", ReadFile(name));
  ASSERT_EQ(0, RealFiles().Open(name, Access::ReadOnly, &h));
  EXPECT_EQ(0, RealFiles().Close(h));
}

TEST(PosixFiles, CreateEmptiesAnExistingFile) {
  TempDir dir;
  std::string name = dir / "f";
  WriteFile(name, "old bytes");
  Handle h = kNoHandle;
  ASSERT_EQ(0, RealFiles().Create(name, &h));
  std::size_t put = 0;
  EXPECT_EQ(0, RealFiles().Write(h, "new", 3, &put));
  EXPECT_EQ(3u, put);
  EXPECT_EQ(0, RealFiles().Close(h));
  EXPECT_EQ("new", ReadFile(name));
}

TEST(PosixFiles, MissingFileAndDirectoryAreRefused) {
  TempDir dir;
  Handle h = kNoHandle;
  EXPECT_EQ(ENOENT, RealFiles().Open(dir / "none", Access::ReadWrite, &h));
  EXPECT_EQ(ENOENT, RealFiles().Create(dir / "no/such/dir", &h));
  EXPECT_EQ(EISDIR, RealFiles().Open(dir.path(), Access::ReadOnly, &h));
  EXPECT_EQ(EISDIR, RealFiles().Open(dir.path(), Access::ReadWrite, &h));
}

TEST(PosixFiles, RenameNeverReplaces) {
  TempDir dir;
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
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
  ASSERT_EQ(0, RealFiles().Link(dir / "a", dir / "b"));
  FileId a, b;
  ASSERT_EQ(0, RealFiles().Identify(dir / "a", &a));
  ASSERT_EQ(0, RealFiles().Identify(dir / "b", &b));
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace kelvor::platform
