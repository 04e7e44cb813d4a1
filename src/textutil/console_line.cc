#include "textutil/console_line.h"

#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::textutil {

void WriteConsoleLine(std::initializer_list<std::string_view> parts) {
  WriteText(ConsoleOut(), JoinText(parts));
  WriteLineEnd(ConsoleOut());
}

}  // namespace kelvor::textutil
