/*
 * Drives a program through repeated runs in fresh copies of a template directory and turns what
 * each run leaves on disk into a verdict. BuildTemplate and RunBaseline come first, because they
 * fill the Baseline of old bytes, new bytes and call trace that the faulty runs are judged by.
 * RunOnce then restores the directory, starts the command with one fault, runs the check and hands
 * the results to Judge, and Tally files the run in the report. The runs share one Workspace with
 * fixed paths, so results must be read before the next start. Set-up functions return a problem
 * text, where an empty one means success.
 */
#include "faultinject/crash_matrix.h"

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include "faultinject/faults.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace kelvor::faultinject {

const char* NameOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::Old:
      return "old bytes";
    case Verdict::New:
      return "new bytes";
    case Verdict::Other:
      return "neither old nor new bytes";
    case Verdict::Unreadable:
      return "check command failed";
    case Verdict::SilentLoss:
      return "change lost but success reported";
    case Verdict::Crashed:
      return "crashed";
    case Verdict::NotReached:
      return "fault not reached";
    case Verdict::NoBackup:
      return "new bytes without the old ones in the backup";
    case Verdict::Unreported:
      return "failure not reported as it must be";
  }
  return "?";
}

// Strips the line ends at the back first, then cuts after the last remaining \r or \n. A lone \r
// counts as a break, so "progress 1\rthe end\r\n\r\n" gives "the end"; empty output gives "".
std::string LastLine(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::size_t start = text.find_last_of("\r\n");
  return start == std::string::npos ? text : text.substr(start + 1);
}

namespace {

namespace fs = std::filesystem;
using Snapshot = std::optional<std::string>;

// An absent file gives nullopt, which differs from the empty string of an empty file. Two absent
// files compare equal, so a library that did not exist before can be an old state too.
Snapshot SnapshotOf(const std::string& path) {
  if (!testsupport::FileExists(path)) return std::nullopt;
  return testsupport::ReadFile(path);
}

// The places one matrix works in, inside a temporary directory of its own.
class Workspace {
 public:
  explicit Workspace(const CrashCase& c)
      : case_(c),
        program_(fs::absolute(c.program.empty() ? testsupport::KelvorPath() : c.program)) {}

  std::string Template() const { return dir_ / "template"; }
  std::string Run() const { return dir_ / "run"; }
  std::string Report() const { return dir_ / "calls.report"; }
  std::string Trace() const { return dir_ / "calls.trace"; }
  std::string Output() const { return dir_ / "output"; }
  Snapshot Library() const { return Take(case_.library); }
  // A file of the run's directory; none for an empty name.
  Snapshot Take(const std::string& name) const {
    return name.empty() ? std::nullopt : SnapshotOf(Run() + "/" + name);
  }

