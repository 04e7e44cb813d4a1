// The fault-injection library, run in front of the probe program, which
// makes one call of each kind on files of its own.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sstream>

#include "faultinject/faults.h"
#include "faultinject/power_cut.h"
#include "faultinject/spawn.h"
#include "support/temp_dir.h"

namespace kelvor::faultinject {
namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;

// Whether the library gives the step a number: in each run, only when opens are counted
// (KELVOR_FAULT_OPENS=1), or in none.
enum class Counted { Always, WithOpens, Never };
// What on disk shows that the step took place. None marks steps such as fsync or flock, which
// leave nothing to look at and are judged by the probe's log alone.
enum class Effect { None, Content, Exists, Gone };

// Apart from open-read, which gets no number, a name must be spelled exactly as the wrapper passes
// it to Fails, because it is compared with the trace and handed over as the call name to strike.
struct ProbeStep {
  const char* name;
  Counted counted;
  Effect effect;
  const char* file;
  const char* text;  // the file's content once the step is done
};

// The probe's steps, in its order.
const ProbeStep kSteps[] = {
    {"write", Counted::Always, Effect::Content, "w", "abc"},
    {"pwrite", Counted::Always, Effect::Content, "p", "xyz"},
    {"pwrite64", Counted::Always, Effect::Content, "p64", "xyz"},
    {"writev", Counted::Always, Effect::Content, "v", "abcd"},
    {"pwritev", Counted::Always, Effect::Content, "pv", "efgh"},
    {"fsync", Counted::Always, Effect::None, "", ""},
    {"fdatasync", Counted::Always, Effect::None, "", ""},
    {"ftruncate", Counted::Always, Effect::Content, "t", ""},
    {"ftruncate64", Counted::Always, Effect::Content, "t64", ""},
    {"truncate", Counted::Always, Effect::Content, "tn", ""},
    {"rename", Counted::Always, Effect::Exists, "r1.new", ""},
    {"renameat", Counted::Always, Effect::Exists, "r2.new", ""},
    {"renameat2", Counted::Always, Effect::Exists, "r3.new", ""},
    {"link", Counted::Always, Effect::Exists, "l1.new", ""},
    {"linkat", Counted::Always, Effect::Exists, "l2.new", ""},
    {"unlink", Counted::Always, Effect::Gone, "u1", ""},
    {"unlinkat", Counted::Always, Effect::Gone, "u2", ""},
    {"remove", Counted::Always, Effect::Gone, "u3", ""},
    {"flock", Counted::Always, Effect::None, "", ""},
    {"open-read", Counted::Never, Effect::None, "", ""},
    {"open", Counted::WithOpens, Effect::Exists, "o1", ""},
    {"openat", Counted::WithOpens, Effect::Exists, "o2", ""},
    {"creat", Counted::WithOpens, Effect::Exists, "o3", ""},
};

bool IsCounted(const ProbeStep& step, bool opens) {
  return step.counted == Counted::Always || (opens && step.counted == Counted::WithOpens);
}

long CallsOfProbe(bool opens) {
  long calls = 0;
  // Each bool adds 0 or 1, which gives 19 calls without opens and 22 with them; open-read is in
  // neither sum.
  for (const auto& step : kSteps) calls += IsCounted(step, opens);
  return calls;
}

bool Performed(const ProbeStep& step, const TempDir& dir) {
  switch (step.effect) {
    case Effect::Content:
      return ReadFile(dir / step.file) == step.text;
    case Effect::Exists:
      return FileExists(dir / step.file);
    case Effect::Gone:
      return !FileExists(dir / step.file);
    // With nothing to check the answer is true, so a caller that expects a step not to have
    // happened has to leave out the None steps first.
    case Effect::None:
      break;
  }
  return true;
}

struct LogLine {
  std::string step;
  long result = 0;
  int error = 0;
};

struct ProbeRun {
  ProcessResult process;
  std::vector<LogLine> log;
  long report = -1;
  std::string trace;
};

// Reads entries of step, result and errno separated by white space, and stops at the first one
// that is incomplete or has no number where one is due.
std::vector<LogLine> ParseLog(const std::string& text) {
  std::vector<LogLine> lines;
  std::istringstream in(text);
  LogLine line;
  while (in >> line.step >> line.result >> line.error) lines.push_back(line);
  return lines;
}

// Takes the settings by value, so the report and trace paths filled in here stay out of the
// caller's copy. The files are read only after the process has ended.
ProbeRun RunProbe(const TempDir& dir, FaultSettings settings) {
  settings.report = dir / "calls.report";
  settings.trace = dir / "calls.trace";
  ProbeRun run;
  run.process = RunProcess(KELVOR_FAULTINJECT_PROBE, {},
                           {dir.path(), "", dir / "probe.log", FaultEnvironment(settings)});
  run.log = ParseLog(ReadFile(dir / "probe.log"));
  run.report = ReadCallCount(settings.report);
  run.trace = ReadFile(settings.trace);
  return run;
}

// What became of one step in a run with a fault at call `at`.
enum class Fate { Done, Failed, NotReached };

// Mirrors the library's Strikes. Ordinal 0 stands for a step the fault does not count, which is
// done whatever the mode. With eio at 7, step 6 is done, 7 fails and 8 is done again, or fails too
// when sticky; with kill, 7 and later are not reached.
Fate FateOf(long ordinal, const FaultSettings& s) {
  if (s.mode == "count" || ordinal == 0 || ordinal < s.at) return Fate::Done;
  if (s.mode == "kill") return Fate::NotReached;
  return ordinal == s.at || s.sticky ? Fate::Failed : Fate::Done;
}

FaultSettings Fault(const std::string& mode, long at, bool sticky = false) {
  FaultSettings settings;
  settings.mode = mode;
  settings.at = at;
  settings.sticky = sticky;
  return settings;
}

// Asked only about failed steps, whose mode in these tests is enospc or eio.
int ErrorOf(const FaultSettings& s) {
  return s.mode == "enospc" ? ENOSPC : EIO;
}

// Checks every step of a finished probe run against what the settings call
// for: a killed run logs and performs nothing from the killed call on.
void ExpectSteps(const ProbeRun& run, const TempDir& dir, const FaultSettings& s) {
  long ordinal = 0;
  size_t logged = 0;
  bool dead = false;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    const bool numbered = IsCounted(step, s.opens) && (s.call.empty() || s.call == step.name);
    // The ordinal advances only for steps the fault counts, as the library's own count does. Once
    // the process is dead this no longer matters: in a kill at 19 without opens, the later opens
    // have ordinal 0 and FateOf would call them done, so `dead` has to override it.
    Fate fate = dead ? Fate::NotReached : FateOf(numbered ? ++ordinal : 0, s);
    dead = fate == Fate::NotReached;
    if (dead) {
      if (step.effect != Effect::None) {
        EXPECT_FALSE(Performed(step, dir));
      }
      continue;
    }
    // Guards the index below. A failed ASSERT leaves only this function, so the caller's checks of
    // signal, exit code and report still run.
    ASSERT_LT(logged, run.log.size());
    const LogLine& line = run.log[logged++];
    EXPECT_EQ(line.step, step.name);
    // A step that worked is expected as 0 even for write, so the logged result is not the byte
    // count.
    EXPECT_EQ(line.result, fate == Fate::Failed ? -1 : 0);
    EXPECT_EQ(line.error, fate == Fate::Failed ? ErrorOf(s) : 0);
    if (step.effect != Effect::None) {
      // Checked both ways: a failed call must also have left its file alone. This works only if
      // the probe's files start out different from the state the step is to produce.
      EXPECT_EQ(Performed(step, dir), fate == Fate::Done);
    }
  }
  // No entry may be left over; after a kill this shows that nothing was logged from the killed
  // call on.
  EXPECT_EQ(logged, run.log.size());
}

