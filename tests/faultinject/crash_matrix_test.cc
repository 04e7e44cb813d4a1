// The crash matrix over every case of the table: each crash point and each
// injected error must leave the library with its old or its new bytes.

#include "faultinject/crash_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <tuple>

#include "faultinject/faults.h"
#include "faultinject/kelvor_texts.h"
#include "support/temp_dir.h"
#include "textutil/cp866.h"

namespace kelvor::faultinject {
namespace {

const std::string kStandIn = KELVOR_FAULTINJECT_STANDIN;

// A file of the stand-in's layout: a count line, then one record per line.
const std::string kTwoRecords = "00000002\nfirst\nsecond\n";

CrashCase StandIn(const std::string& name, const std::string& way) {
  CrashCase c;
  c.name = name;
  c.program = kStandIn;
  c.files = {{"data.lib", kTwoRecords}};
  c.command = {{way, "data.lib", "third"}, ""};
  c.library = "data.lib";
  c.check = {"check", "data.lib"};
  return c;
}

CrashCase WithOpensAndStickyErrors(CrashCase c) {
  c.name += "_opens_sticky";
  c.opens = true;
  c.modes = {"kill", "enospc", "eio", "enospc+", "eio+"};
  return c;
}

// ---- The cases of kelvor ----

using textutil::operator""_cp866;

std::string FileError(const std::string& name) {
  return std::string("Ошибка работы с файлом "_cp866) + name;
}

// Every call may get a fault, opens too, and every single error must be
// reported with the file error line unless it is a write to the standard
// output, whose failures the program goes past.
CrashCase Thorough(CrashCase c) {
  c.opens = true;
  c.modes = {"kill", "enospc", "eio", "enospc+", "eio+"};
  c.failure_lines = {FileError(kLibrary)};
  c.passed_over = {"write fd 1 "};
  return c;
}

// A library of variants 1 and 2 with dead records: the first variant 2,
// replaced, and variant 3, deleted.
CrashCase OnLibraryWithDeadRecords(CrashCase c) {
  c.files = SourceFiles();
  c.setup = LibraryWithDeadRecords();
  return c;
}

CrashCase Add() {
  return Thorough(
      OnLibraryWithDeadRecords(KelvorCase("add", kLibrary, {"a", kLibrary, "more.txt"})));
}

CrashCase AddCreatingTheLibrary() {
  CrashCase c =
      Thorough(KelvorCase("add_new_library", kLibrary, {"a", kLibrary, "first.txt"}, "y"));
  c.files = {{"first.txt", FirstText()}};
  c.old_may_be_empty = true;
  return c;
}

// Keeps variant 1 (n), replaces variant 2 (y), adds variant 6.
CrashCase Replace() {
  return Thorough(OnLibraryWithDeadRecords(
      KelvorCase("replace", kLibrary, {"a", kLibrary, "again.txt"}, "ny")));
}

CrashCase Delete() {
  return Thorough(OnLibraryWithDeadRecords(KelvorCase("delete", kLibrary, {"d", kLibrary, "1"})));
}

// In place: the packed file takes the library's name, the old file stays
// as LIB.BAK (an older backup is there to be replaced). A libtemp.kvx left
// behind by a run cut short is only a scratch file: every pack empties it
// first and nothing reads it.
CrashCase Pack() {
  CrashCase c = Thorough(OnLibraryWithDeadRecords(KelvorCase("pack", kLibrary, {"p", kLibrary})));
  c.files.emplace_back("LIB.BAK", "an older backup");
  c.backup = "LIB.BAK";
  c.failure_lines = {FileError(kLibrary), FileError("libtemp.kvx"),
                     std::string("Ошибка создания временного файла"_cp866)};
  return c;
}

// An export in the place of an older one: after any crash or error the
// file of that name holds the older text or the new one, whole; the
// library is only read.
CrashCase Export() {
  CrashCase c =
      Thorough(OnLibraryWithDeadRecords(KelvorCase("export", "Var1.txt", {"e", kLibrary, "1"})));
  c.files.emplace_back("Var1.txt", "an older export\r\n");
  c.check = {"l", kLibrary};
  c.failure_lines = {FileError("Var1.txt"), FileError(kLibrary)};  // the library cannot be locked
  return c;
}

// The variants of the library recovered into a new library: after any
// crash or error the new library's name leads to nothing or to the whole
// new library, which passes the check; the library is only read.
CrashCase RecoverInto() {
  CrashCase c = Thorough(OnLibraryWithDeadRecords(
      KelvorCase("recover_into_new", "NEW.VAR", {"r", kLibrary, "NEW.VAR"})));
  c.check = {"c", "NEW.VAR"};
  c.failure_lines = {FileError("NEW.VAR"), FileError(kLibrary)};
  return c;
}

// More variants being added, killed before its last write to the library:
// the library's old index is overwritten and its journal is hot.
MatrixStep KilledAdd() {
  return {{"a", kLibrary, "more.txt"},
          "",
          FaultEnvironment(KillBeforeLastWrite(TraceCalls(Add()), kLibrary)),
          true};
}

// The next command rolls the hot journal back; a crash or an error while it
// does must leave the journal to finish the job later. The add is killed in
// each run's own directory: a journal rolls back only the file it was made
// for, not a copy of it.
CrashCase Recover() {
  CrashCase c =
      Thorough(OnLibraryWithDeadRecords(KelvorCase("recover", kLibrary, {"l", kLibrary})));
  c.in_place.push_back(KilledAdd());
  return c;
}

// The cases, each run as a test of its own. To add one, build it with
// KelvorCase (or by hand for another program), give the template's files,
// or a fixture directory, or set-up commands that make them, and add it
// to the list.
std::vector<CrashCase> Cases() {
  return {
      StandIn("standin_update", "apply"),
      WithOpensAndStickyErrors(StandIn("standin_update", "apply")),
      Add(),
      AddCreatingTheLibrary(),
      Replace(),
      Delete(),
      Pack(),
      Export(),
      RecoverInto(),
  };
}

MatrixTotals totals;

class TotalsPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (totals.cases == 0) return;
    std::cout << "crash matrix total: " << totals.Summary() << "\n";
  }
};
const auto* const kPrinter = ::testing::AddGlobalTestEnvironment(new TotalsPrinter);