  // A fresh copy of the template, with the case's steps in place run in
  // it; the problem, if any.
  std::string Restore() const {
    // Removing the whole directory keeps journals and changed files of the run before from leaking
    // into this one.
    fs::remove_all(Run());
    fs::copy(Template(), Run(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& step : case_.in_place) {
      std::string problem = RunStep(Run(), step);
      if (!problem.empty()) return problem;
    }
    return "";
  }

  // A set-up step, which must end as it is meant to; the problem, if any.
  std::string RunStep(const std::string& where, const MatrixStep& step) const {
    ProcessResult r = Start(where, step, step.environment);
    // A step meant to be killed that finishes normally is a problem too: it did not leave the
    // state the case needs.
    bool as_meant = step.killed ? r.signal == SIGKILL : r.exit_code == 0;
    return as_meant ? "" : "set-up step ended with " + Describe(r);
  }

  // The environment comes from the parameter, not from step.environment. RunStep passes the step's
  // own on, while the command under test gets the fault settings instead.
  ProcessResult Start(const std::string& where, const MatrixStep& step,
                      std::vector<std::string> environment) const {
    testsupport::WriteFile(dir_ / "input", step.input);
    return RunProcess(program_, step.arguments,
                      {where, dir_ / "input", Output(), std::move(environment)});
  }

  ProcessResult Check() const { return Start(Run(), {case_.check, ""}, {}); }

 private:
  // Held by reference, so the case must outlive the workspace.
  const CrashCase& case_;
  std::string program_;
  testsupport::TempDir dir_;
};

// Builds the template; the problem, if any.
std::string BuildTemplate(const CrashCase& c, const Workspace& w) {
  fs::create_directory(w.Template());
  if (!c.template_dir.empty()) {
    std::error_code error;
    // The error_code overload turns a missing fixture directory into a problem text instead of an
    // exception.
    fs::copy(c.template_dir, w.Template(), fs::copy_options::recursive, error);
    if (error) return "cannot copy " + c.template_dir + ": " + error.message();
  }
  for (const auto& [name, bytes] : c.files)
    testsupport::WriteFile(w.Template() + "/" + name, bytes);
  for (const auto& step : c.setup) {
    std::string problem = w.RunStep(w.Template(), step);
    if (!problem.empty()) return problem;
  }
  return "";
}

// Splits the sticky mark off the mode: "eio+" becomes mode "eio" with sticky set, while "eio"
// stays as it is with sticky clear.
FaultSettings SettingsFor(const CrashCase& c, const Workspace& w, const std::string& mode,
                          long at) {
  FaultSettings s;
  s.sticky = !mode.empty() && mode.back() == '+';
  s.mode = s.sticky ? mode.substr(0, mode.size() - 1) : mode;
  s.at = at;
  s.opens = c.opens;
  s.report = w.Report();
  return s;
}

// What the matrix compares every faulty run with.
struct Baseline {
  Snapshot old_bytes;
  Snapshot new_bytes;
  std::vector<std::string> trace;  // "N call arguments" for every call
};

// The second test accepts only a file that exists and is empty; an absent one passes only if it
// was absent in the baseline.
bool IsOld(const Snapshot& now, const CrashCase& c, const Baseline& base) {
  return now == base.old_bytes || (c.old_may_be_empty && now == std::string());
}

// Bytes that match neither state are settled first, whatever the check said. If the old and new
// bytes are equal, the run counts as New, since nothing can be seen as lost.
Verdict ByBytes(const Snapshot& now, const CrashCase& c, const Baseline& base,
                const MatrixRun& run) {
  bool old = IsOld(now, c, base);
  if (!old && now != base.new_bytes) return Verdict::Other;
  // An absent library can be a valid old state, and then a failing check is no evidence against
  // it.
  if (run.check.exit_code != 0 && now.has_value()) return Verdict::Unreadable;
  bool lost = now != base.new_bytes;
  // With the old bytes still there, exit code 0 is a false claim of success, and any other code is
  // an honest Old.
  return lost && run.command.exit_code == 0 ? Verdict::SilentLoss
         : lost                             ? Verdict::Old
                                            : Verdict::New;
}

// One matching fragment is enough, and an empty list matches nothing, so a case without
// passed_over excuses no call.
bool Holds(const std::string& text, const std::vector<std::string>& fragments) {
  for (const auto& f : fragments) {
    if (text.find(f) != std::string::npos) return true;
  }
  return false;
}

// A single failed call that matters ends the command with exit code 1 and
// one of the case's failure lines.
bool ReportedAsItMust(const CrashCase& c, const MatrixRun& run) {
  // A killed command cannot report anything, and a sticky error may also hit the write of the
  // message itself, so neither is held to the failure lines.
  if (c.failure_lines.empty() || run.mode == "kill" || run.mode.back() == '+') return true;
  if (Holds(run.call, c.passed_over)) return true;
  if (run.command.exit_code != 1) return false;
  const std::string last = LastLine(run.output);
  for (const auto& line : c.failure_lines) {
    if (last == line) return true;
  }
  return false;
}

// The order of the tests decides which verdict wins. A fault that never fired or a wrong signal is
// settled before the bytes are looked at, since the bytes would then say nothing about the fault.
Verdict Judge(const CrashCase& c, const MatrixRun& run, const Baseline& base, long reached,
              const Snapshot& now, const Snapshot& backup) {
  if (reached < run.at) return Verdict::NotReached;
  int expected_signal = run.mode == "kill" ? SIGKILL : 0;
  if (run.command.signal != expected_signal) return Verdict::Crashed;
  Verdict verdict = ByBytes(now, c, base, run);
  // Only new bytes need a backup; while the library still holds the old ones, nothing has been
  // replaced.
  if (verdict == Verdict::New && !c.backup.empty() && backup != base.old_bytes) {
    return Verdict::NoBackup;
  }
  // Only Old and New can turn into Unreported. A failed call that ends in SilentLoss or Other
  // keeps that more telling verdict.
  if ((verdict == Verdict::Old || verdict == Verdict::New) && !ReportedAsItMust(c, run)) {
    return Verdict::Unreported;
  }
  return verdict;
}

MatrixRun RunOnce(const CrashCase& c, const Workspace& w, const Baseline& base,
                  const std::string& mode, long at) {
  MatrixRun run;
  run.mode = mode;
  run.at = at;
  // Call numbers start at 1 and the trace at index 0, so call 1 is trace[0]. A number past the
  // trace gets an empty text.
  run.call = at <= long(base.trace.size()) ? base.trace[size_t(at - 1)] : "";
  w.Restore();
  run.command = w.Start(w.Run(), c.command, FaultEnvironment(SettingsFor(c, w, mode, at)));
  // Read before the check starts, because the check is given the same output path.
  run.output = testsupport::ReadFile(w.Output());
  long reached = ReadCallCount(w.Report());
  run.check = w.Check();
  // The library is read after the check on purpose: a check that rolls back a journal repairs the
  // file first, so a half-written library with a good journal is judged by its recovered bytes.
  run.verdict = Judge(c, run, base, reached, w.Library(), w.Take(c.backup));
  return run;
}

// The fault-free run; the problem, if any.
std::string RunBaseline(const CrashCase& c, const Workspace& w, Baseline* base, long* calls) {
  if (std::string problem = w.Restore(); !problem.empty()) return problem;
  // In-place steps may change the library, so with them the old bytes are those they left in the
  // run's directory, before the command starts.
  base->old_bytes = c.in_place.empty() ? SnapshotOf(w.Template() + "/" + c.library) : w.Library();
  FaultSettings counting = SettingsFor(c, w, "count", 0);
  counting.trace = w.Trace();
  ProcessResult r = w.Start(w.Run(), c.command, FaultEnvironment(counting));
  if (r.exit_code != c.expected_exit) {
    return "fault-free run ended with " + Describe(r) + ":\n" + testsupport::ReadFile(w.Output());
  }
  *calls = ReadCallCount(w.Report());
  base->trace = ReadTrace(w.Trace());
  ProcessResult check = w.Check();
  if (check.exit_code != 0) return "check of the fault-free result ended with " + Describe(check);
  // Taken after the check, as in RunOnce, so whatever the check does to the library affects both
  // sides of the comparison alike.
  base->new_bytes = w.Library();
  if (!c.backup.empty() && w.Take(c.backup) != base->old_bytes) {
    return "the fault-free run left no backup of the old bytes in " + c.backup;
  }
  // Without this, a command that changes nothing would give a matrix with no runs and no bad
  // outcomes, which looks like a pass.
  return *calls > 0 ? "" : "the command made no call that changes files";
}

void Tally(MatrixReport* report, MatrixRun run) {
  (run.mode == "kill" ? report->crash_points : report->injected_errors) += 1;
  // The bad run is copied here, before the next line moves it into runs; the two lines cannot
  // change places.
  if (run.verdict != Verdict::Old && run.verdict != Verdict::New) report->bad.push_back(run);
  report->runs.push_back(std::move(run));
}

// The calls that get a fault: every one, or those the case picks.
std::vector<long> CallsToFault(const CrashCase& c, const Baseline& base, long calls) {
  std::vector<long> picked;
  for (long at = 1; at <= calls; ++at) {
    const std::string line = at <= long(base.trace.size()) ? base.trace[size_t(at - 1)] : "";
    // A plain substring test on the fault-free trace line. With " write fd " and writes at calls
    // 1, 5 and 6, the result is {1, 5, 6}, in ascending order.
    if (c.only_calls.empty() || line.find(c.only_calls) != std::string::npos) picked.push_back(at);
  }
  return picked;
}

}  // namespace

CrashCase KelvorCase(const std::string& name, const std::string& library,
                     const std::vector<std::string>& arguments, const std::string& input) {
  CrashCase c;
  c.name = name;
  c.command = {arguments, input};
  c.library = library;
  c.check = {"l", library};
  return c;
}

MatrixReport RunCrashMatrix(const CrashCase& c) {
  MatrixReport report;
  report.name = c.name;
  Workspace w(c);
  Baseline base;
  report.problem = BuildTemplate(c, w);
  if (report.problem.empty()) report.problem = RunBaseline(c, w, &base, &report.calls);
  // Without a complete baseline there is nothing to compare with, so no faulty run is made.
  if (!report.problem.empty()) return report;
  const std::vector<long> picked = CallsToFault(c, base, report.calls);
  if (picked.empty()) report.problem = "no call holds \"" + c.only_calls + "\"";
  // Makes one run for each pair of mode and picked call, mode by mode: 10 calls in five modes, one
  // of them kill, give 10 crash points and 40 injected errors. With nothing picked, the loops do
  // nothing and the problem stands.
  for (const auto& mode : c.modes) {
    for (long at : picked) Tally(&report, RunOnce(c, w, base, mode, at));
  }
  return report;
}

// Works in a temporary directory of its own and makes no faulty run, so a case can use the trace
// to choose where to place a fault.
std::vector<std::string> TraceCalls(const CrashCase& c) {
  Workspace w(c);
  Baseline base;
  long calls = 0;
  if (!BuildTemplate(c, w).empty() || !RunBaseline(c, w, &base, &calls).empty()) return {};
  return base.trace;
}

std::string MatrixReport::Summary() const {
  std::ostringstream out;
  // MatrixTotals::Add parses this exact wording, so a change here needs the same change in its
  // pattern.
  out << name << ": " << calls << " calls, " << crash_points << " crash points, " << injected_errors
      << " injected errors, " << bad.size() << " outcomes neither old nor new";
  return out.str();
}

void MatrixTotals::Add(const MatrixReport& report) {
  cases += 1;
  crash_points += report.crash_points;
  injected_errors += report.injected_errors;
  bad += long(report.bad.size());
}

bool MatrixTotals::Add(const std::string& summary_line) {
  static const std::regex kSummary(
      "[^ ]+: [0-9]+ calls, ([0-9]+) crash points, ([0-9]+) injected errors, ([0-9]+) outcomes "
      "neither old nor new");
  // The match must cover the whole line, so a trailing \r or a space in the name is refused. The
  // number of calls is matched but not captured: "x: 1 calls, 2 crash points, 30 injected errors,
  // 4 outcomes neither old nor new" adds one case, 2, 30 and 4.
  std::smatch figures;
  if (!std::regex_match(summary_line, figures, kSummary)) return false;
  cases += 1;
  crash_points += std::stol(figures[1]);
  injected_errors += std::stol(figures[2]);
  bad += std::stol(figures[3]);
  return true;
}

std::string MatrixTotals::Summary() const {
  std::ostringstream out;
  out << cases << " cases, " << crash_points << " crash points, " << injected_errors
      << " injected errors, " << bad << " outcomes neither old nor new";
  return out.str();
}

std::string MatrixReport::Details() const {
  std::ostringstream out;
  for (const auto& run : bad) {
    out << run.mode << " at " << run.at << " (" << run.call << "): " << NameOf(run.verdict)
        << "; command " << Describe(run.command) << ", check " << Describe(run.check)
        << ", last line \"" << LastLine(run.output) << "\"\n";
  }
  return out.str();
}

}  // namespace kelvor::faultinject
