#include "textutil/diagnostics.h"

#include <cstring>
#include <string>

#include "platform/file.h"
#include "textutil/text_channel.h"

namespace kelvor::textutil {

// What the console holds goes out first, so that the two streams keep
// their order where they meet.
void SayOnStandardError(std::string_view text) {
  WriteOutConsole();
  std::string line = "kelvor: ";
  line.append(text);
  line += '\n';
  std::size_t put = 0;
  platform::Files().Write(platform::kStandardError, line.data(), line.size(), &put);
}

void SayFileError(std::string_view name, int error) {
  std::string text(name);
  text.append(": ").append(SystemErrorText(error));
  SayOnStandardError(text);
}

std::string_view SystemErrorText(int error) {
  return std::strerror(error);
}

}  // namespace kelvor::textutil