// Under ctest every case is a process of its own: each leaves its summary
// line in the directory that KELVOR_CRASH_MATRIX_RESULTS names, as a file
// named after the case, for the summary test that adds them up.
void KeepSummary(const MatrixReport& report) {
  const char* results = std::getenv("KELVOR_CRASH_MATRIX_RESULTS");
  if (results == nullptr || *results == '\0') return;
  std::error_code ignored;  // a case running beside this one may make it first
  std::filesystem::create_directories(results, ignored);
  testsupport::WriteFile(std::string(results) + "/" + report.name, report.Summary() + "\n");
}

MatrixReport RunAndShow(const CrashCase& c) {
  MatrixReport report = RunCrashMatrix(c);
  std::cout << "crash matrix " << report.Summary() << "\n";
  ::testing::Test::RecordProperty("crash_points", int(report.crash_points));
  ::testing::Test::RecordProperty("injected_errors", int(report.injected_errors));
  totals.Add(report);
  KeepSummary(report);
  return report;
}

class CrashMatrixTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashMatrixTest, EveryCrashAndErrorLeavesOldOrNewBytes) {
  MatrixReport report = RunAndShow(GetParam());
  ASSERT_EQ(report.problem, "");
  EXPECT_GT(report.calls, 0);
  EXPECT_EQ(report.crash_points + report.injected_errors,
            report.calls * long(GetParam().modes.size()));
  EXPECT_EQ(long(report.runs.size()), report.crash_points + report.injected_errors);
  EXPECT_TRUE(report.bad.empty()) << report.Details();
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashMatrixTest, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return param.param.name; });

