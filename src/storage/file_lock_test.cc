// The lock between real processes: a child process holds or takes the lock
// while this one does, and the two step forward on each other's events
// (bytes on pipes), never on time.
#include "storage/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using platform::LockKind;
using testsupport::TempDir;
using testsupport::WriteFile;

// A pipe that one process writes a byte to and the other waits on.
class Signal {
 public:
  Signal() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Give() { EXPECT_EQ(::write(fds_[1], "!", 1), 1); }
  bool Take() {
    char byte = 0;
    return ::read(fds_[0], &byte, 1) == 1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Whether another process could lock the file now: a child tries at once.
bool OthersMayLock(const std::string& name, int operation) {
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(name.c_str(), O_RDONLY);
    ::_exit(::flock(fd, operation | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int Wait(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLock, SharedLocksGoTogetherAndKeepTheExclusiveOut) {
  TempDir dir;
  const std::string name = dir / "lib.var";
  WriteFile(name, "library");
  struct Case {
    LockKind kind;
    bool shared_beside;
    bool exclusive_beside;
  };
  for (Case c : {Case{LockKind::Shared, true, false}, Case{LockKind::Exclusive, false, false}}) {
    FileLock lock;
    ASSERT_EQ(lock.Acquire(name, c.kind, false, nullptr), 0);
    EXPECT_EQ(OthersMayLock(name, LOCK_SH), c.shared_beside);
    EXPECT_EQ(OthersMayLock(name, LOCK_EX), c.exclusive_beside);
    lock.Release();
    EXPECT_TRUE(OthersMayLock(name, LOCK_EX));
  }
}

// Descriptors of the file opened and closed beside the lock, as the
// program's other parts do, leave it in place.
TEST(FileLock, OutlivesOtherDescriptorsOfTheFile) {
  TempDir dir;
  const std::string name = dir / "lib.var";
  WriteFile(name, "library");
  FileLock lock;
  ASSERT_EQ(lock.Acquire(name, LockKind::Exclusive, false, nullptr), 0);
  for (int i = 0; i < 3; ++i) ::close(::open(name.c_str(), O_RDWR));
  EXPECT_FALSE(OthersMayLock(name, LOCK_SH));
}

TEST(FileLock, AMissingFileIsNoneOrMadeEmpty) {
  TempDir dir;
  const std::string name = dir / "new.var";
  FileLock lock;
  EXPECT_EQ(lock.Acquire(name, LockKind::Shared, false, nullptr), ENOENT);
  EXPECT_FALSE(lock.Held());
  ASSERT_EQ(lock.Acquire(name, LockKind::Exclusive, true, nullptr), 0);
  EXPECT_EQ(testsupport::ReadFile(name), "");
  EXPECT_FALSE(OthersMayLock(name, LOCK_SH));
}

// Another process holds the lock and, while this one waits, puts a new
// file in place of the name: the lock granted at last is on the new file.
TEST(FileLock, AWaitThatEndsOnAReplacedFileLocksTheNewOne) {
  TempDir dir;
  const std::string name = dir / "lib.var";
  WriteFile(name, "old");
  WriteFile(dir / "packed", "new");
  Signal locked, waiting;
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(name.c_str(), O_RDONLY);
    ::flock(fd, LOCK_EX);
    locked.Give();
    waiting.Take();
    ::_exit(std::rename((dir / "packed").c_str(), name.c_str()) == 0 ? 0 : 1);
  }
  ASSERT_TRUE(locked.Take());
  int waits = 0;
  FileLock lock;
  ASSERT_EQ(lock.Acquire(name, LockKind::Shared, false,
                         [&] {
                           ++waits;
                           waiting.Give();
                         }),
            0);
  EXPECT_EQ(Wait(child), 0);
  EXPECT_EQ(waits, 1);
  char held[4] = {};
  EXPECT_EQ(::pread(lock.SystemHandle(), held, 3, 0), 3);
  EXPECT_STREQ(held, "new");
}

TEST(FileLock, TheDirectoryOfANameIsLockedForOneAtATime) {
  TempDir dir;
  const std::string temp = dir / "libtemp.kvx";
  FileLock lock;
  ASSERT_EQ(lock.AcquireDirectoryOf(temp, nullptr), 0);
  EXPECT_FALSE(OthersMayLock(dir.path(), LOCK_EX));
  lock.Release();
  EXPECT_TRUE(OthersMayLock(dir.path(), LOCK_EX));
}

}  // namespace
}  // namespace kelvor::storage
