/*
 * Compares the name with whole entries of an environment variable's list: in "a,bc" it finds "bc"
 * but not "b". An unset variable counts as an empty list.
 */
#include "platform/bench_switch.h"

#ifdef KELVOR_BENCH_SWITCHES
#include <cstdlib>

namespace kelvor::platform {

bool BenchSwitchedOff(std::string_view name) {
  const char* off = std::getenv("KELVOR_BENCH_OFF");
  for (std::string_view rest = off == nullptr ? "" : off; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == name) return true;
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
  }
  return false;
}

}  // namespace kelvor::platform
#endif
