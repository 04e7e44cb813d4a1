// The entry and the command dispatch.
#include "app/dispatch.h"

#include <array>
#include <optional>
#include <string>

#include "app/messages.h"
#include "commands/commands.h"
#include "platform/process.h"
#include "textutil/arguments.h"
#include "textutil/console_charset.h"
#include "textutil/console_line.h"
#include "textutil/keyboard.h"
#include "textutil/program_end.h"
#include "textutil/text_channel.h"

namespace kelvor::app {
namespace {

// What the command line gives a command: argument 2 and argument 3.
struct CommandArguments {
  std::string LibraryName;
  commands::Parameter Parameter;
};

constexpr int kCommandArgument = 1;
constexpr int kLibraryArgument = 2;
constexpr int kParameterArgument = 3;

using Command = void (*)(const CommandArguments&);

struct CommandLetter {
  char Letter;  // lower case; the upper-case letter selects it too
  Command Action;
};

void Add(const CommandArguments& arguments) {
  commands::AddCommand(arguments.LibraryName, arguments.Parameter);
}
void Delete(const CommandArguments& arguments) {
  commands::DeleteCommand(arguments.LibraryName, arguments.Parameter);
}
void Export(const CommandArguments& arguments) {
  commands::ExportCommand(arguments.LibraryName, arguments.Parameter);
}
void List(const CommandArguments& arguments) {
  commands::ListCommand(arguments.LibraryName);
}
void Pack(const CommandArguments& arguments) {
  commands::PackCommand(arguments.LibraryName);
}
void Check(const CommandArguments& arguments) {
  commands::CheckCommand(arguments.LibraryName);
}
void Recover(const CommandArguments& arguments) {
  commands::RecoverCommand(arguments.LibraryName, arguments.Parameter);
}

// The usage text names the first five; the check and the recovery are
// described by the manual.
constexpr std::array<CommandLetter, 7> kCommands = {{
    {'a', Add},
    {'d', Delete},
    {'e', Export},
    {'l', List},
    {'p', Pack},
    {'c', Check},
    {'r', Recover},
}};

[[noreturn]] void ShowUsage() {
  for (std::string_view line : messages::kUsageLines) textutil::WriteConsoleLine({line});
  textutil::EndProgram(0);
}

// Arguments 2 and 3; the command line holds at least 2. The library's
// name is taken whole, so that a name too long for a file name is refused
// rather than cut to another file's.
CommandArguments ReadCommandArguments() {
  CommandArguments arguments{textutil::WholeArgument(kLibraryArgument), std::nullopt};
  if (textutil::ArgumentCount() >= kParameterArgument) {
    arguments.Parameter = textutil::ArgumentText(kParameterArgument);
  }
  return arguments;
}

// "kelvor X.Y.Z" and a Linux line end, without the banner.
[[noreturn]] void ShowVersion() {
  textutil::WriteText(textutil::ConsoleOut(), messages::kVersionLine);
  textutil::EndWrite(textutil::ConsoleOut());
  textutil::EndProgram(0);
}

Command SelectCommand(char letter) {
  for (const CommandLetter& entry : kCommands) {
    if (letter == entry.Letter || letter == entry.Letter - 'a' + 'A') return entry.Action;
  }
  return nullptr;
}

}  // namespace

void StartProgram(int argc, const char* const* argv) {
  platform::ReserveStandardHandles();
  textutil::StartKeyboard();
  platform::InstallOutOfMemoryStop();
  textutil::SetArguments(argc, argv);
  textutil::StartConsoleCharset();
  textutil::OpenTextWrite(textutil::ConsoleOut(), "");
}

void RunProgram(int argc, const char* const* argv) {
  StartProgram(argc, argv);
  if (textutil::WholeArgument(kCommandArgument) == messages::kVersionOption) ShowVersion();
  textutil::WriteLineEnd(textutil::ConsoleOut());
  textutil::WriteConsoleLine({messages::kBanner});
  if (textutil::ArgumentCount() < kLibraryArgument) ShowUsage();
  std::string word = textutil::ArgumentText(kCommandArgument);
  if (word.size() != 1) ShowUsage();
  Command command = SelectCommand(word[0]);
  if (command == nullptr) ShowUsage();
  command(ReadCommandArguments());
  textutil::EndProgram(0);
}

}  // namespace kelvor::app
