/*
 * Writes one console line from several parts, joined first so that the channel gets them as one
 * text.
 */
#include "commands/console_lines.h"

#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {

void WriteLine(std::initializer_list<std::string_view> parts) {
  textutil::WriteText(textutil::ConsoleOut(), textutil::JoinText(parts));
  textutil::WriteLineEnd(textutil::ConsoleOut());
}

}  // namespace kelvor::commands