// A journal that cannot be created: the library is left as it was, and the
// command ends with the file error line.
TEST(CrashMatrixTest, ALibraryWhoseJournalCannotBeCreatedIsNotTouched) {
  for (CrashCase c : {Add(), Replace(), Delete()}) {
    c.name += "_no_journal";
    c.only_calls = " open " + kLibrary + "-journal";
    c.modes = {"enospc", "eio", "enospc+", "eio+"};
    MatrixReport report = RunAndShow(c);
    ASSERT_EQ(report.problem, "") << c.name;
    ASSERT_EQ(report.runs.size(), c.modes.size()) << c.name;
    for (const MatrixRun& run : report.runs) {
      EXPECT_EQ(run.verdict, Verdict::Old) << c.name << " " << run.mode;
      EXPECT_EQ(run.command.exit_code, 1) << c.name << " " << run.mode;
      // A sticky error takes the standard output's writes with it.
      if (run.mode.back() == '+') continue;
      EXPECT_EQ(LastLine(run.output), FileError(kLibrary)) << c.name << " " << run.mode;
    }
  }
}

// Made when it runs, not with the table: its set-up needs a traced run of
// the built program.
TEST(CrashMatrixTest, EveryCrashAndErrorDuringARecoveryLeavesTheJournalToFinishIt) {
  const CrashCase c = Recover();
  std::string calls;
  for (const std::string& line : TraceCalls(c)) calls += line + "\n";
  ASSERT_NE(calls.find(" ftruncate fd "), std::string::npos) << calls;
  ASSERT_NE(calls.find(" unlink " + kLibrary + "-journal"), std::string::npos) << calls;
  MatrixReport report = RunAndShow(c);
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(long(report.runs.size()), report.calls * long(c.modes.size()));
  EXPECT_TRUE(report.bad.empty()) << report.Details();
}

// Every command locks the library before its first call that changes a
// file (its messages on the standard output aside), and a pack locks the
// directory of its temporary file before it makes the file.
TEST(CrashMatrixTest, TheLocksComeBeforeAnyChange) {
  for (const CrashCase& c :
       {Add(), AddCreatingTheLibrary(), Replace(), Delete(), Pack(), Recover()}) {
    std::vector<std::string> calls = TraceCalls(c);
    std::erase_if(calls, [](const std::string& line) {
      return line.find(" write fd 1 ") != std::string::npos;
    });
    ASSERT_GT(calls.size(), 1u) << c.name;
    auto locks = [&](std::size_t at) {
      return calls[at].find(" flock fd ") != std::string::npos &&
             calls[at].ends_with("/" + kLibrary);
    };
    // A library the command makes is locked on its creation's heels.
    const bool made_first = c.old_may_be_empty && calls[0].ends_with(" open " + kLibrary);
    EXPECT_TRUE(locks(made_first ? 1 : 0)) << c.name << ": " << calls[0] << ", " << calls[1];
  }
  const std::vector<std::string> pack = TraceCalls(Pack());
  auto made = std::find_if(pack.begin(), pack.end(), [](const std::string& line) {
    return line.ends_with(" open libtemp.kvx");
  });
  ASSERT_NE(made, pack.end());
  ASSERT_NE(made, pack.begin());
  EXPECT_NE(std::prev(made)->find(" flock fd "), std::string::npos) << *std::prev(made);
}

// The driver itself, on stand-ins that update the file badly.

using Finding = std::tuple<std::string, long, Verdict>;

std::set<Finding> Findings(const MatrixReport& report) {
  std::set<Finding> found;
  for (const auto& run : report.bad) found.emplace(run.mode, run.at, run.verdict);
  return found;
}

// Its calls: pwrite of the count (1), write of the record (2), write of
// the line end (3), fsync (4).
TEST(CrashMatrixDriver, FindsTornUpdatesOfAProgramWithoutJournal) {
  MatrixReport report = RunCrashMatrix(StandIn("unsafe", "unsafe"));
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(report.calls, 4);
  std::set<Finding> expected;
  for (const char* mode : {"kill", "enospc", "eio"}) {
    expected.emplace(mode, 2, Verdict::Other);
    expected.emplace(mode, 3, Verdict::Other);
  }
  EXPECT_EQ(Findings(report), expected) << report.Details();
  EXPECT_NE(report.Details().find("kill at 2 (2 write fd "), std::string::npos) << report.Details();
}

