// The settings of the fault-injection preload library (see preload.cc),
// turned into the environment entries that put it in front of a program.
#pragma once

#include <string>
#include <vector>

namespace kelvor::faultinject {

struct FaultSettings {
  std::string mode = "count";  // count, kill, term, enospc, eio or einval
  long at = 0;                 // the call to act on, from 1
  bool sticky = false;         // enospc/eio: every later call fails too
  bool opens = false;          // opens that create or truncate count too
  std::string call;            // at and sticky count calls of this name alone
  std::string report;          // file that receives the number of calls
  std::string trace;           // file that receives one line per call
  std::string changes;         // file that receives every change, with its bytes
};

// LD_PRELOAD and the KELVOR_FAULT_* entries; also lets the library go in
// front of a program built with AddressSanitizer.
std::vector<std::string> FaultEnvironment(const FaultSettings& settings);

// The built preload library.
std::string PreloadLibraryPath();

// The number in a report file, or -1 when there is none.
long ReadCallCount(const std::string& report);

// The lines of a trace file, one a call: "<number> <call> <arguments>";
// none when there is no such file.
std::vector<std::string> ReadTrace(const std::string& trace);

// Whether a trace line is the call `call` (write, fsync, rename,
// renameat2, link, unlink) on the file `name`: its last argument is `name`
// or a path that ends in "/name".
bool IsCallOn(const std::string& line, const std::string& call, const std::string& name);

// The number of the first call of a trace that IsCallOn finds, or 0.
long FirstCallOn(const std::vector<std::string>& trace, const std::string& call,
                 const std::string& name);

// Settings that kill a run just before its last write into the file
// `name`, from the trace of a fault-free run of the same command (`at` is
// 0 when it made none). An update of a library cut there has overwritten
// the library's old index and leaves its journal hot.
FaultSettings KillBeforeLastWrite(const std::vector<std::string>& trace, const std::string& name);

}  // namespace kelvor::faultinject
