// The entry and the command dispatch.
#include "app/dispatch.h"

#include <array>

#include "app/messages.h"
#include "commands/commands.h"
#include "platform/process.h"
#include "textutil/arguments.h"
#include "textutil/console_line.h"
#include "textutil/keyboard.h"
#include "textutil/program_end.h"
#include "textutil/text_channel.h"

namespace kelvor::app {
namespace {

using Command = void (*)();

struct CommandLetter {
  char letter;  // lower case; the upper-case letter selects it too
  Command command;
};

constexpr std::array<CommandLetter, 5> kCommands = {{
    {'a', commands::AddCommand},
    {'d', commands::DeleteCommand},
    {'e', commands::ExportCommand},
    {'l', commands::ListCommand},
    {'p', commands::PackCommand},
}};

[[noreturn]] void ShowUsage() {
  for (std::string_view line : messages::kUsageLines) textutil::WriteConsoleLine({line});
  textutil::EndProgram(0);
}

Command SelectCommand(char letter) {
  for (const CommandLetter& entry : kCommands) {
    if (letter == entry.letter || letter == entry.letter - 'a' + 'A') return entry.command;
  }
  return nullptr;
}

}  // namespace

void StartProgram(int argc, const char* const* argv) {
  platform::ReserveStandardHandles();
  textutil::StartKeyboard();
  platform::InstallOutOfMemoryStop();
  textutil::SetArguments(argc, argv);
  textutil::OpenTextWrite(textutil::ConsoleOut(), "");
}

void RunProgram(int argc, const char* const* argv) {
  StartProgram(argc, argv);
  textutil::WriteLineEnd(textutil::ConsoleOut());
  textutil::WriteConsoleLine({messages::kBanner});
  if (textutil::ArgumentCount() < 2) ShowUsage();
  std::string word = textutil::ArgumentText(1);
  if (word.size() != 1) ShowUsage();
  Command command = SelectCommand(word[0]);
  if (command == nullptr) ShowUsage();
  command();
  textutil::EndProgram(0);
}

}  // namespace kelvor::app
