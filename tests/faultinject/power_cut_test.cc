// Power cuts at every change an update makes: whatever a cut keeps of what
// was not yet durable, the library afterwards holds its old or its new
// bytes, a later update is not refused, and an update that exited 0 is
// kept.

#include "faultinject/power_cut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "faultinject/kelvor_texts.h"
#include "support/temp_dir.h"
#include "textutil/cp866.h"

namespace kelvor::faultinject {
namespace {

using textutil::operator""_cp866;

// Variants 10 to 99: an index and records of several sectors each.
std::string ManyVariants() {
  std::string text;
  for (int n = 10; n < 100; ++n) text += SourceVariant(n, "+", "Один из многих."_cp866);
  return text;
}

// On the library with dead records, after 90 more variants.
PowerCutCase Case(const std::string& name, const MatrixStep& command) {
  PowerCutCase c;
  c.name = name;
  c.files = SourceFiles();
  c.files.emplace_back("many.txt", ManyVariants());
  c.files.emplace_back("later.txt", SourceVariant(9, "+позже"_cp866, "Later."));
  c.setup = LibraryWithDeadRecords();
  c.setup.push_back({{"a", kLibrary, "many.txt"}, ""});
  c.command = command;
  c.later_add = {{"a", kLibrary, "later.txt"}, "y"};
  c.later_delete = {{"d", kLibrary, "9"}, ""};
  return c;
}

PowerCutCase AddCreatingTheLibrary() {
  PowerCutCase c = Case("add_new_library", {{"a", kLibrary, "first.txt"}, "y"});
  c.setup.clear();
  c.old_may_be_empty = true;
  return c;
}

// An add of more than 8 MiB starts the writeback of each block of the
// library as it writes it and syncs once at the end: a run this long meets
// every sync an add makes. Its crash points are sampled between its many
// writes.
PowerCutCase BigAdd() {
  PowerCutCase c = Case("big_add", {{"a", kLibrary, "big.txt"}, ""});
  c.files.emplace_back("big.txt", BigSourceText());
  c.cuts_per_point = 5;
  c.most_points = 24;
  return c;
}

PowerCutCase Pack(const std::string& name, bool older_backup) {
  PowerCutCase c = Case(name, {{"p", kLibrary}, ""});
  if (older_backup) c.files.emplace_back("LIB.BAK", "an older backup");
  c.backup = "LIB.BAK";
  return c;
}

// The list that rolls back the journal of an add cut short loses power
// itself, at each of its changes; the next run must still put the old
// library back.
PowerCutCase RecoveryCutShort() {
  PowerCutCase c = Case("recovery", {{"l", kLibrary}, ""});
  c.interrupted = MatrixStep{{"a", kLibrary, "more.txt"}, ""};
  return c;
}

// The library recovered into a new library: wherever a cut falls, the new
// library's name leads to nothing or to the whole new library, which
// passes the check and takes later updates.
PowerCutCase RecoverInto() {
  PowerCutCase c = Case("recover_into_new", {{"r", kLibrary, "NEW.VAR"}, ""});
  c.library = "NEW.VAR";
  c.old_may_be_empty = true;
  c.check = {"c", "NEW.VAR"};
  c.later_add = {{"a", "NEW.VAR", "later.txt"}, "y"};
  c.later_delete = {{"d", "NEW.VAR", "9"}, ""};
  return c;
}

// A case by its name, made only when its test runs: the text of the big
// add is megabytes long, and every process of these tests lists the cases.
struct CaseMaker {
  std::string name;
  PowerCutCase (*make)();
};

void PrintTo(const CaseMaker& maker, std::ostream* out) {
  *out << maker.name;
}

std::vector<CaseMaker> CaseMakers() {
  return {
      {"add_new_library", AddCreatingTheLibrary},
      {"add",
       [] {
         return Case("add", {{"a", kLibrary, "more.txt"}, ""});
       }},
      // keeps 1, replaces 2, adds 6
      {"replace",
       [] {
         return Case("replace", {{"a", kLibrary, "again.txt"}, "ny"});
       }},
      {"big_add", BigAdd},
      {"delete",
       [] {
         return Case("delete", {{"d", kLibrary, "1"}, ""});
       }},
      {"pack", [] { return Pack("pack", true); }},
      {"pack_first_backup", [] { return Pack("pack_first_backup", false); }},
      {"recovery", RecoveryCutShort},
      {"recover_into_new", RecoverInto},
  };
}

class PowerCutTest : public ::testing::TestWithParam<CaseMaker> {};

TEST_P(PowerCutTest, EveryCutLeavesOldOrNewBytesAndNeverAStuckLibrary) {
  const PowerCutCase power_case = GetParam().make();
  ASSERT_EQ(power_case.name, GetParam().name);
  const PowerCutReport report = RunPowerCuts(power_case);
  std::cout << "power cuts " << report.Summary() << "\n";
  ASSERT_EQ(report.problem, "");
  EXPECT_GT(report.changes, 0);
  EXPECT_GT(report.new_states, 0);
  if (!power_case.interrupted) {
    EXPECT_GT(report.old_states, 0);
  }
  EXPECT_TRUE(report.bad.empty()) << report.Details();
  EXPECT_TRUE(report.durable_after_exit);
  // A later update would change a backup that is another name of the library.
  EXPECT_EQ(report.backup_is_library, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerCutTest, ::testing::ValuesIn(CaseMakers()),
                         [](const auto& param) { return param.param.name; });

// A journal knows its library by the bytes its update leaves alone, not by
// where the file is: in a copy of the directory (new inodes; a reboot that
// gives a removable disk another device number does the same) every cut
// still comes back as the old or the new library.
TEST(PowerCutTest, InACopiedDirectoryEveryCutLeavesOldOrNewBytes) {
  for (const CaseMaker& maker : CaseMakers()) {
    PowerCutCase c = maker.make();
    c.copied = true;
    const PowerCutReport report = RunPowerCuts(c);
    std::cout << "power cuts, copied directory: " << report.Summary() << "\n";
    ASSERT_EQ(report.problem, "") << c.name;
    EXPECT_TRUE(report.bad.empty()) << c.name << "\n" << report.Details();
    EXPECT_TRUE(report.durable_after_exit) << c.name;
  }
}

// ---- The driver itself ----

const std::string kStandIn = KELVOR_FAULTINJECT_STANDIN;

PowerCutCase StandIn(const std::string& name, const std::string& way) {
  PowerCutCase c;
  c.name = name;
  c.program = kStandIn;
  c.files = {{"data.lib", "00000002\nfirst\nsecond\n"}};
  c.command = {{way, "data.lib", "third"}, ""};
  c.library = "data.lib";
  c.check = {"check", "data.lib"};
  c.later_add = {{"apply", "data.lib", "later"}, ""};
  return c;
}

// Its journal is synced with its name before the file is touched.
TEST(PowerCutDriver, FindsNoFaultInAnUpdateUnderAJournal) {
  const PowerCutReport report = RunPowerCuts(StandIn("standin", "apply"));
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(report.changes, 10);  // C W F D of the journal, W W W F of the file, U D
  EXPECT_TRUE(report.bad.empty()) << report.Details();
  EXPECT_TRUE(report.durable_after_exit);
  EXPECT_GT(report.old_states, 0);
  EXPECT_EQ(report.new_states, 1);
}

// Its count (write 1) and its record (writes 2 and 3) can reach the disk
// one without the other.
TEST(PowerCutDriver, FindsTornUpdatesOfAProgramWithoutJournal) {
  const PowerCutReport report = RunPowerCuts(StandIn("unsafe", "unsafe"));
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(report.changes, 4);
  ASSERT_FALSE(report.bad.empty());
  EXPECT_TRUE(report.durable_after_exit);
  EXPECT_EQ(report.Count(CutVerdict::Bad), long(report.bad.size())) << report.Details();
  EXPECT_NE(report.Details().find("crash point 1 (all kept"), std::string::npos)
      << report.Details();
  EXPECT_NE(report.Details().find("bad, neither old nor new bytes; after W data.lib 0+9, before W "
                                  "data.lib 22+5; lost:\n"),
            std::string::npos);
  EXPECT_NE(report.Details().find("lost: [W data.lib 0+9: 0 of 1 sectors kept]"),
            std::string::npos);
}

// A hand-made history: a write of two sectors into "a", then "b" made,
// written, synced and renamed to "c".
class DiskHistoryTest : public ::testing::Test {
 protected:
  DiskHistoryTest() : history_(dir_.path()) {
    testsupport::WriteFile(dir_ / "a", std::string(1024, 'o'));
    history_.Snapshot();
  }

  void Load(const std::string& more = "") {
    const std::string here = std::filesystem::canonical(dir_.path()).string();
    struct stat st {};
    ::stat((dir_ / "a").c_str(), &st);
    const std::string a = std::to_string(st.st_ino);
    const std::string log = "1 W " + a + " 0 1024\n" + std::string(1024, 'n') + "2 C " + here +
                            "/b 7\n3 W 7 0 5\nhello4 F 7\n5 N " + here + "/b " + here +
                            "/c 7\n6 W 99 0 3\nout" + more;
    history_.Load(ReadChanges(log));
  }

  static std::vector<std::pair<std::string, std::string>> NamedFiles(const DiskState& state) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [name, file] : state.names) {
      for (const auto& [number, bytes] : state.files) {
        if (number == file) files.emplace_back(name, bytes);
      }
    }
    return files;
  }