// What an injected error finds in the careless stand-in. Its calls: journal
// write (1), journal fsync (2), directory fsync (3), pwrite of the count
// (4), record (5), line end (6), fsync (7), journal removal (8), directory
// fsync (9). Ignoring a failed removal leaves a hot journal that rolls the
// change back, while the program reported success.
std::set<Finding> CarelessFindings() {
  std::set<Finding> expected;
  for (const char* mode : {"enospc", "eio"}) {
    for (long at : {4, 5, 6}) expected.emplace(mode, at, Verdict::Other);
    expected.emplace(mode, 8, Verdict::SilentLoss);
  }
  return expected;
}

TEST(CrashMatrixDriver, FindsIgnoredErrorsAndSuccessClaimedForALostChange) {
  MatrixReport report = RunCrashMatrix(StandIn("careless", "careless"));
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(report.calls, 9);
  EXPECT_EQ(Findings(report), CarelessFindings()) << report.Details();
}

TEST(CrashMatrixDriver, FindsFailuresPassedOverInSilence) {
  CrashCase c = StandIn("careless_reported", "careless");
  c.failure_lines = {"a line the stand-in never writes"};
  c.passed_over = {" fsync "};  // calls 2, 3, 7 and 9
  MatrixReport report = RunCrashMatrix(c);
  ASSERT_EQ(report.problem, "");
  std::set<Finding> expected = CarelessFindings();
  for (const char* mode : {"enospc", "eio"}) {
    expected.emplace(mode, 1, Verdict::Unreported);  // the journal was never written
  }
  EXPECT_EQ(Findings(report), expected) << report.Details();
}

// The writes of the safe stand-in are calls 1 (journal), 5 and 6 (record).
TEST(CrashMatrixDriver, FaultsOnlyThePickedCallsAndReadsTheLastLine) {
  CrashCase c = StandIn("picked", "apply");
  c.only_calls = " write fd ";
  c.modes = {"enospc"};
  c.failure_lines = {"standin: write journal: No space left on device",
                     "standin: write: No space left on device"};
  MatrixReport report = RunCrashMatrix(c);
  ASSERT_EQ(report.problem, "");
  ASSERT_EQ(report.runs.size(), 3u);
  EXPECT_EQ(report.runs[0].at, 1);
  EXPECT_EQ(report.runs[2].at, 6);
  EXPECT_EQ(LastLine(report.runs[1].output), "standin: write: No space left on device");
  EXPECT_TRUE(report.bad.empty()) << report.Details();

  c.failure_lines = {"standin: write: No space left on device"};
  const std::set<Finding> journal_unreported = {{"enospc", 1, Verdict::Unreported}};
  EXPECT_EQ(Findings(RunCrashMatrix(c)), journal_unreported);

  c.only_calls = "no such call";
  EXPECT_EQ(RunCrashMatrix(c).problem, "no call holds \"no such call\"");
}

TEST(CrashMatrixDriver, ChecksTheBackupOfTheOldBytes) {
  CrashCase kept = StandIn("backup_kept", "apply");
  kept.files.emplace_back("data.bak", kTwoRecords);
  kept.backup = "data.bak";
  MatrixReport report = RunCrashMatrix(kept);
  ASSERT_EQ(report.problem, "");
  EXPECT_TRUE(report.bad.empty()) << report.Details();

  CrashCase none = StandIn("no_backup", "apply");
  none.backup = "data.bak";
  EXPECT_EQ(RunCrashMatrix(none).problem,
            "the fault-free run left no backup of the old bytes in data.bak");
}

TEST(CrashMatrixDriver, LastLineOfAnOutput) {
  EXPECT_EQ(LastLine(""), "");
  EXPECT_EQ(LastLine("one\r\n"), "one");
  EXPECT_EQ(LastLine("one\r\ntwo"), "two");
  EXPECT_EQ(LastLine("progress 1\rthe end\r\n\r\n"), "the end");
}