class FaultInjectionTest : public ::testing::TestWithParam<bool> {
 protected:
  bool opens() const { return GetParam(); }
  long calls() const { return CallsOfProbe(opens()); }

  void RunAndCheck(FaultSettings settings) {
    // The test parameter decides, whatever the caller put here.
    settings.opens = opens();
    SCOPED_TRACE(settings.mode + " at " + std::to_string(settings.at));
    TempDir dir;
    ProbeRun run = RunProbe(dir, settings);
    ExpectSteps(run, dir, settings);
    // A kill numbered past the last call never strikes, and the probe then ends normally.
    bool killed = settings.mode == "kill" && settings.at <= calls();
    EXPECT_EQ(run.process.signal, killed ? SIGKILL : 0);
    EXPECT_EQ(run.process.exit_code, killed ? -1 : 0);
    // The library writes the report before it kills, so the killed call is included: a kill at 5
    // reports 5. Otherwise the report is the total of all calls, even when the fault counts one
    // name alone.
    EXPECT_EQ(run.report, killed ? settings.at : calls());
  }
};

TEST_P(FaultInjectionTest, CountsEveryCallThatChangesFiles) {
  RunAndCheck({});
}

TEST_P(FaultInjectionTest, KillsAtEachCallBeforeMakingIt) {
  for (long at = 1; at <= calls(); ++at) RunAndCheck(Fault("kill", at));
}

