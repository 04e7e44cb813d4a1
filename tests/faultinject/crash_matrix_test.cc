// The crash matrix over every case of the table: each crash point and each
// injected error must leave the library with its old or its new bytes.

#include "faultinject/crash_matrix.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <tuple>

#include "support/temp_dir.h"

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

// The cases, each run as a test of its own. To add one, build it with
// KelvorCase (or by hand for another program), give the template's files,
// or a fixture directory, or set-up commands that make them, and add it
// to the list. For example, an add that replaces a variant after a "y":
//
//   CrashCase replace = KelvorCase("replace", "LIB.VAR", {"a", "LIB.VAR", "new.txt"}, "y");
//   replace.files = {{"old.txt", kOldText}, {"new.txt", kNewText}};
//   replace.setup = {{{"a", "LIB.VAR", "old.txt"}, "y"}};  // makes the old library
std::vector<CrashCase> Cases() {
  return {
      StandIn("standin_update", "apply"),
      WithOpensAndStickyErrors(StandIn("standin_update", "apply")),
  };
}

struct Totals {
  long cases = 0, crash_points = 0, injected_errors = 0, bad = 0;
};
Totals totals;

class TotalsPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    if (totals.cases == 0) return;
    std::cout << "crash matrix total: " << totals.cases << " cases, " << totals.crash_points
              << " crash points, " << totals.injected_errors << " injected errors, " << totals.bad
              << " outcomes neither old nor new\n";
  }
};
const auto* const kPrinter = ::testing::AddGlobalTestEnvironment(new TotalsPrinter);

MatrixReport RunAndShow(const CrashCase& c) {
  MatrixReport report = RunCrashMatrix(c);
  std::cout << "crash matrix " << report.Summary() << "\n";
  ::testing::Test::RecordProperty("crash_points", int(report.crash_points));
  ::testing::Test::RecordProperty("injected_errors", int(report.injected_errors));
  totals.cases += 1;
  totals.crash_points += report.crash_points;
  totals.injected_errors += report.injected_errors;
  totals.bad += long(report.bad.size());
  return report;
}

class CrashMatrixTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashMatrixTest, EveryCrashAndErrorLeavesOldOrNewBytes) {
  MatrixReport report = RunAndShow(GetParam());
  ASSERT_EQ(report.problem, "");
  EXPECT_GT(report.calls, 0);
  EXPECT_EQ(report.crash_points + report.injected_errors,
            report.calls * long(GetParam().modes.size()));
  EXPECT_TRUE(report.bad.empty()) << report.Details();
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashMatrixTest, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return param.param.name; });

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

// Its calls: journal write (1), journal fsync (2), directory fsync (3),
// pwrite of the count (4), record (5), line end (6), fsync (7), journal
// removal (8), directory fsync (9). Ignoring a failed removal leaves a hot
// journal that rolls the change back, while the program reported success.
TEST(CrashMatrixDriver, FindsIgnoredErrorsAndSuccessClaimedForALostChange) {
  MatrixReport report = RunCrashMatrix(StandIn("careless", "careless"));
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(report.calls, 9);
  std::set<Finding> expected;
  for (const char* mode : {"enospc", "eio"}) {
    for (long at : {4, 5, 6}) expected.emplace(mode, at, Verdict::Other);
    expected.emplace(mode, 8, Verdict::SilentLoss);
  }
  EXPECT_EQ(Findings(report), expected) << report.Details();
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

TEST(CrashMatrixDriver, TakesTheTemplateFromADirectoryAndSetUpCommands) {
  testing::TempDir fixture;
  testing::WriteFile(fixture / "data.lib", "00000000\n");
  CrashCase c = StandIn("from_directory", "apply");
  c.files.clear();
  c.template_dir = fixture.path();
  c.setup = {{{"apply", "data.lib", "made by the set-up"}, ""}};
  MatrixReport report = RunCrashMatrix(c);
  ASSERT_EQ(report.problem, "");
  EXPECT_EQ(report.calls, 9);
  EXPECT_TRUE(report.bad.empty()) << report.Details();
  EXPECT_EQ(testing::ReadFile(fixture / "data.lib"), "00000000\n");  // the fixture is kept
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
