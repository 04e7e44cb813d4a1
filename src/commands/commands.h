// The library commands: the five, and the check and the recovery of a
// damaged library. Each takes the library's name as typed and, where it
// has one, its parameter; each either returns when done or ends the
// program through an error exit.
#pragma once

#include <optional>
#include <string>

namespace kelvor::commands {

// Argument 3 of the command line; none when the command line ends before it.
using Parameter = std::optional<std::string>;

// Adds or replaces the variants of the source text file `source_name`.
void AddCommand(const std::string& library_name, const Parameter& source_name);
// Deletes the variant whose number is `number` as typed.
void DeleteCommand(const std::string& library_name, const Parameter& number);
// Writes the variant whose number is `number` as typed to "Var<number>.txt"
// in the current directory.
void ExportCommand(const std::string& library_name, const Parameter& number);
// Lists the variants on the console.
void ListCommand(const std::string& library_name);
// Packs the library into the current directory, keeping the old file as
// the backup.
void PackCommand(const std::string& library_name);
// Says what is wrong with the library, if anything, without changing it.
void CheckCommand(const std::string& library_name);
// Writes the variants that the library still holds soundly into a new
// library `new_name`, which must not exist; the library is never written.
void RecoverCommand(const std::string& library_name, const Parameter& new_name);

}  // namespace kelvor::commands
