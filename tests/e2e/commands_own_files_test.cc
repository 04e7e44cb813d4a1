// The files the commands make for themselves (the pack's temporary file and
// backup, the export and the file it is written in first) in directories
// set up to mislead them: symlinks and second names where those files go,
// files that are not the program's, a full disk. Every run must leave each
// file and link as it should be, and say so with its exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {
namespace {

// What a name in the directory must be after the run.
struct Entry {
  enum Kind { Absent, File, Link };
  std::string name;
  Kind kind;
  std::string content;  // a file's bytes, or where a link leads
};

// FileOf, LinkTo and Absent build the expectations in a case's `after` list, and Is checks them
// once the run has ended.
Entry FileOf(const std::string& name, const std::string& bytes) {
  return {name, Entry::File, bytes};
}
Entry LinkTo(const std::string& name, const std::string& target) {
  return {name, Entry::Link, target};
}
Entry Absent(const std::string& name) {
  return {name, Entry::Absent, ""};
}

::testing::AssertionResult Is(const Workdir& work, const Entry& entry) {
  // lstat looks at the name itself and not at where a link leads. A symlink that leads nowhere
  // therefore still counts as there, and a link to a regular file is not taken for a file.
  struct stat status {};
  const std::string path = work.Path(entry.name);
  bool there = ::lstat(path.c_str(), &status) == 0;
  if (entry.kind == Entry::Absent) {
    return there ? ::testing::AssertionFailure() << entry.name << " is there"
                 : ::testing::AssertionSuccess();
  }
  if (!there) return ::testing::AssertionFailure() << entry.name << " is missing";
  if (entry.kind == Entry::Link) {
    if (!S_ISLNK(status.st_mode)) return ::testing::AssertionFailure() << entry.name << " no link";
    std::string target = std::filesystem::read_symlink(path).string();
    // The text stored in the link is compared, not a resolved path, so the expected target must be
    // spelled as Symlink was given it, such as "elsewhere/file".
    if (target == entry.content) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << entry.name << " leads to " << target;
  }
  // Links are turned away here, so the bytes read next belong to the name itself. An export
  // written through a symlink fails at this point even if its bytes are right.
  if (!S_ISREG(status.st_mode)) return ::testing::AssertionFailure() << entry.name << " no file";
  return SameBytes(work.Read(entry.name), entry.content) << " in " << entry.name;
}

// One directory set up against the command.
struct Hostile {
  std::string what;
  std::function<void(const Workdir&)> prepare;  // after the library is placed
  // The second word must be the library's name, because RunCase places the starting library under
  // arguments[1].
  std::vector<std::string> arguments;
  int exit_code;
  std::vector<std::string> lines;
  std::vector<Entry> after;
  // When set, the first call whose trace line it picks fails with `mode`.
  std::function<bool(const std::string&)> failing = nullptr;
  // Read only when `failing` is set; RunCase then hands both to RunFailing.
  std::string mode = "";
};

// Runs tables of Hostile cases. Check gives each case a fresh directory, RunCase sets it up
// through Prepare and runs the command, and the names in `after` are then compared with what is on
// disk. SetUp builds the library image that the cases start from and that their expected bytes
// come from.
class OwnFilesTest : public ::testing::Test {
 protected:
  // The second round puts kSeven again and deletes key 2, so the library has been changed since
  // its first Close. The tests use Bytes() for the library as it was and Packed().Bytes() for the
  // result of a pack.
  void SetUp() override {
    start_.Put(kSeven).Put(kOne).Put(kTwo).Close();
    start_.Put(kSeven).Delete(Key(2)).Close();
  }

  // The directory emptied, then the library under `library`, a file that
  // is not the program's in the subdirectory "elsewhere", and the case's
  // own set-up.
  void Prepare(const Workdir& work, const Hostile& c, const std::string& library) const {
    // Emptying first lets the set-up run again in the same directory: a link left from an earlier
    // call would make symlink() or link() fail with "file exists". remove_all deletes a symlink
    // itself, not the file it leads to.
    for (const auto& item : std::filesystem::directory_iterator(work.path())) {
      std::filesystem::remove_all(item.path());
    }
    std::filesystem::create_directory(work.Path("elsewhere"));
    work.Write("elsewhere/file", kForeign);
    work.Write(library, start_.Bytes());
    // Comes last because a case may hard-link to the library or to elsewhere/file, and link()
    // needs a file that is already there.
    c.prepare(work);
  }

