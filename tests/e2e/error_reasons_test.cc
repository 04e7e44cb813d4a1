// Why a run failed: every error exit writes one line on the standard
// error, "kelvor: NAME: reason", naming the file whose request failed and
// why (the system's reason, or what is wrong with a library), while the
// standard output keeps its one line.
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

// The expected line for a request the system refused. The text comes from strerror and not from a
// literal, so it follows the C library the tests run with.
std::string Reason(const std::string& name, int error) {
  return Join({"kelvor: ", name, ": ", std::strerror(error), "\n"});
}

// The same line for faults that have no system error number, such as a damaged library. The reason
// is given in words and must match the program's wording to the letter.
std::string Said(const std::string& name, const std::string& what) {
  return Join({"kelvor: ", name, ": ", what, "\n"});
}

// The library's bytes with the 4 bytes at `at` replaced by `value`.
std::string Patched(std::string bytes, std::size_t at, std::int64_t value) {
  // Four bytes go out and four come in, so later positions stay valid. The parameter is a copy, so
  // the caller's library is unchanged; a position past the end makes replace throw.
  return bytes.replace(at, 4, Le(value, 4));
}

// The library of kOne and kSeven with the size in the index entry of the
// variant `v` set to `size`.
std::string WithEntrySize(const Variant& v, std::int64_t size) {
  const std::string bytes = LibraryOf({kOne, kSeven}).Bytes();
  const std::int64_t one = static_cast<std::int64_t>(RecordBytes(kOne).size());
  // The first record starts at byte 12, and kOne comes first. The entry of kSeven therefore gives
  // 12 plus the length of kOne's record. Other variants have no entry here to find.
  const std::int64_t position = v.number == 1 ? 12 : 12 + one;
  const std::string entry = Le(position, 4) +
                            Le(static_cast<std::int64_t>(RecordBytes(v).size()), 4) +
                            Counted(Key(v.number));
  // The entry is searched for whole (position, size, counted key) and from the end, where the
  // index lies, so that equal bytes in a record are not taken for it. Adding 4 steps over the
  // position to the size.
  return Patched(bytes, bytes.rfind(entry) + 4, size);
}

// One row of the table below. With an empty `failing` the fault lies in the files that `prepare`
// leaves; otherwise `failing` names a call and the file on which it fails, and `mode` picks the
// error it gives.
struct ReasonCase {
  const char* what;
  std::vector<std::string> arguments;
  std::function<void(const Workdir&)> prepare;
  FailingCall failing;  // none: the run fails as `prepare` left things
  std::string mode;     // enospc or eio
  std::vector<std::string> lines;
  // The whole standard error, line feeds included. The row with a directory in the journal's place
  // expects two lines here.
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
  // Makes a preparation that writes `bytes` as the library. The inner lambda copies `bytes`,
  // because the parameter is gone by the time the row runs; `lib` is held by reference, as it
  // outlives the table.
  auto holding = [&](std::string bytes) {
    return [&, bytes](const Workdir& w) { w.Write(lib, bytes); };
  };
  // The header keeps the index position at byte 8, low byte first: 0x2C 0x01 would give 44 + 256 =
  // 300. The casts keep a byte of 0x80 or more from turning negative. The row that cuts the
  // library at index_at + 8 leaves eight bytes of index.
  const std::size_t index_at =
      static_cast<unsigned char>(library[8]) | static_cast<unsigned char>(library[9]) << 8;
  // The index and header are sound here, but the record starts with a type the program does not
  // know. The fault shows up only when the record is read, so the listing has already printed its
  // start by then.
  const std::string unknown_type =
      LibraryImage().Put(Key(4), Le(0x1234, 2) + "xyz").Close().Bytes();
  const std::int64_t one = static_cast<std::int64_t>(RecordBytes(kOne).size());
  const std::string damaged = "damaged library: ";
  // Requests that the system refuses come first, then files with wrong contents. The row with a
  // block before the header gives its string the length 8, because the NUL bytes inside would
  // otherwise end it early.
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
         // The library must be sound, so that the run gets as far as the source text. Reading a
         // directory fails with EISDIR, which tells this row from the missing file with ENOENT.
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
      {"a directory in the journal's place",
       {"d", lib, "7"},
       [&](const Workdir& w) {
         // The directory takes the journal's name before the run starts, hence EEXIST. The
         // explanation comes first on the standard error and the system's reason after it.
         with_library(w);
         ::mkdir(w.Path("LIB.VAR-journal").c_str(), 0755);
       },
       {},
       "",
       Rows(opened, {say::FileError(lib)}),
       "kelvor: LIB.VAR-journal is not a journal of this program; the library cannot be changed "
       "while it is there\n" +
           Reason("LIB.VAR-journal", EEXIST)},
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
       {"rename", "LIB.BAK"},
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
         // The file is written before it loses its write permission. A rename over a read-only
         // file needs rights on the directory alone, so this row checks that the old file's own
         // mode is respected.
         w.Write("Var7.txt", "old");
         ::chmod(w.Path("Var7.txt").c_str(), 0444);
       },
       {},
       "",
       Rows(opened, {say::FileError("Var7.txt")}),
       Reason("Var7.txt", EACCES)},
      {"a text file given as the library",
       {"l", "notes.txt"},
       [](const Workdir& w) { w.Write("notes.txt", "Just a text file.\r\n"); },
       {},
       "",
       {say::Opening("notes.txt"), say::FileError("notes.txt")},
       Said("notes.txt", "not a library: it has no library header")},
      {"a block before the header whose length leads nowhere",
       {"d", lib, "7"},
       holding(std::string("MZ\0\0\0\x80\0\0", 8) + library),
       {},
       "",
       Rows(opened, {say::FileError(lib)}),
       Said(lib, damaged + "a block before its header has a length that leads nowhere")},
      {"a header that places the index beyond the file",
       {"l", lib},
       holding(Patched(library, 8, 100000)),
       {},
       "",
       Rows(opened, {say::FileError(lib)}),
       Said(lib, damaged + "its header places the index outside the file")},
      {"an index cut short",
       {"p", lib},
       holding(library.substr(0, index_at + 8)),
       {},
       "",
       {say::PackHeading(lib), say::Opening(lib), say::FileError(lib)},
       Said(lib, damaged + "its index runs past the end of the file")},
      {"an index entry beyond the records",
       {"a", lib, "src.txt"},
       [&](const Workdir& w) {
         // Needed for src.txt; the library it writes is replaced at once by the one with the
         // faulty entry. kSeven is the second record, hence "entry 2" in the reason.
         with_library(w);
         w.Write(lib, WithEntrySize(kSeven, 100000));
       },
       {},
       "",
       {say::AddHeading(lib), say::Opening(lib), say::FileError(lib)},
       Said(lib, damaged + "entry 2 of its index (variant 7) points outside its records")},
      {"a record of no known type, listed",
       {"l", lib},
       holding(unknown_type),
       {},
       "",
       Rows(say::ListStart(lib, 1), {say::FileError(lib)}),
       Said(lib, damaged + "the record of entry 1 of its index (variant 4) cannot be read")},
      {"a record of no known type, exported",
       {"e", lib, "4"},
       holding(unknown_type),
       {},
       "",
       Rows(opened, {say::NotInLibrary("4")}),
       Said(lib, damaged + "the record of entry 1 of its index (variant 4) cannot be read")},
      {"a record longer than its entry says, packed",
       {"p", lib},
       holding(WithEntrySize(kOne, one - 1)),
       {},
       "",
       {say::PackHeading(lib), say::Opening(lib), say::FileError(lib)},
       Said(lib, damaged + "the record of entry 1 of its index (variant 1) cannot be read")},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each row, so no journal, backup or read-only file reaches the next one.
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
    // Compared whole, so an extra line on the standard error fails the row as well.
    EXPECT_EQ(c.reason, run.errors);
  }
}

