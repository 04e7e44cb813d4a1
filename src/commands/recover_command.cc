#include <cerrno>
#include <span>
#include <string>

#include "commands/commands.h"
#include "commands/library_faults.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/own_files.h"
#include "commands/repair_messages.h"
#include "dialogue/dialogue.h"
#include "model/library_recovery.h"
#include "model/variant.h"
#include "platform/file.h"
#include "textutil/console_line.h"
#include "textutil/diagnostics.h"

namespace kelvor::commands {
namespace {

namespace say = repair_messages;
using platform::Files;

// The new library's file, made new: nothing at the name is ever touched.
// An end of the run before it is complete removes it.
platform::Handle MakeNew(const std::string& name) {
  platform::Handle handle = platform::kNoHandle;
  int error = MakeOwnFile(name, &handle);
  if (error == EEXIST) dialogue::ErrorExit(textutil::JoinText({say::kFile, name, say::kExists}));
  if (error != 0) FileErrorExit(name, error);
  return handle;
}

// Writes the new library whole and makes it durable, its name too.
void WriteNew(const std::string& name, platform::Handle handle, const std::string& bytes) {
  std::size_t put = 0;
  int error = Files().Write(handle, bytes.data(), bytes.size(), &put);
  if (error == 0) error = Files().Sync(handle);
  int closed = Files().Close(handle);
  if (error == 0) error = closed;
  if (error == 0) error = Files().SyncDirectoryOf(name);
  if (error != 0) FileErrorExit(name, error);
  KeepOwnFile(name);
}

void WriteLost(const model::Recovery& recovery) {
  for (const model::FaultOfEntry& fault : recovery.lost) {
    const std::string& key =
        recovery.check.survey.entries[static_cast<std::size_t>(fault.entry)].Key;
    textutil::WriteConsoleLine({EntryName(key), say::kLost, EntryFaultText(recovery.check, fault)});
  }
}

void WriteSaved(const model::Recovery& recovery) {
  for (std::uint16_t number : recovery.saved) {
    textutil::WriteConsoleLine({say::kVariant, std::to_string(number), say::kSaved});
  }
}

}  // namespace

void RecoverCommand(const std::string& library_name, const Parameter& new_name) {
  if (!new_name) dialogue::ErrorExit(say::kNoNewName);
  textutil::WriteConsoleLine({say::kRecoverHeading, library_name, say::kInto, *new_name});
  LibraryBytes read;
  ReadLibraryBytes(library_name, &read);
  platform::Handle handle = MakeNew(*new_name);
  const auto bytes =
      std::span(reinterpret_cast<const unsigned char*>(read.bytes.data()), read.bytes.size());
  const model::Recovery recovery = model::RecoverLibrary(bytes);
  WriteLayoutFaults(recovery.check.survey);
  if (recovery.searched) {
    textutil::WriteConsoleLine({say::kSearched});
    textutil::WriteConsoleLine({say::kMayComeBack});
  }
  WriteLost(recovery);
  WriteSaved(recovery);
  textutil::WriteConsoleLine({say::kSavedTotal, std::to_string(recovery.saved.size()),
                              say::kLostTotal, std::to_string(recovery.lost.size())});
  if (recovery.file.empty()) dialogue::ErrorExit(say::kNothingSaved);
  WriteNew(*new_name, handle, recovery.file);
  textutil::WriteConsoleLine({messages::kDone});
}

}  // namespace kelvor::commands
