#include "faultinject/faults.h"

#include <cstdlib>

#include "support/temp_dir.h"

namespace kelvor::faultinject {

std::string PreloadLibraryPath() {
  return KELVOR_FAULTINJECT_LIBRARY;
}

namespace {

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
  if (!settings.report.empty()) entries.push_back("KELVOR_FAULT_REPORT=" + settings.report);
  if (!settings.trace.empty()) entries.push_back("KELVOR_FAULT_TRACE=" + settings.trace);
  return entries;
}

long ReadCallCount(const std::string& report) {
  if (!testing::FileExists(report)) return -1;
  std::string text = testing::ReadFile(report);
  char* end = nullptr;
  long count = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\n' ? count : -1;
}

}  // namespace kelvor::faultinject
