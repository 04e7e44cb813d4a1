/*
 * Runs the erase and rename calls on real files in a temporary directory, then checks both the
 * pending code and what is left on disk. TakeIoError returns the code and clears it, so each check
 * covers only the calls since the one before.
 */
#include "textutil/named_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"
#include "textutil/io_error.h"

namespace kelvor::textutil {
namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class NamedFileTest : public ::testing::Test {
 protected:
  // Drops a code left by an earlier test, which the first check here would otherwise take for its
  // own.
  void SetUp() override { TakeIoError(); }
  TempDir dir_;
};

TEST_F(NamedFileTest, EraseAndRename) {
  WriteFile(dir_ / "a", "A");
  WriteFile(dir_ / "b", "B");
  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
  NamedFileErase(dir_ / "missing");
  EXPECT_EQ(TakeIoError(), ENOENT);
  NamedFileRename(dir_ / "a", (dir_ / "b").c_str());  // never replaces
  EXPECT_EQ(TakeIoError(), EEXIST);
  EXPECT_EQ(ReadFile(dir_ / "b"), "B");
  EXPECT_EQ(ReadFile(dir_ / "a"), "A");
  NamedFileRename(dir_ / "a", (dir_ / "sub/a2").c_str());  // moves into another directory
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadFile(dir_ / "sub/a2"), "A");
  EXPECT_FALSE(FileExists(dir_ / "a"));
  // The move above took "a" away, so its old name is no longer found.
  NamedFileRename(dir_ / "a", (dir_ / "c").c_str());
  EXPECT_EQ(TakeIoError(), ENOENT);
  NamedFileErase(dir_ / "b");
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_FALSE(FileExists(dir_ / "b"));
}

TEST_F(NamedFileTest, PerformedWhilePendingAndTheCodeStays) {
  WriteFile(dir_ / "lib.var", "L");
  WriteFile(dir_ / "temp", "T");
  NamedFileErase(dir_ / "lib.bak");  // no backup yet: 2, not queried
  // Both renames succeed with the erase's ENOENT still pending; a success does not clear it, so
  // the check below finds it.
  NamedFileRename(dir_ / "lib.var", (dir_ / "lib.bak").c_str());
  NamedFileRename(dir_ / "temp", (dir_ / "lib.var").c_str());
  EXPECT_EQ(TakeIoError(), ENOENT);
  EXPECT_EQ(ReadFile(dir_ / "lib.bak"), "L");
  EXPECT_EQ(ReadFile(dir_ / "lib.var"), "T");
}

}  // namespace
}  // namespace kelvor::textutil