TEST(CrashMatrixDriver, CountsEveryRunItMakes) {
  CrashCase c = WithOpensAndStickyErrors(StandIn("safe", "apply"));
  MatrixReport report = RunCrashMatrix(c);
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(report.calls, 10);  // the nine calls and the creation of the journal
  EXPECT_EQ(report.crash_points, 10);
  EXPECT_EQ(report.injected_errors, 40);
  EXPECT_NE(report.Summary().find("10 calls, 10 crash points, 40 injected errors, 0 outcomes"),
            std::string::npos)
      << report.Summary();
}

// The careless stand-in has runs whose outcome is neither old nor new.
TEST(CrashMatrixDriver, AddsUpReportsAndTheirSummaryLines) {
  const MatrixReport report = RunCrashMatrix(StandIn("summed", "careless"));
  ASSERT_EQ(report.problem, "");
  MatrixTotals summed;
  summed.Add(report);
  EXPECT_TRUE(summed.Add(report.Summary()));
  EXPECT_TRUE(
      summed.Add("x: 1 calls, 2 crash points, 30 injected errors, 4 outcomes neither old nor new"));
  for (const char* not_a_summary : {
           "",
           "x: 1 calls, 2 crash points, 30 injected errors",
           "x: 1 calls, 2 crash points, 30 injected errors, 4 outcomes neither old nor new\r",
           "a b: 1 calls, 2 crash points, 30 injected errors, 4 outcomes neither old nor new",
           "x: 1 calls, -2 crash points, 30 injected errors, 4 outcomes neither old nor new",
       }) {
    EXPECT_FALSE(summed.Add(not_a_summary)) << not_a_summary;
  }
  EXPECT_EQ(summed.cases, 3);
  EXPECT_EQ(summed.crash_points, 2 * report.crash_points + 2);
  EXPECT_EQ(summed.injected_errors, 2 * report.injected_errors + 30);
  EXPECT_EQ(summed.bad, 2 * long(report.bad.size()) + 4);
  EXPECT_GT(report.bad.size(), 0u);
  const std::string figures = std::to_string(summed.crash_points) + " crash points, " +
                              std::to_string(summed.injected_errors) + " injected errors, " +
                              std::to_string(summed.bad) + " outcomes neither old nor new";
  EXPECT_EQ(summed.Summary(), "3 cases, " + figures);
}

TEST(CrashMatrixDriver, TakesTheTemplateFromADirectoryAndSetUpCommands) {
  testsupport::TempDir fixture;
  testsupport::WriteFile(fixture / "data.lib", "00000000\n");
  CrashCase c = StandIn("from_directory", "apply");
  c.files.clear();
  c.template_dir = fixture.path();
  c.setup = {{{"apply", "data.lib", "made by the set-up"}, ""}};
  MatrixReport report = RunCrashMatrix(c);
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(report.calls, 9);
  EXPECT_TRUE(report.bad.empty()) << report.Details();
  EXPECT_EQ(testsupport::ReadFile(fixture / "data.lib"), "00000000\n");  // the fixture is kept
}

TEST(CrashMatrixDriver, ReportsAFaultFreeRunThatGoesWrong) {
  CrashCase failing = StandIn("failing", "apply");
  failing.files.clear();  // no file to update: the command fails
  EXPECT_NE(RunCrashMatrix(failing).problem.find("fault-free run ended with exit 1"),
            std::string::npos);

  CrashCase idle = StandIn("idle", "apply");
  idle.command = {{"check", "data.lib"}, ""};  // changes nothing
  EXPECT_EQ(RunCrashMatrix(idle).problem, "the command made no call that changes files");

  CrashCase broken_setup = StandIn("broken_setup", "apply");
  broken_setup.setup = {{{"apply", "missing.lib", "x"}, ""}};
  EXPECT_NE(RunCrashMatrix(broken_setup).problem.find("set-up step ended with exit 1"),
            std::string::npos);

  CrashCase no_fixture = StandIn("no_fixture", "apply");
  no_fixture.template_dir = "/nonexistent/fixture";
  EXPECT_NE(RunCrashMatrix(no_fixture).problem.find("cannot copy /nonexistent/fixture"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvor::faultinject