// A library holds at most 16380 variants: the next one is the fatal stop,
// which the standard error explains.
TEST(ErrorReasonsTest, AFullLibrarySaysItHoldsAllItCan) {
  std::vector<Variant> variants;
  // Numbers 1 to 16380 with empty texts: the library is full by count while its records stay
  // small.
  for (int i = 1; i <= 16380; ++i)
    variants.push_back({static_cast<std::uint16_t>(i), false, "", {}});
  const std::string full = LibraryOf(variants).Bytes();
  Workdir work;
  work.Write("LIB.VAR", full);
  // The number 20000 is not among 1 to 16380, so the variant would need an entry of its own and
  // could not simply replace one.
  const Variant extra{20000, false, "one too many", {}};
  work.Write("more.txt", SourceText({extra}));
  RunResult run = work.Run({"a", "LIB.VAR", "more.txt"});
  EXPECT_EQ(214, run.exit_code);
  const std::string start =
      Output({say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"), Progress(extra)});
  // An assertion, because the next check cuts the output at start.size(), and substr throws if the
  // output is shorter. Only the beginning of the fatal line is compared, as an address follows it.
  ASSERT_TRUE(run.output.starts_with(start)) << ShowHex(run.output);
  EXPECT_TRUE(run.output.substr(start.size()).starts_with("Runtime error 214 at "));
  EXPECT_EQ(
      Said("LIB.VAR", "the library already holds 16380 variants, the most a library can hold"),
      run.errors);
  // The refused variant must leave the library as it was, byte for byte.
  EXPECT_EQ(full, work.Read("LIB.VAR"));
}

// Pack moves a library from elsewhere into the current directory as its
// backup, which no rename does across file systems.
TEST(ErrorReasonsTest, PackAcrossFileSystemsSaysWhereToPack) {
  Workdir here;
  // The word struct is needed: the function statfs has the same name and hides the type.
  struct statfs this_one {
  }, shared{};
  // Equal types skip the test too, even if they are two separate mounts, since the type alone
  // cannot show that a rename would cross file systems.
  if (::statfs(here.path().c_str(), &this_one) != 0 || ::statfs("/dev/shm", &shared) != 0 ||
      this_one.f_type == shared.f_type) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own beside " << here.path();
  }
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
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
  // The file goes first, as rmdir removes only an empty directory.
  std::remove(elsewhere.c_str());
  ::rmdir(pattern);
}

}  // namespace
}  // namespace kelvor::e2e
