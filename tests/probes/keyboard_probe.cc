// A test program that drives the front end's keyboard services through the
// real code: kelvor_probe ACTION [ARGS...]
//
//   ask PROMPT [COUNT]  puts COUNT (1) questions, writes "yes" or "no" after each
//   keys COUNT          reads COUNT key codes and writes them
//   lines COUNT         reads COUNT keyboard lines and writes each in brackets
//   pause               waits for a keyboard line, then writes "after"
//   error MESSAGE       the error exit
//   lineerror N MESSAGE the error exit naming line N
//   available           writes KeyAvailable, waits for a key, then writes
//                       KeyAvailable and the codes around its second code
//   writefile NAME      writes "console" to ConsoleOut and "file" to the file NAME
//   spin                writes "spinning", then works on files without end
//   keymode-error       readies the keyboard, then the error exit
//   keymode-oom         readies the keyboard, then runs out of memory
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/dispatch.h"
#include "dialogue/dialogue.h"
#include "platform/file.h"
#include "textutil/arguments.h"
#include "textutil/keyboard.h"
#include "textutil/program_end.h"
#include "textutil/text_channel.h"

namespace kelvor {
namespace {

using textutil::ArgumentText;
using textutil::ConsoleOut;

int Count(int position) {
  std::string text = ArgumentText(position);
  return text.empty() ? 1 : std::atoi(text.c_str());
}

void WriteLine(const std::string& line) {
  textutil::WriteText(ConsoleOut(), line);
  textutil::WriteLineEnd(ConsoleOut());
}

void Ask() {
  for (int i = Count(3); i > 0; --i) WriteLine(dialogue::AskYesNo(ArgumentText(2)) ? "yes" : "no");
}

void Keys() {
  for (int i = Count(2); i > 0; --i) {
    textutil::WriteNumber(ConsoleOut(), textutil::ReadKeyCode());
    textutil::WriteText(ConsoleOut(), " ");
  }
  textutil::WriteLineEnd(ConsoleOut());
}

void Lines() {
  for (int i = Count(2); i > 0; --i) {
    std::string line = textutil::ReadToLineEnd(textutil::KeyboardLine());
    textutil::SkipLine(textutil::KeyboardLine());
    WriteLine("[" + line + "]");
  }
}

void Pause() {
  textutil::SkipLine(textutil::KeyboardLine());
  WriteLine("after");
}

void WriteFlag(bool flag) {
  textutil::WriteText(ConsoleOut(), flag ? "1 " : "0 ");
  textutil::EndWrite(ConsoleOut());
}

void Available() {
  WriteFlag(textutil::KeyAvailable());
  textutil::WriteOutConsole();
  while (!textutil::KeyAvailable()) ::usleep(1000);
  WriteFlag(true);
  textutil::WriteNumber(ConsoleOut(), textutil::ReadKeyCode());
  textutil::WriteText(ConsoleOut(), " ");
  WriteFlag(textutil::KeyAvailable());
  textutil::WriteNumber(ConsoleOut(), textutil::ReadKeyCode());
  textutil::WriteLineEnd(ConsoleOut());
}

void WriteToFile(const std::string& name) {
  WriteLine("console");
  textutil::TextChannel file;
  textutil::OpenTextWrite(file, name);
  textutil::WriteText(file, "file");
  WriteLine("console");
  textutil::CloseText(file);
}

void Spin() {
  WriteLine("spinning");
  textutil::WriteOutConsole();
  for (long i = 0; i < 100000000; ++i) platform::Files().Erase("kelvor-probe-missing-file");
}

[[noreturn]] void RunOutOfMemory() {
  std::size_t huge = std::size_t{1} << 62;
  auto block = std::make_unique<char[]>(huge);
  block[huge - 1] = 1;
  textutil::EndProgram(0);
}

}  // namespace
}  // namespace kelvor

int main(int argc, char** argv) {
  using namespace kelvor;
  app::StartProgram(argc, argv);
  std::string action = textutil::ArgumentText(1);
  if (action == "ask") Ask();
  if (action == "keys") Keys();
  if (action == "lines") Lines();
  if (action == "pause") Pause();
  if (action == "error") dialogue::ErrorExit(textutil::ArgumentText(2));
  if (action == "lineerror") {
    auto line = static_cast<std::uint16_t>(std::atoi(textutil::ArgumentText(2).c_str()));
    dialogue::LineErrorExit(line, textutil::ArgumentText(3));
  }
  if (action == "available") Available();
  if (action == "spin") Spin();
  if (action == "writefile") WriteToFile(textutil::ArgumentText(2));
  if (action.starts_with("keymode-")) textutil::PrepareKeyboard();
  if (action == "keymode-error") dialogue::ErrorExit("stop");
  if (action == "keymode-oom") RunOutOfMemory();
  textutil::EndProgram(0);
}
