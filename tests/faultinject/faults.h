// The settings of the fault-injection preload library (see preload.cc),
// turned into the environment entries that put it in front of a program.
#pragma once

#include <string>
#include <vector>

namespace kelvor::faultinject {

struct FaultSettings {
  std::string mode = "count";  // count, kill, enospc or eio
  long at = 0;                 // the call to act on, from 1
  bool sticky = false;         // enospc/eio: every later call fails too
  bool opens = false;          // opens that create or truncate count too
  std::string report;          // file that receives the number of calls
  std::string trace;           // file that receives one line per call
};

// LD_PRELOAD and the KELVOR_FAULT_* entries; also lets the library go in
// front of a program built with AddressSanitizer.
std::vector<std::string> FaultEnvironment(const FaultSettings& settings);

// The built preload library.
std::string PreloadLibraryPath();

// The number in a report file, or -1 when there is none.
long ReadCallCount(const std::string& report);

}  // namespace kelvor::faultinject