  RunResult RunCase(const Workdir& work, const Hostile& c) const {
    const std::string& library = c.arguments[1];
    // RunFailing gets the set-up as a function, so that it can make the starting state itself;
    // without a failure to inject, it is called once, just before the run.
    auto prepare = [&] { Prepare(work, c, library); };
    if (c.failing) return RunFailing(work, prepare, c.arguments, c.failing, c.mode);
    prepare();
    return work.Run(c.arguments);
  }

  // The checks are EXPECTs, so a case that goes wrong does not keep the later ones from running,
  // and SCOPED_TRACE names the case in the message.
  void Check(const std::vector<Hostile>& cases) const {
    for (const Hostile& c : cases) {
      SCOPED_TRACE(c.what);
      Workdir work;
      EXPECT_TRUE(Ran(RunCase(work, c), c.exit_code, c.lines));
      for (const Entry& entry : c.after) EXPECT_TRUE(Is(work, entry));
    }
  }

  // A relative target is resolved from the directory that holds the link, so "elsewhere/file"
  // leads into the work directory. The target need not exist. A failed ASSERT leaves only this
  // helper, not the test that called it.
  static void Symlink(const Workdir& work, const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), work.Path(name).c_str()), 0) << name;
  }
  // Both names then stand for the same file, so writing in place through one would change the
  // bytes seen through the other. That is how the cases notice a write to a file that is not the
  // program's.
  static void HardLink(const Workdir& work, const std::string& from, const std::string& to) {
    ASSERT_EQ(::link(work.Path(from).c_str(), work.Path(to).c_str()), 0) << to;
  }

  const std::string kForeign = "not the program's";
  LibraryImage start_;
};

// The two names are treated differently. A link or a read-only file at libtemp.kvx stops the pack
// with the temporary-file error, and the library stays as it was with no backup made. A link at
// LIB.BAK is replaced by a regular file with the old bytes, and the pack succeeds.
TEST_F(OwnFilesTest, PackKeepsToFilesOfItsOwn) {
  const std::string old = start_.Bytes();
  const std::string packed = start_.Packed().Bytes();
  const std::vector<std::string> refused = {say::PackHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                                            say::kTempError};
  const std::vector<std::string> done = {say::PackHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                                         say::kDone};
  // The last case packs a library named "LIB": its old bytes end in LIB.BAK, the packed ones in
  // LIB.VAR, and "LIB" is gone. LIB.BAK began as a symlink to "LIB", so if the link survived it
  // would lead to nothing.
  const std::vector<Hostile> cases = {
      {"a symlink at the temporary name leads to a file elsewhere",
       [](const Workdir& w) { Symlink(w, "elsewhere/file", "libtemp.kvx"); },
       {"p", "LIB.VAR"},
       1,
       refused,
       {LinkTo("libtemp.kvx", "elsewhere/file"), FileOf("elsewhere/file", kForeign),
        FileOf("LIB.VAR", old), Absent("LIB.BAK")}},
      {"a symlink at the temporary name leads nowhere",
       [](const Workdir& w) { Symlink(w, "elsewhere/none", "libtemp.kvx"); },
       {"p", "LIB.VAR"},
       1,
       refused,
       {LinkTo("libtemp.kvx", "elsewhere/none"), Absent("elsewhere/none"), FileOf("LIB.VAR", old),
        Absent("LIB.BAK")}},
      {"a read-only temporary file",
       [](const Workdir& w) {
         w.Write("libtemp.kvx", "stale");
         // Mode 0444 does not stop root from opening the file for writing, yet the refusal is
         // expected whoever runs the test.
         ASSERT_EQ(::chmod(w.Path("libtemp.kvx").c_str(), 0444), 0);
       },
       {"p", "LIB.VAR"},
       1,
       refused,
       {FileOf("libtemp.kvx", "stale"), FileOf("LIB.VAR", old), Absent("LIB.BAK")}},
      {"the temporary name is a second name of a file elsewhere",
       [](const Workdir& w) { HardLink(w, "elsewhere/file", "libtemp.kvx"); },
       {"p", "LIB.VAR"},
       1,
       refused,
       {FileOf("libtemp.kvx", kForeign), FileOf("elsewhere/file", kForeign), FileOf("LIB.VAR", old),
        Absent("LIB.BAK")}},
      {"the backup name is a symlink to the library",
       [](const Workdir& w) { Symlink(w, "LIB.VAR", "LIB.BAK"); },
       {"p", "LIB.VAR"},
       0,
       done,
       {FileOf("LIB.BAK", old), FileOf("LIB.VAR", packed), Absent("libtemp.kvx")}},
      {"the backup name is a symlink to a file elsewhere",
       [](const Workdir& w) { Symlink(w, "elsewhere/file", "LIB.BAK"); },
       {"p", "LIB.VAR"},
       0,
       done,
       {FileOf("LIB.BAK", old), FileOf("elsewhere/file", kForeign), FileOf("LIB.VAR", packed)}},
      {"the backup name is another name of the library",
       [](const Workdir& w) { HardLink(w, "LIB.VAR", "LIB.BAK"); },
       {"p", "LIB.VAR"},
       0,
       done,
       {FileOf("LIB.BAK", old), FileOf("LIB.VAR", packed), Absent("libtemp.kvx")}},
      {"the backup name is a symlink to a library that moves",
       [](const Workdir& w) { Symlink(w, "LIB", "LIB.BAK"); },
       {"p", "LIB"},
       0,
       {say::PackHeading("LIB"), say::Opening("LIB"), say::kDone},
       {FileOf("LIB.BAK", old), Absent("LIB"), FileOf("LIB.VAR", packed)}},
  };
  Check(cases);
}

