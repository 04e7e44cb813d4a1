// The crash matrix: runs one command with a crash or an I/O error at every
// call it makes that changes files, and checks after each run that the
// library holds exactly its old bytes or exactly its new bytes.
//
// For a case it (1) builds the template directory from the case's files
// and set-up commands, (2) runs the command once, fault-free, counting its
// calls and taking the new bytes, (3) for every mode and every call number
// N, copies the template afresh, runs the command with the fault at N
// (answers come from the standard input, there is no terminal), runs the
// check command fault-free on the result and compares the library bytes
// with the old and the new ones.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "faultinject/spawn.h"

namespace kelvor::faultinject {

struct MatrixStep {
  std::vector<std::string> arguments;
  std::string input;  // bytes on the standard input: the answers to questions
  // A set-up step may run under the fault library too (FaultEnvironment),
  // to leave what a crash leaves; `killed`: it must end by its SIGKILL.
  std::vector<std::string> environment = {};
  bool killed = false;
};

struct CrashCase {
  std::string name;
  std::string program;                                     // empty: the built kelvor
  std::string template_dir;                                // copied first; empty: none
  std::vector<std::pair<std::string, std::string>> files;  // then these: name, bytes
  std::vector<MatrixStep> setup;  // run once in the template, fault-free, must exit 0
  // Run in every fresh copy of the template, before the command: what they
  // leave belongs to the very files they ran on and is not carried over by
  // a copy (a journal knows the file of its library).
  std::vector<MatrixStep> in_place;
  MatrixStep command;              // the command under test
  std::string library;             // the file that must be old or new
  std::vector<std::string> check;  // run fault-free on every result, e.g. {"l", "LIB.VAR"}
  // kill, enospc, eio; "enospc+" and "eio+" keep failing every later call.
  std::vector<std::string> modes = {"kill", "enospc", "eio"};
  bool opens = false;     // also count opens that create or truncate
  int expected_exit = 0;  // of the fault-free run

  // Non-empty: only the calls whose line in the fault-free run's trace
  // holds this text ("open LIB.VAR-journal") get a fault.
  std::string only_calls;
  // A command that creates the library: an empty file counts as its old
  // state too (it opens as an empty library).
  bool old_may_be_empty = false;
  // Non-empty: wherever the library holds its new bytes, this file must
  // hold the library's old ones (the backup a pack keeps).
  std::string backup;
  // Non-empty: a single injected error (enospc, eio) must end the command
  // with exit code 1 and one of these as its last line, unless the failed call's
  // trace line holds one of `passed_over` (a call whose failure the
  // command rightly goes past, such as a write to the standard output).
  std::vector<std::string> failure_lines;
  std::vector<std::string> passed_over;
};

// A case of the built kelvor: `arguments` with `input` as the answers,
// changing `library`, checked by listing it ("l" also rolls back a journal
// left behind).
CrashCase KelvorCase(const std::string& name, const std::string& library,
                     const std::vector<std::string>& arguments, const std::string& input = "");

// Test names and failure messages show a case by its name.
inline void PrintTo(const CrashCase& c, std::ostream* out) {
  *out << c.name;
}

enum class Verdict {
  Old,         // the library holds its old bytes
  New,         // the library holds its new bytes
  Other,       // anything else: torn, lost, or absent where it should be
  Unreadable,  // old or new bytes, but the check command failed on them
  SilentLoss,  // the change was lost, yet the command ended with exit code 0
  Crashed,     // the command died of a signal other than the injected kill
  NotReached,  // the run made fewer calls than the fault-free one
  NoBackup,    // new bytes, but the backup does not hold the old ones
  Unreported,  // a failed call that the command did not report as it must
};

const char* NameOf(Verdict verdict);

struct MatrixRun {
  std::string mode;
  long at = 0;
  std::string call;  // the call at `at` in the fault-free run's trace
  ProcessResult command;
  ProcessResult check;
  Verdict verdict = Verdict::Old;
  std::string output;  // the command's output, for the report
};

// The last line of an output, without its line end.
std::string LastLine(const std::string& output);

struct MatrixReport {
  std::string name;
  long calls = 0;               // calls the fault-free run made
  long crash_points = 0;        // runs killed
  long injected_errors = 0;     // runs with a failed call
  std::string problem;          // set when the template or the fault-free run went wrong
  std::vector<MatrixRun> runs;  // every run, in order
  std::vector<MatrixRun> bad;   // every run whose verdict is neither Old nor New

  // "NAME: C calls, K crash points, E injected errors, B outcomes neither old nor new"
  std::string Summary() const;
  // One line per bad run.
  std::string Details() const;
};

MatrixReport RunCrashMatrix(const CrashCase& crash_case);

// The figures of several cases added up, from their reports or from the
// lines their reports' Summary() gave.
struct MatrixTotals {
  long cases = 0;
  long crash_points = 0;
  long injected_errors = 0;
  long bad = 0;  // outcomes neither old nor new

  void Add(const MatrixReport& report);
  // False, adding nothing, for a line that is not a Summary() line.
  bool Add(const std::string& summary_line);
  // "N cases, K crash points, E injected errors, B outcomes neither old nor new"
  std::string Summary() const;
};

// The calls of the case's fault-free run, one trace line each
// ("N call target"); empty when the template or the run went wrong.
std::vector<std::string> TraceCalls(const CrashCase& crash_case);

}  // namespace kelvor::faultinject