  testsupport::TempDir dir_;
  DiskHistory history_;
};

using Named = std::vector<std::pair<std::string, std::string>>;

TEST_F(DiskHistoryTest, KeepsWhatWasSyncedAndWhatTheCutKept) {
  Load("7 D " + std::filesystem::canonical(dir_.path()).string() +
       "\n8 W 7 5 3\nabc9 T 99 0\n10 W");
  EXPECT_EQ(history_.Size(), 7);  // the writes into another file (99) and the record cut short go
  const std::string old_a(1024, 'o');
  EXPECT_EQ(NamedFiles(history_.After(5, {Keep::Synced, false, 1})), Named({{"a", old_a}}));
  EXPECT_EQ(NamedFiles(history_.After(5, {Keep::Synced, true, 1})),
            Named({{"a", old_a}, {"b", "hello"}}));
  EXPECT_EQ(NamedFiles(history_.After(5, {Keep::All, false, 1})),
            Named({{"a", std::string(1024, 'n')}, {"c", "hello"}}));
  EXPECT_EQ(NamedFiles(history_.After(6, {Keep::Synced, false, 1})),
            Named({{"a", old_a}, {"c", "hello"}}));
  EXPECT_EQ(NamedFiles(history_.After(7, {Keep::Synced, false, 1})),
            Named({{"a", old_a}, {"c", "hello"}}));
  EXPECT_EQ(NamedFiles(history_.After(7, {Keep::All, false, 1})),
            Named({{"a", std::string(1024, 'n')}, {"c", "helloabc"}}));
  const DiskState dropped = history_.After(7, {Keep::Synced, false, 1});
  EXPECT_EQ(dropped.dropped, " [W a 0+1024: 0 of 2 sectors kept] [W b 5+3: 0 of 1 sectors kept]");
}

// In order: a prefix of the writes, the next one torn at a sector boundary.
TEST_F(DiskHistoryTest, TearsAWriteOnlyAtASectorBoundary) {
  Load();
  std::set<std::string> seen;
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    for (Keep keep : {Keep::InOrder, Keep::Sectors}) {
      for (const auto& [name, bytes] : NamedFiles(history_.After(1, {keep, false, seed}))) {
        if (name == "a") seen.insert(bytes);
      }
    }
  }
  const std::string o(512, 'o');
  const std::string n(512, 'n');
  EXPECT_EQ(seen, (std::set<std::string>{o + o, n + o, o + n, n + n}));
}

}  // namespace
}  // namespace kelvor::faultinject