// Variant 1 goes to Var1.txt. If that name is the library, directly or through a link, the export
// is refused with exit code 1. If it is a symlink to something else, the link gives way to a
// regular file and its target is untouched. Unlike the pack, the export still succeeds when its
// temporary name is taken: what is at exptemp.kvx stays, and no exptemp1.kvx may be left behind.
TEST_F(OwnFilesTest, ExportNeverWritesThroughANameOrOverTheLibrary) {
  const std::string old = start_.Bytes();
  const std::string text = VariantText(kOne);
  // A successful export writes nothing after the opening line, so the proof that it worked is in
  // the bytes of Var1.txt.
  const std::vector<std::string> written = {say::Opening("LIB.VAR")};
  const std::vector<std::string> refused = {say::Opening("LIB.VAR"), say::FileError("Var1.txt")};
  const std::vector<Hostile> cases = {
      {"the library is named as the export",
       [](const Workdir&) {},
       {"e", "Var1.txt", "1"},
       1,
       {say::Opening("Var1.txt"), say::FileError("Var1.txt")},
       {FileOf("Var1.txt", old), Absent("exptemp.kvx")}},
      {"the export name is a symlink to the library",
       [](const Workdir& w) { Symlink(w, "LIB.VAR", "Var1.txt"); },
       {"e", "LIB.VAR", "1"},
       1,
       refused,
       {LinkTo("Var1.txt", "LIB.VAR"), FileOf("LIB.VAR", old), Absent("exptemp.kvx")}},
      {"the export name is another name of the library",
       [](const Workdir& w) { HardLink(w, "LIB.VAR", "Var1.txt"); },
       {"e", "LIB.VAR", "1"},
       1,
       refused,
       {FileOf("Var1.txt", old), FileOf("LIB.VAR", old), Absent("exptemp.kvx")}},
      {"the export name is a symlink to a file elsewhere",
       [](const Workdir& w) { Symlink(w, "elsewhere/file", "Var1.txt"); },
       {"e", "LIB.VAR", "1"},
       0,
       written,
       {FileOf("Var1.txt", text), FileOf("elsewhere/file", kForeign), Absent("exptemp.kvx")}},
      {"the export name is a symlink that leads nowhere",
       [](const Workdir& w) { Symlink(w, "elsewhere/none", "Var1.txt"); },
       {"e", "LIB.VAR", "1"},
       0,
       written,
       {FileOf("Var1.txt", text), Absent("elsewhere/none"), Absent("exptemp.kvx")}},
      {"a symlink at the temporary name",
       [](const Workdir& w) { Symlink(w, "elsewhere/file", "exptemp.kvx"); },
       {"e", "LIB.VAR", "1"},
       0,
       written,
       {FileOf("Var1.txt", text), LinkTo("exptemp.kvx", "elsewhere/file"),
        FileOf("elsewhere/file", kForeign), Absent("exptemp1.kvx")}},
      {"a read-only file of the export's name",
       [](const Workdir& w) {
         w.Write("Var1.txt", "an older export");
         // Renaming over a file needs write permission on the directory only, so this mode would
         // not by itself protect the old export. The case expects the command to refuse all the
         // same.
         ASSERT_EQ(::chmod(w.Path("Var1.txt").c_str(), 0444), 0);
       },
       {"e", "LIB.VAR", "1"},
       1,
       refused,
       {FileOf("Var1.txt", "an older export"), Absent("exptemp.kvx")}},
      {"a temporary file left by an earlier run",
       [](const Workdir& w) { w.Write("exptemp.kvx", "stale"); },
       {"e", "LIB.VAR", "1"},
       0,
       written,
       {FileOf("Var1.txt", text), FileOf("exptemp.kvx", "stale"), Absent("exptemp1.kvx")}},
  };
  Check(cases);
}

