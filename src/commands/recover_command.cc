#include <cerrno>
#include <span>
#include <string>

#include "commands/commands.h"
#include "commands/library_faults.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/own_files.h"
#include "dialogue/dialogue.h"
#include "model/library_recovery.h"
#include "model/variant.h"
#include "platform/file.h"
#include "textutil/console_line.h"
#include "textutil/diagnostics.h"
#include "textutil/strings.h"

namespace kelvor::commands {
namespace {

namespace say = messages::repair;
using platform::Files;

// The new library is written record by record into a file of its own
// beside it, made durable, and only then given its name, which it never
// takes from a file that has it: "rectemp.kvx" in the new library's
// directory, or "rectemp1.kvx" and on when that name is taken. An end of
// the run before removes it, so the new library's name leads to the whole
// library or to nothing, whatever stops the run.
constexpr std::string_view kTempStem = "rectemp";
constexpr std::string_view kTempExtension = ".kvx";
constexpr int kTempNames = 100;

std::string DirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A file at the name, a symlink that leads nowhere too.
bool Taken(const std::string& name) {
  platform::FileId id;
  return Files().IdentifyEntry(name, &id) == 0;
}

[[noreturn]] void ExistsExit(const std::string& name) {
  dialogue::ErrorExit({say::kFile, textutil::Name(name), say::kExists});
}

// A new file under the first free temporary name beside `name`.
std::string MakeTemp(const std::string& name, platform::Handle* handle) {
  int error = EEXIST;
  for (int n = 0; n < kTempNames && error == EEXIST; ++n) {
    const std::string number = n == 0 ? std::string() : std::to_string(n);
    const std::string temp =
        textutil::JoinText({DirectoryOf(name), kTempStem, number, kTempExtension});
    error = MakeOwnFile(temp, handle);
    if (error == 0) return temp;
    if (error != EEXIST || n + 1 == kTempNames) FileErrorExit(name, temp, error);
  }
  FileErrorExit(name);
}

// Bytes written to a file in writes of a block each; the first refusal is
// kept, and nothing is written after it.
class FileSink final : public storage::ByteSink {
 public:
  explicit FileSink(platform::Handle handle) : handle_(handle) {}
  void Put(std::span<const unsigned char> bytes) override {
    held_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (held_.size() >= kBlock) WriteOut();
  }
  // Writes what is held; 0 or the first refusal's code.
  int Finish() {
    WriteOut();
    return error_;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  void WriteOut() {
    std::size_t put = 0;
    if (error_ == 0 && !held_.empty())
      error_ = Files().Write(handle_, held_.data(), held_.size(), &put);
    held_.clear();
  }
  platform::Handle handle_;
  std::string held_;
  int error_ = 0;
};

// The new library in the temporary file, made durable, then under its
// name; the directory made durable too.
void WriteNew(const std::string& name, const model::Recovery& recovery,
              storage::FileBlocks& library, const std::string& library_name,
              const LibraryBytes& read) {
  platform::Handle handle = platform::kNoHandle;
  const std::string temp = MakeTemp(name, &handle);
  FileSink sink(handle);
  model::WriteRecovered(recovery, library, sink);
  int error = sink.Finish();
  if (error == 0) error = Files().Sync(handle);
  const int closed = Files().Close(handle);
  if (error == 0) error = closed;
  if (error != 0) FileErrorExit(name, temp, error);
  EndOnReadError(library_name, read);
  error = Files().Rename(temp, name);
  if (error == EEXIST) ExistsExit(name);
  if (error != 0) FileErrorExit(name, error);
  KeepOwnFile(temp);
  if (int unsynced = Files().SyncDirectoryOf(name)) FileErrorExit(name, unsynced);
}

void WriteLost(const model::Recovery& recovery) {
  for (const model::FaultOfEntry& fault : recovery.Lost) {
    const std::string& key =
        recovery.Check.Survey.Entries[static_cast<std::size_t>(fault.Entry)].Key;
    textutil::WriteConsoleLine({EntryName(key), say::kLost, EntryFaultText(recovery.Check, fault)});
  }
}

void WriteSaved(const model::Recovery& recovery) {
  for (std::uint16_t number : recovery.Saved) {
    textutil::WriteConsoleLine({say::kVariant, std::to_string(number), say::kSaved});
  }
}

}  // namespace

void RecoverCommand(const std::string& library_name, const Parameter& new_name) {
  if (!new_name) dialogue::ErrorExit(say::kNoNewName);
  textutil::WriteConsoleLine(
      {say::kRecoverHeading, textutil::Name(library_name), say::kInto, textutil::Name(*new_name)});
  LibraryBytes read;
  ReadLibraryBytes(library_name, &read);
  if (Taken(*new_name)) ExistsExit(*new_name);
  storage::FileBlocks blocks(read.File);
  const model::Recovery recovery = model::RecoverLibrary(blocks);
  EndOnReadError(library_name, read);
  WriteLayoutFaults(recovery.Check.Survey);
  if (recovery.Searched) {
    textutil::WriteConsoleLine({say::kSearched});
    textutil::WriteConsoleLine({say::kMayComeBack});
  }
  WriteLost(recovery);
  WriteSaved(recovery);
  textutil::WriteConsoleLine({say::kSavedTotal, std::to_string(recovery.Saved.size()),
                              say::kLostTotal, std::to_string(recovery.Lost.size())});
  if (recovery.Records.empty()) dialogue::ErrorExit(say::kNothingSaved);
  WriteNew(*new_name, recovery, blocks, library_name, read);
  textutil::WriteConsoleLine({messages::kDone});
}

}  // namespace kelvor::commands
