// A test program that drives the front end's keyboard services through the
// real code: kelvor_probe ACTION [ARGS...]
//
//   ask PROMPT [COUNT]  puts COUNT (1) questions, writes "yes" or "no" after each
//   keys COUNT          reads COUNT key codes and writes them
//   lines COUNT         reads COUNT keyboard lines and writes each in brackets
//   pause               waits for a keyboard line, then writes "after"
//   error MESSAGE       the error exit
//   lineerror N MESSAGE the error exit naming line N
//   spin                writes "spinning", then works on files without end
#include <cstdlib>
#include <string>

#include "app/dialogue.h"
#include "app/dispatch.h"
#include "textutil/arguments.h"
#include "textutil/keyboard.h"
#include "textutil/line_counter.h"
#include "textutil/named_file.h"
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
  for (int i = Count(3); i > 0; --i) WriteLine(app::AskYesNo(ArgumentText(2)) ? "yes" : "no");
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

void Spin() {
  WriteLine("spinning");
  textutil::WriteOutConsole();
  for (long i = 0; i < 100000000; ++i) textutil::NamedFileErase("kelvor-probe-missing-file");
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
  if (action == "error") app::ErrorExit(textutil::ArgumentText(2));
  if (action == "lineerror") {
    textutil::LineCounter =
        static_cast<std::uint16_t>(std::atoi(textutil::ArgumentText(2).c_str()));
    app::LineErrorExit(textutil::ArgumentText(3));
  }
  if (action == "spin") Spin();
  textutil::EndProgram(0);
}
