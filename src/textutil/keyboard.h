// The keyboard: single keys and the edited keyboard line.
//
// Keys come from the controlling terminal, never from the standard input;
// a process without a terminal (a batch job) reads them from the standard
// input instead. Cursor and function keys give 0 and then a second code,
// the PC scan code where one exists. At a terminal whose locale speaks
// UTF-8 a typed letter is one key, its CP866 code, and the echo shows it
// in UTF-8; a letter the code page lacks is no key (console_charset.h).
// Ctrl-C while a key or a line is awaited is a break: the waiting input
// is dropped, "^C" and a line end appear on the screen and the program
// ends with exit code 255.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvor::textutil {

// ReadKeyCode's answer when a batch job's input has ended.
inline constexpr int kNoMoreKeys = -1;

// Sets up the keyboard and break handling; the first step of the program.
void StartKeyboard();

// True when a key is waiting, or the second code of an extended key is
// still to be taken (also at the end of a batch job's input); never waits.
bool KeyAvailable();
// The next key's character code, or 0 for an extended key, whose second
// code the next call gives. Waits for a key; kNoMoreKeys at the end of a
// batch job's input.
int ReadKeyCode();
// Readies the terminal for keys ahead of a question, so that keys typed
// from now on are taken as keys.
void PrepareKeyboard();

// Reads one edited line (at most 126 characters, then CR LF) into
// `buffer`; gives the number of bytes stored, 0 at the end of a batch
// job's input. The refill of KeyboardLine.
std::size_t ReadKeyboardLine(char* buffer, std::size_t size);

// The second code of the escape sequence `sequence` (the bytes after the
// Esc), 0 for a sequence without one.
int ExtendedKeyCode(std::string_view sequence);

}  // namespace kelvor::textutil
