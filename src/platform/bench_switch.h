// The switches of the benchmark build (the CMake option
// KELVOR_BENCH_SWITCHES): each turns off one of the program's speed-ups,
// so that a whole-process benchmark can time it on and off
// (bench/README.md). In every other build nothing is ever off and nothing
// is read.
#pragma once

#include <string_view>

namespace kelvor::platform {

#ifdef KELVOR_BENCH_SWITCHES
// Whether KELVOR_BENCH_OFF, a list of names separated by commas, names
// `name`.
bool BenchSwitchedOff(std::string_view name);
#else
constexpr bool BenchSwitchedOff(std::string_view) {
  return false;
}
#endif

}  // namespace kelvor::platform
