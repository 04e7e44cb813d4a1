// The command-line arguments: the words of the command line.
//
// The argument vector is joined with blanks and split again into maximal
// runs of characters with codes above 32, so no argument holds a blank;
// each word is cut to 255 characters, and kept whole besides for a caller
// that must know what was typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvor::textutil {

// Takes the process's arguments (argv[0], the program, is not used).
void SetArguments(int argc, const char* const* argv);
// Sets the arguments from a command line, for tests and probes.
void SetCommandLine(std::string_view line);

int ArgumentCount();
// Word N, counted from 1; empty beyond the count.
std::string ArgumentText(int n);
// Word N as typed, however long.
std::string WholeArgument(int n);

}  // namespace kelvor::textutil
