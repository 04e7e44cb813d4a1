// The face the console shows, and how a text from outside the program is
// shown at a terminal.
//
// The program keeps its text in code page 866. The locale decides, once at
// the start, which of two faces the console shows, at a terminal and into
// a file or a pipe alike:
// - the C or POSIX locale (or none named): the DOS face, the program's text
//   in CP866 with lines ending in CR LF;
// - any other locale: the Linux face, the program's text in the locale's
//   charset (UTF-8, or another through the C library's conversion, a
//   character it lacks shown as '?') with lines ending in LF. The keys
//   typed at a terminal come in that charset and become CP866 characters.
// A locale that is named but not installed speaks the codeset its name
// gives; one whose name gives none is the C locale, as the C library takes
// it. The words of the command line are the file system's bytes: a line
// that shows one writes it as it is, never converted (WriteName).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::textutil {

// The program's text in a charset other than CP866 and UTF-8, and the keys
// typed in it: a table that the C library's conversion makes once.
class TableCharset {
 public:
  // The table for the charset `codeset`; when the C library cannot convert
  // into it, or it does not keep ASCII as it is, ASCII, every other
  // character becoming kUnmappedByte.
  explicit TableCharset(const std::string& codeset);
  // Appends the charset's bytes for CP866 text.
  void Append(std::string& out, std::string_view cp866) const;
  // The CP866 character that a byte of 0x80 or more typed in the charset
  // gives, or -1 when it gives none (a character the code page lacks, or a
  // part of one that takes more bytes).
  int TypedCharacter(unsigned char byte) const;

 private:
  std::vector<std::string> shown_;  // for each CP866 byte
  std::array<int, 256> typed_{};
};

// Decides the face, once at the start, from the locale: its character set
// or, for a locale that is named but not installed, the codeset in its
// name.
void StartConsoleCharset();
// True when the standard output is a terminal; the list pauses only then.
bool ConsoleIsTerminal();
// True in the Linux face.
bool LinuxFace();
// True when the console's charset is UTF-8 (the Linux face of a UTF-8
// locale).
bool ConsoleSpeaksUtf8();
// True when the keys typed at the terminal come in UTF-8.
bool KeyboardSpeaksUtf8();
// For a terminal of another charset of the Linux face, the CP866 character
// that a typed byte of 0x80 or more gives, or -1; the byte itself in the
// DOS face and at a UTF-8 terminal.
int TypedCharacter(unsigned char byte);
// The line end of the console and of the screen: CR LF in the DOS face,
// LF in the Linux face.
std::string_view ConsoleLineEnd();
// The bytes that show the program's CP866 text on the console and on the
// screen.
std::string ConsoleBytes(std::string_view cp866);
// Appends a text that did not come from the program itself (a note of a
// library, the key that answered a question) as the console is to show
// it. At a terminal each control character is shown in caret notation, as
// the terminal echoes a control key (Esc as "^[", byte 127 as "^?"), so
// that none of them moves the cursor or starts a control sequence; into a
// file or a pipe the bytes stay as they are.
void AppendShown(std::string& out, std::string_view text);

}  // namespace kelvor::textutil
