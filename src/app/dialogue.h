// The questions and error exits every command uses.
#pragma once

#include <string_view>

namespace kelvor::app {

// Writes the prompt and " (y/n)? ", waits for y, Y, n, N or Esc at the
// keyboard (other keys are ignored), echoes that key and a line end;
// true for yes.
bool AskYesNo(std::string_view prompt);
// Writes the message as one line and ends the program with exit code 1.
[[noreturn]] void ErrorExit(std::string_view message);
// Writes "Ошибка в строке " + LineCounter + " : " + message as one line and
// ends the program with exit code 1.
[[noreturn]] void LineErrorExit(std::string_view message);

}  // namespace kelvor::app
