/*
 * Turns fault settings into the environment entries of a child program, and reads back the call
 * count and the trace its run can leave. The two sides meet in KillBeforeLastWrite, which takes
 * the trace of one run and yields the settings of the next.
 */
#include "faultinject/faults.h"

#include <cstdlib>
#include <sstream>

#include "support/temp_dir.h"

namespace kelvor::faultinject {

std::string PreloadLibraryPath() {
  return KELVOR_FAULTINJECT_LIBRARY;
}

namespace {

// AddressSanitizer stops a program whose first loaded library is not its runtime, which a preload
// brings about. The option goes behind the inherited ones: detect_leaks=0 becomes
// detect_leaks=0:verify_asan_link_order=0.
std::string SanitizerOptions() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited ? std::string(inherited) + ":" : std::string();
  return "ASAN_OPTIONS=" + options + "verify_asan_link_order=0";
}

}  // namespace

std::vector<std::string> FaultEnvironment(const FaultSettings& settings) {
  std::vector<std::string> entries{"LD_PRELOAD=" + PreloadLibraryPath(), SanitizerOptions(),
                                   "KELVOR_FAULT_MODE=" + settings.mode};
  if (settings.at != 0) entries.push_back("KELVOR_FAULT_AT=" + std::to_string(settings.at));
  if (settings.sticky) entries.push_back("KELVOR_FAULT_STICKY=1");
  if (settings.opens) entries.push_back("KELVOR_FAULT_OPENS=1");
  if (!settings.call.empty()) entries.push_back("KELVOR_FAULT_CALL=" + settings.call);
  if (!settings.report.empty()) entries.push_back("KELVOR_FAULT_REPORT=" + settings.report);
  if (!settings.trace.empty()) entries.push_back("KELVOR_FAULT_TRACE=" + settings.trace);
  if (!settings.changes.empty()) entries.push_back("KELVOR_FAULT_CHANGES=" + settings.changes);
  return entries;
}

long ReadCallCount(const std::string& report) {
  if (!testsupport::FileExists(report)) return -1;
  std::string text = testsupport::ReadFile(report);
  char* end = nullptr;
  long count = std::strtol(text.c_str(), &end, 10);
  // The newline shows that the number was written whole: "12" alone gives -1, "12" and a newline
  // give 12.
  return end != text.c_str() && *end == '\n' ? count : -1;
}

std::vector<std::string> ReadTrace(const std::string& trace) {
  std::vector<std::string> lines;
  if (!testsupport::FileExists(trace)) return lines;
  std::istringstream in(testsupport::ReadFile(trace));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsCallOn(const std::string& line, const std::string& call, const std::string& name) {
  std::size_t blank = line.find(' ');
  if (blank == std::string::npos) return false;
  // The blank behind the call is compared too, so that rename does not match a renameat2 line.
  bool same_call = line.compare(blank + 1, call.size() + 1, call + " ") == 0;
  return same_call && (line.ends_with("/" + name) || line.ends_with(" " + name));
}

long FirstCallOn(const std::vector<std::string>& trace, const std::string& call,
                 const std::string& name) {
  for (const std::string& line : trace) {
    if (IsCallOn(line, call, name)) return std::stol(line);
  }
  return 0;
}

FaultSettings KillBeforeLastWrite(const std::vector<std::string>& trace, const std::string& name) {
  FaultSettings kill;
  kill.mode = "kill";
  for (const std::string& line : trace) {
    // Each match overwrites the one before, so the number of the last write stays.
    if (IsCallOn(line, "write", name)) kill.at = std::stol(line);
  }
  return kill;
}

}  // namespace kelvor::faultinject
