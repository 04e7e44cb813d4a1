/*
 * Asks yes/no questions at the console and ends the program with a message. AskYesNo leaves its
 * prompt line open while it reads keys, and the line is closed either by Answer or when the keys
 * run out. Both error exits pass through WriteLineAndEnd, so they share the line output and exit
 * code 1.
 */
#include "dialogue/dialogue.h"

#include <string>

#include "dialogue/messages.h"
#include "textutil/console_charset.h"
#include "textutil/console_line.h"
#include "textutil/keyboard.h"
#include "textutil/program_end.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::dialogue {
namespace {

constexpr int kEscape = 27;

bool IsNo(int key) {
  return key == kEscape || key == 'n' || key == 'N';
}
bool IsYes(int key) {
  return key == 'y' || key == 'Y';
}

// Echoes the key that answered and ends the line.
bool Answer(int key, bool yes) {
  std::string echo;
  textutil::AppendShown(echo, std::string(1, static_cast<char>(key)));
  textutil::WriteText(textutil::ConsoleOut(), echo);
  textutil::WriteLineEnd(textutil::ConsoleOut());
  return yes;
}

// The whole line, then the end of the program.
[[noreturn]] void WriteLineAndEnd(const textutil::Message& line) {
  textutil::WriteConsoleLine(line);
  textutil::EndProgram(1);
}

}  // namespace

bool AskYesNo(const textutil::Message& prompt) {
  // The keyboard is prepared before the prompt appears, ahead of the first key read.
  textutil::PrepareKeyboard();
  prompt.Write(textutil::ConsoleOut());
  textutil::WriteText(textutil::ConsoleOut(), messages::kYesNoHint);
  textutil::EndWrite(textutil::ConsoleOut());
  for (;;) {
    int key = textutil::ReadKeyCode();
    // Counts as no. Without this exit the loop would go on asking for keys that cannot come.
    if (key == textutil::kNoMoreKeys) {
      textutil::WriteLineEnd(textutil::ConsoleOut());
      return false;
    }
    // Unread, the second code would pass for a key of its own: 89, for instance, equals 'Y'. The
    // key stays 0, which is neither yes nor no, so the loop goes on.
    if (key == 0) textutil::ReadKeyCode();  // the second code of an extended key
    if (IsNo(key) || IsYes(key)) return Answer(key, IsYes(key));
  }
}

void ErrorExit(const textutil::Message& message) {
  WriteLineAndEnd(message);
}

void LineErrorExit(std::uint16_t line, const textutil::Message& message) {
  std::string number = textutil::IntToText(line);
  textutil::Message whole({messages::kLineErrorStart, number, messages::kLineErrorSeparator});
  whole.Append(message);
  WriteLineAndEnd(whole);
}

}  // namespace kelvor::dialogue
