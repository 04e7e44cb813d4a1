// The character set the console and the keyboard speak, and how a text
// from outside the program is shown at a terminal.
//
// The program keeps its text in code page 866, and files and pipes get it
// so. A terminal whose locale speaks UTF-8 is shown the program's text in
// UTF-8 and types UTF-8, which the keyboard turns into CP866 characters.
// The words of the command line are the file system's bytes: wherever a
// line shows one (a library or file name, a variant number as typed, a
// name made from them), its bytes are written as they are, never
// converted.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kelvor::textutil {

// How CP866 text is shown on one UTF-8 terminal: converted, except the
// runs of non-ASCII bytes that come from the words of the command line.
class Utf8Console {
 public:
  // The words whose bytes are shown as they are.
  void KeepAsTyped(std::string_view word);
  // The UTF-8 bytes to write for the CP866 text.
  std::string Show(std::string_view cp866) const;

 private:
  bool Kept(std::string_view run, bool ends_text) const;

  std::set<std::string, std::less<>> kept_;  // runs of bytes 0x80 and above
};

// Decides, once at the start after the arguments are set, whether the
// console and the keyboard speak UTF-8: the locale's character set, or,
// for a locale that is named but not installed, the codeset in its name.
void StartConsoleCharset();
// True when the standard output is a terminal; the list pauses only then.
bool ConsoleIsTerminal();
// True when what is written to the standard output is converted to UTF-8.
bool ConsoleSpeaksUtf8();
// True when the keys and the screen of the terminal speak UTF-8.
bool KeyboardSpeaksUtf8();
// The bytes that show CP866 text on the console.
std::string ConsoleBytes(std::string_view cp866);
// The bytes that show CP866 text on the screen of the keyboard.
std::string ScreenBytes(std::string_view cp866);
// Appends a text that did not come from the program itself (a note of a
// library, the key that answered a question) as the console is to show
// it. At a terminal each control character is shown in caret notation, as
// the terminal echoes a control key (Esc as "^[", byte 127 as "^?"), so
// that none of them moves the cursor or starts a control sequence; into a
// file or a pipe the bytes stay as they are.
void AppendShown(std::string& out, std::string_view text);

}  // namespace kelvor::textutil
