// The console dialogue every command uses: the yes/no question and the
// error exits.
#pragma once

#include <cstdint>
#include <string_view>

#include "textutil/console_line.h"

namespace kelvor::dialogue {

// Writes the prompt and " (y/n)? ", waits for y, Y, n, N or Esc at the
// keyboard (other keys are ignored), echoes that key and a line end;
// true for yes.
bool AskYesNo(const textutil::Message& prompt);
// Writes the message as one line and ends the program with exit code 1.
[[noreturn]] void ErrorExit(const textutil::Message& message);
// Writes "Ошибка в строке " + line + " : " + message as one line and ends
// the program with exit code 1.
[[noreturn]] void LineErrorExit(std::uint16_t line, const textutil::Message& message);

}  // namespace kelvor::dialogue