// The first `call` on the export, or on the file it is written in first.
std::function<bool(const std::string&)> OnTheExport(const std::string& call) {
  // `call` is captured by value because the function is stored in a Hostile and used after the
  // argument it was made from is gone.
  return [call](const std::string& line) {
    return faultinject::IsCallOn(line, call, "exptemp.kvx") ||
           faultinject::IsCallOn(line, call, "Var1.txt");
  };
}

// The old export stays whole until the new one is complete.
TEST_F(OwnFilesTest, AnExportThatFailsKeepsTheOldFile) {
  // The calls stand in the order a file is completed: written, flushed to disk, renamed into
  // place. Even when the rename fails, with the new text already written, the old export must
  // survive and exptemp.kvx must be gone.
  const std::pair<std::string, std::string> failures[] = {
      {"write", "enospc"}, {"write", "eio"}, {"fsync", "eio"}, {"rename", "eio"}};
  std::vector<Hostile> cases;
  for (const auto& [call, mode] : failures) {
    cases.push_back({call + " " + mode,
                     [](const Workdir& w) { w.Write("Var1.txt", "an older export"); },
                     {"e", "LIB.VAR", "1"},
                     1,
                     {say::Opening("LIB.VAR"), say::FileError("Var1.txt")},
                     {FileOf("Var1.txt", "an older export"), Absent("exptemp.kvx"),
                      FileOf("LIB.VAR", start_.Bytes())},
                     OnTheExport(call),
                     mode});
  }
  Check(cases);
}

// A signal that comes while one of the run's files is made (at the open
// that creates it) ends the run with 255, and the file goes with it.
TEST_F(OwnFilesTest, ASignalWhileAFileIsMadeLeavesNoneOfIt) {
  struct Case {
    std::vector<std::string> arguments;
    // `made` is the file whose creating open gets the signal, and the name that must be absent
    // afterwards.
    std::string input, made;
  };
  const Case cases[] = {
      {{"e", "LIB.VAR", "1"}, "", "exptemp.kvx"},
      {{"p", "LIB.VAR"}, "", "libtemp.kvx"},
      {{"a", "NEW.VAR", "one.txt"}, "y", "NEW.VAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    Workdir work;
    // NEW.VAR is left out on purpose: the add has to create it, and that is the open this case
    // interrupts.
    auto prepare = [&] {
      work.Write("LIB.VAR", start_.Bytes());
      work.Write("one.txt", VariantText(kOne));
    };
    prepare();
    faultinject::FaultSettings signal;
    signal.opens = true;
    signal.trace = work.Path("trace.txt");
    // A first run without a fault, made only for its trace; its result is not looked at. The
    // position of the first open of `made` in that trace tells the second run where the signal is
    // to come.
    work.Run(c.arguments, c.input, faultinject::FaultEnvironment(signal));
    signal.at = faultinject::FirstCallOn(faultinject::ReadTrace(signal.trace), "open", c.made);
    // Without such an open in the trace there would be no place for the signal, and the checks
    // below would prove nothing.
    ASSERT_GT(signal.at, 0);
    // The traced run went to its end and left its results, such as Var1.txt or NEW.VAR. They are
    // removed so that the second run has to make them anew. Some names do not exist in a given
    // case, so the result of remove is ignored.
    for (const std::string name : {"LIB.VAR", "one.txt", "NEW.VAR", "trace.txt", "Var1.txt"}) {
      std::remove(work.Path(name).c_str());
    }
    prepare();
    signal.mode = "term";
    signal.trace.clear();
    EXPECT_EQ(work.Run(c.arguments, c.input, faultinject::FaultEnvironment(signal)).exit_code, 255);
    EXPECT_TRUE(Is(work, Absent(c.made)));
    // Holds for the pack too: the signal comes while libtemp.kvx is being made, before the library
    // may be replaced.
    EXPECT_TRUE(Is(work, FileOf("LIB.VAR", start_.Bytes())));
  }
}

}  // namespace
}  // namespace kelvor::e2e
