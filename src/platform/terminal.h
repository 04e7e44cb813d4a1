// The keyboard and the screen: the controlling terminal, or, for a process
// that has none, the standard input (keys) and nowhere (screen).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor::platform {

// Opens the controlling terminal; false when the process has none. The
// other calls open it on first use.
bool OpenTerminal();

// Puts the terminal into single-key mode (no line editing, no echo, Enter
// as CR; Ctrl-C still raises SIGINT). The saved modes come back at every
// end of the process. Nothing without a terminal.
void EnterKeyMode();

enum class InputWait { Byte, TimedOut, Ended, Interrupted };

// Waits up to `timeout_ms` (negative: without limit) for one byte of
// keyboard input. Ended: the input has ended (a batch job's standard input,
// or a terminal hung up). Interrupted: a signal is noted (PendingSignal).
InputWait WaitInputByte(int timeout_ms, unsigned char* byte);
// True when a byte can be taken without waiting, or the input has ended.
bool InputWaiting();
// Throws away the keyboard input not yet taken.
void DropInput();

// True when the process has no terminal and its keys come from a standard
// input that can be positioned, a file: its answers were all there before
// the run. Such input is read in blocks, and at every end of the process
// its position is put back to just after the last byte taken.
bool KeysFromFile();

// Writes on the screen; dropped without a terminal.
void WriteScreen(std::string_view bytes);

// Milliseconds since a moment fixed for the run, never going back: the
// pace at which the screen is brought up to date.
std::uint64_t MonotonicMilliseconds();

// True when the standard output is a terminal (not a file, a pipe or a
// device such as /dev/null).
bool StandardOutputIsTerminal();
// The character set of the user's locale (the environment's LC_ALL,
// LC_CTYPE or LANG) as the C library names it ("UTF-8", "KOI8-R"); empty
// when it cannot load the locale named. The program's own locale stays
// "C".
std::string UserLocaleCodeset();
// The name of the user's locale for characters: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty, as the C library looks
// them up; empty when none is.
std::string UserLocaleName();

}  // namespace kelvor::platform
