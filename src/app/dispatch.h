// The program's start-up and its one command.
#pragma once

namespace kelvor::app {

// Sets up the keyboard and break handling, the arguments and ConsoleOut.
void StartProgram(int argc, const char* const* argv);
// Starts up, writes the banner, runs the command the arguments select (or
// shows the usage text) and ends the program.
[[noreturn]] void RunProgram(int argc, const char* const* argv);

}  // namespace kelvor::app
