// Why a run failed: every error exit with a cause in the system writes one
// line on the standard error, "kelvor: NAME: reason", naming the file
// whose request failed, while the standard output keeps its one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {
namespace {

std::string Reason(const std::string& name, int error) {
  return Join({"kelvor: ", name, ": ", std::strerror(error), "\n"});
}

struct ReasonCase {
  const char* what;
  std::vector<std::string> arguments;
  std::function<void(const Workdir&)> prepare;
  FailingCall failing;  // none: the run fails as `prepare` left things
  std::string mode;     // enospc or eio
  std::vector<std::string> lines;
  std::string reason;
};

TEST(ErrorReasonsTest, EachFileThatFailsIsNamedWithItsReason) {
  const std::string library = LibraryOf({kSeven}).Bytes();
  auto with_library = [&](const Workdir& w) {
    w.Write("LIB.VAR", library);
    w.Write("src.txt", SourceText({kOne}));
  };
  const std::string lib = "LIB.VAR";
  const std::vector<std::string> opened = {say::Opening(lib)};
  const std::vector<ReasonCase> cases = {
      {"a source text that is missing",
       {"a", lib, "Missing.txt"},
       with_library,
       {},
       "",
       {say::AddHeading(lib), say::Opening(lib),
        say::LineError(0, Join({"Ошибка открытия файла Missing.txt!"_cp866}))},
       Reason("Missing.txt", ENOENT)},
      {"a source text that is a directory",
       {"a", lib, "dir"},
       [&](const Workdir& w) {
         with_library(w);
         ::mkdir(w.Path("dir").c_str(), 0755);
       },
       {},
       "",
       {say::AddHeading(lib), say::Opening(lib),
        say::LineError(0, Join({"Ошибка открытия файла dir!"_cp866}))},
       Reason("dir", EISDIR)},
      {"a library that is a directory",
       {"l", "dir"},
       [](const Workdir& w) { ::mkdir(w.Path("dir").c_str(), 0755); },
       {},
       "",
       {say::Opening("dir"), say::FileError("dir")},
       Reason("dir", EISDIR)},
      {"the library's write",
       {"d", lib, "7"},
       with_library,
       {"write", lib},
       "eio",
       Rows(opened, {say::FileError(lib)}),
       Reason(lib, EIO)},
      {"the library on a full disk",
       {"a", lib, "src.txt"},
       with_library,
       {"write", lib},
       "enospc",
       {say::AddHeading(lib), say::Opening(lib), Progress(kOne), say::FileError(lib)},
       Reason(lib, ENOSPC)},
      {"the journal's write",
       {"d", lib, "7"},
       with_library,
       {"write", "LIB.VAR-journal"},
       "enospc",
       Rows(opened, {say::FileError(lib)}),
       Reason("LIB.VAR-journal", ENOSPC)},
      {"the journal's removal",
       {"d", lib, "7"},
       with_library,
       {"unlink", "LIB.VAR-journal"},
       "eio",
       Rows(opened, {say::FileError(lib)}),
       Reason("LIB.VAR-journal", EIO)},
      {"a journal that cannot be read",
       {"l", lib},
       [&](const Workdir& w) {
         with_library(w);
         ::mkdir(w.Path("LIB.VAR-journal").c_str(), 0755);
       },
       {},
       "",
       Rows(opened, {say::FileError(lib)}),
       Reason("LIB.VAR-journal", EISDIR)},
      {"the temporary file of pack",
       {"p", lib},
       with_library,
       {"write", "libtemp.kvx"},
       "enospc",
       {say::PackHeading(lib), say::Opening(lib), say::FileError(lib)},
       Reason("libtemp.kvx", ENOSPC)},
      {"the backup of pack",
       {"p", lib},
       with_library,
       {"link", "LIB.BAK"},
       "eio",
       {say::PackHeading(lib), say::Opening(lib), say::FileError(lib)},
       Reason("LIB.BAK", EIO)},
      {"the temporary file of the export",
       {"e", lib, "7"},
       with_library,
       {"write", "exptemp.kvx"},
       "enospc",
       Rows(opened, {say::FileError("Var7.txt")}),
       Reason("exptemp.kvx", ENOSPC)},
      {"the export taking its name",
       {"e", lib, "7"},
       with_library,
       {"rename", "Var7.txt"},
       "eio",
       Rows(opened, {say::FileError("Var7.txt")}),
       Reason("Var7.txt", EIO)},
      {"an export file that may not be written",
       {"e", lib, "7"},
       [&](const Workdir& w) {
         with_library(w);
         w.Write("Var7.txt", "old");
         ::chmod(w.Path("Var7.txt").c_str(), 0444);
       },
       {},
       "",
       Rows(opened, {say::FileError("Var7.txt")}),
       Reason("Var7.txt", EACCES)},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir work;
    auto prepare = [&] { c.prepare(work); };
    RunResult run;
    if (c.failing.call.empty()) {
      prepare();
      run = work.Run(c.arguments);
    } else {
      run = RunFailing(work, prepare, c.arguments, c.failing, c.mode);
    }
    EXPECT_TRUE(Ran(run, 1, c.lines));
    EXPECT_EQ(c.reason, run.errors);
  }
}

// Pack moves a library from elsewhere into the current directory as its
// backup, which no rename does across file systems.
TEST(ErrorReasonsTest, PackAcrossFileSystemsSaysWhereToPack) {
  Workdir here;
  struct statfs this_one {
  }, shared{};
  if (::statfs(here.path().c_str(), &this_one) != 0 || ::statfs("/dev/shm", &shared) != 0 ||
      this_one.f_type == shared.f_type) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own beside " << here.path();
  }
  char pattern[] = "/dev/shm/kelvor-pack-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string elsewhere = std::string(pattern) + "/LIB.VAR";
  const std::string bytes = LibraryOf({kSeven}).Bytes();
  WriteFile(elsewhere, bytes);
  RunResult run = here.Run({"p", elsewhere});
  EXPECT_TRUE(Ran(
      run, 1, {say::PackHeading(elsewhere), say::Opening(elsewhere), say::FileError(elsewhere)}));
  EXPECT_EQ(Join({"kelvor: ", elsewhere, ": ", std::strerror(EXDEV),
                  "; pack the library from a directory on its own file system\n"}),
            run.errors);
  EXPECT_EQ(ReadFile(elsewhere), bytes);
  std::remove(elsewhere.c_str());
  ::rmdir(pattern);
}

}  // namespace
}  // namespace kelvor::e2e
