#include "textutil/named_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support/faulty_files.h"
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
  void SetUp() override { TakeIoError(); }
  TempDir dir_;
};

TEST_F(NamedFileTest, OpensOnlyExistingWritableFiles) {
  WriteFile(dir_ / "lib.var", "data");
  WriteFile(dir_ / "ro.var", "data");
  ASSERT_EQ(::chmod((dir_ / "ro.var").c_str(), 0444), 0);
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {{"lib.var", 0},
                        {"missing.var", ENOENT},
                        {"nodir/lib.var", ENOENT},
                        {"ro.var", EACCES},
                        {"", ENOENT},
                        {".", EISDIR}};
  for (const Case& c : cases) {
    NamedFile file;
    NamedFileOpen(file, c.name.empty() ? c.name : dir_ / c.name);
    EXPECT_EQ(TakeIoError(), c.error) << c.name;
    EXPECT_EQ(file.IsOpen(), c.error == 0) << c.name;
    if (file.IsOpen()) NamedFileClose(file);
    EXPECT_EQ(TakeIoError(), 0) << c.name;
  }
}

TEST_F(NamedFileTest, ClosingWhatIsNotOpenIs103) {
  NamedFile file;
  NamedFileClose(file);
  EXPECT_EQ(TakeIoError(), kErrorNotOpen);
}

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
  NamedFileRename(dir_ / "lib.var", (dir_ / "lib.bak").c_str());
  NamedFileRename(dir_ / "temp", (dir_ / "lib.var").c_str());
  NamedFile file;
  NamedFileOpen(file, dir_ / "lib.var");
  EXPECT_TRUE(file.IsOpen());
  NamedFileClose(file);
  EXPECT_EQ(TakeIoError(), ENOENT);
  EXPECT_EQ(ReadFile(dir_ / "lib.bak"), "L");
  EXPECT_EQ(ReadFile(dir_ / "lib.var"), "T");
}

TEST_F(NamedFileTest, RefusedCloseIsReported) {
  WriteFile(dir_ / "lib.var", "L");
  testsupport::FaultyFiles files;
  NamedFile file;
  NamedFileOpen(file, dir_ / "lib.var");
  files.Fail(testsupport::FileOp::Close, 1, EIO);
  NamedFileClose(file);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(TakeIoError(), EIO);
}

}  // namespace
}  // namespace kelvor::textutil
