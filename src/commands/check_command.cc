/*
 * Checks a library and prints what it finds: layout faults first, then faults of entries, then
 * totals. Faults end the program through ErrorExit; only a sound library lets the command return.
 */
#include <string>

#include "commands/commands.h"
#include "commands/library_faults.h"
#include "commands/messages.h"
#include "dialogue/dialogue.h"
#include "model/library_check.h"
#include "textutil/console_line.h"

namespace kelvor::commands {
namespace {

namespace say = messages::repair;

void WriteEntryFaults(const model::LibraryCheck& check) {
  for (const model::FaultOfEntry& fault : check.Faults) {
    // Entry indexes Survey.Entries, so both must come from the same check; an entry with two
    // faults gets two lines.
    const std::string& key = check.Survey.Entries[static_cast<std::size_t>(fault.Entry)].Key;
    textutil::WriteConsoleLine({EntryName(key), say::kColon, EntryFaultText(check, fault)});
  }
}

void WriteSummary(const model::LibraryCheck& check) {
  const auto count = static_cast<std::int64_t>(check.Survey.Entries.size());
  // With 10 entries and a DamagedCount of 3, the line gives 10, 7 and 3.
  textutil::WriteConsoleLine({say::kTotal, std::to_string(count), say::kSound,
                              std::to_string(count - check.DamagedCount), say::kDamaged,
                              std::to_string(check.DamagedCount)});
  textutil::WriteConsoleLine({say::kPackGives, std::to_string(check.PackGivesBack)});
}

}  // namespace

void CheckCommand(const std::string& library_name) {
  textutil::WriteConsoleLine({say::kCheckHeading, textutil::Name(library_name)});
  LibraryBytes read;
  ReadLibraryBytes(library_name, &read);
  storage::FileBlocks blocks(read.File);
  const model::LibraryCheck check = model::CheckLibrary(blocks);
  // Comes after the check, which works on the file's blocks, and before any fault line, so a
  // failed read isn't reported as damage.
  EndOnReadError(library_name, read);
  WriteLayoutFaults(check.Survey);
  WriteEntryFaults(check);
  // Without a read index there are no totals, unless the library is empty.
  if (check.Survey.IndexRead || check.Survey.Empty) WriteSummary(check);
  if (!check.Sound()) dialogue::ErrorExit(say::kLibraryDamaged);
  textutil::WriteConsoleLine({say::kLibrarySound});
}

}  // namespace kelvor::commands