TEST_P(FaultInjectionTest, FailsEachCallWithoutMakingIt) {
  for (const char* mode : {"enospc", "eio"}) {
    for (long at = 1; at <= calls(); ++at) RunAndCheck(Fault(mode, at));
  }
}

TEST_P(FaultInjectionTest, StickyFaultFailsEveryLaterCallToo) {
  // The first call, one in the middle (fdatasync) and the last, where sticky has no later call to
  // fail.
  for (long at : {1L, 7L, calls()}) {
    RunAndCheck(Fault("enospc", at, true));
    RunAndCheck(Fault("eio", at, true));
  }
}

TEST_P(FaultInjectionTest, FaultPastTheLastCallChangesNothing) {
  RunAndCheck(Fault("kill", calls() + 1));
}

// Each call of the probe is of a name of its own: a fault on the first
// call of a name fails that call alone, and a sticky one past it none.
TEST_P(FaultInjectionTest, AFaultOnCallsOfOneNameCountsThoseAlone) {
  for (const auto& step : kSteps) {
    if (!IsCounted(step, opens())) continue;
    for (const long at : {1L, 2L}) {
      // Sticky at 2 tells the two counts apart: measured against the count of all calls, it would
      // fail nearly every step, while the count of one name stops at 1.
      FaultSettings settings = Fault("eio", at, at == 2);
      settings.call = step.name;
      SCOPED_TRACE(settings.call);
      RunAndCheck(settings);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Opens, FaultInjectionTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Counted" : "NotCounted"; });

TEST(FaultInjectionTrace, NamesEachCallWithItsFileInOrder) {
  TempDir dir;
  FaultSettings counting;
  counting.opens = true;
  ProbeRun run = RunProbe(dir, counting);
  std::istringstream in(run.trace);
  std::string line;
  long number = 0;
  for (const auto& step : kSteps) {
    if (!IsCounted(step, true)) continue;
    ASSERT_TRUE(std::getline(in, line));
    // The closing space keeps "write" from matching "writev", or "pwrite" from matching
    // "pwrite64".
    std::string start = std::to_string(++number) + " " + step.name + " ";
    EXPECT_EQ(line.substr(0, start.size()), start);
  }
  EXPECT_FALSE(std::getline(in, line));
  // A call on a descriptor is traced with the absolute path from /proc/self/fd, a rename with the
  // names just as the probe passed them.
  EXPECT_NE(run.trace.find("1 write fd "), std::string::npos);
  EXPECT_NE(run.trace.find(dir.path() + "/w\n"), std::string::npos) << run.trace;
  EXPECT_NE(run.trace.find(" rename r1 r1.new\n"), std::string::npos) << run.trace;
}

// Every change of the probe's, in order, with its bytes, its names and the
// file it is about; nothing for a truncation by name, a lock or a read.
TEST(FaultInjectionChanges, RecordEveryChangeWithItsBytesAndNames) {
  TempDir dir;
  FaultSettings settings;
  // Opens are left uncounted here, yet the C records are still expected: recording depends on the
  // changes file alone.
  settings.changes = dir / "changes";
  ASSERT_EQ(RunProbe(dir, settings).process.exit_code, 0);
  // The library builds absolute paths from the kernel's current directory, which has symlinks
  // resolved, so the prefix to strip must be resolved too.
  const std::string here = std::filesystem::canonical(dir.path()).string() + "/";
  std::ostringstream seen;
  for (const Change& c : ReadChanges(ReadFile(settings.changes))) {
    std::string path = c.path.starts_with(here) ? c.path.substr(here.size()) : c.path;
    std::string to = c.to.starts_with(here) ? c.to.substr(here.size()) : c.to;
    seen << c.what;
    if (c.what == 'W') seen << c.bytes << "@" << c.offset;
    // For a T record the offset field holds the new length.
    if (c.what == 'T') seen << c.offset;
    seen << path << (to.empty() ? "" : ">" + to) << " ";
    // Inode numbers differ from run to run, so they are only checked to be present and stay out of
    // the compared text.
    EXPECT_NE(c.inode, 0u) << c.what;
  }
  EXPECT_EQ(seen.str(),
            "Wabc@0 Wxyz@0 Wxyz@0 Wabcd@0 Wefgh@0 F f T0 T0 Nr1>r1.new Nr2>r2.new Nr3>r3.new "
            "Ll1>l1.new Ll2>l2.new Uu1 Uu2 Uu3 Co1 Co2 Co3 ");
}

TEST(FaultInjectionSettings, UnclearSettingsStopTheProgramBeforeItStarts) {
  // A misspelled mode, a missing call number, a zero and a number with trailing text; each ends in
  // Refuse, which exits with 99 from the library's constructor.
  const std::vector<std::vector<std::string>> cases = {
      {"KELVOR_FAULT_MODE=kil", "KELVOR_FAULT_AT=1"},
      {"KELVOR_FAULT_MODE=kill"},
      {"KELVOR_FAULT_MODE=eio", "KELVOR_FAULT_AT=0"},
      {"KELVOR_FAULT_MODE=enospc", "KELVOR_FAULT_AT=3x"},
  };
  for (const auto& entries : cases) {
    SCOPED_TRACE(entries[0]);
    TempDir dir;
    // The environment is put together by hand, since a numeric setting could not carry text such
    // as "3x".
    std::vector<std::string> environment{"LD_PRELOAD=" + PreloadLibraryPath()};
    environment.insert(environment.end(), entries.begin(), entries.end());
    ProcessResult result =
        RunProcess(KELVOR_FAULTINJECT_PROBE, {}, {dir.path(), "", dir / "probe.log", environment});
    EXPECT_EQ(result.exit_code, 99);
    EXPECT_NE(ReadFile(dir / "probe.log").find("faultinject: KELVOR_FAULT_"), std::string::npos);
    // The probe's first step writes this file, so its absence shows that the program's own work
    // never began.
    EXPECT_FALSE(FileExists(dir / "w"));
  }
}

// An unset mode means count, and without paths no report, trace or changes are written; all 23
// steps must still be performed and logged.
TEST(FaultInjectionSettings, WithoutSettingsCallsOnlyPassThrough) {
  TempDir dir;
  ProcessResult result =
      RunProcess(KELVOR_FAULTINJECT_PROBE, {},
                 {dir.path(), "", dir / "probe.log", {"LD_PRELOAD=" + PreloadLibraryPath()}});
  EXPECT_EQ(result.exit_code, 0);
  for (const auto& step : kSteps) EXPECT_TRUE(Performed(step, dir)) << step.name;
  EXPECT_EQ(ParseLog(ReadFile(dir / "probe.log")).size(), std::size(kSteps));
}

}  // namespace
}  // namespace kelvor::faultinject
