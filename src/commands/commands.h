// The five library commands. Each reads the arguments it needs, and either
// returns when done or ends the program through an error exit.
#pragma once

namespace kelvor::commands {

void AddCommand();
void DeleteCommand();
void ExportCommand();
void ListCommand();
void PackCommand();

}  // namespace kelvor::commands
