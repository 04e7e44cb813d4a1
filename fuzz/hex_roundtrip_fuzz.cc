// Any bytes shown as hexadecimal pairs and read back are the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string shown = kelvor::testsupport::ShowHex(bytes);
  if (shown.size() != 3 * size) __builtin_trap();
  if (kelvor::testsupport::Hex(shown) != bytes) __builtin_trap();
  return 0;
}
