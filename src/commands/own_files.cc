#include "commands/own_files.h"

#include <vector>

#include "platform/process.h"

namespace kelvor::commands {
namespace {

using platform::Files;

struct OwnFile {
  std::string Name;
  platform::FileId Id;
  Removal Rule;
};

std::vector<OwnFile>& OwnFiles() {
  static std::vector<OwnFile> files;
  return files;
}

bool IsEmpty(const std::string& name) {
  platform::Handle handle = platform::kNoHandle;
  if (Files().OpenRegular(name, platform::Access::ReadOnly, &handle) != 0) return false;
  std::int64_t size = -1;
  int error = Files().Seek(handle, 0, platform::SeekFrom::End, &size);
  Files().Close(handle);
  return error == 0 && size == 0;
}

// The name still leads to the file that was made, not through a symlink
// put there since.
bool StillAsMade(const OwnFile& file) {
  platform::FileId id;
  if (Files().IdentifyEntry(file.Name, &id) != 0 || !(id == file.Id)) return false;
  return file.Rule == Removal::Always || IsEmpty(file.Name);
}

void RemoveIfAsMade(const OwnFile& file) {
  if (StillAsMade(file)) Files().Erase(file.Name);
}

void RemoveAllOwnFiles() {
  for (const OwnFile& file : OwnFiles()) RemoveIfAsMade(file);
  OwnFiles().clear();
}

// The removal hook goes in with the first file, ahead of any journal made
// later; the hooks run newest first, so a journal has rolled its library
// back before the hook looks at whether the file is empty.
int Note(const std::string& name, platform::Handle handle, Removal removal) {
  static const bool hooked = (platform::AddExitHook(RemoveAllOwnFiles), true);
  (void)hooked;
  OwnFile file{name, {}, removal};
  if (int error = Files().IdentifyHandle(handle, &file.Id)) return error;
  OwnFiles().push_back(std::move(file));
  return 0;
}

}  // namespace

// A signal that comes while the file is made waits until it is noted, so
// that no end of the program falls between the two.
int MakeOwnFile(const std::string& name, platform::Handle* handle, Removal removal) {
  platform::HeldInterrupts held;
  if (int error = Files().CreateNew(name, handle)) return error;
  if (int error = Note(name, *handle, removal)) {
    Files().Close(*handle);
    Files().Erase(name);  // made a moment ago, and of no use without its identity
    return error;
  }
  return 0;
}

int AdoptOwnFile(const std::string& name, platform::Handle handle) {
  return Note(name, handle, Removal::Always);
}

void MoveOwnFile(const std::string& from, const std::string& to) {
  for (OwnFile& file : OwnFiles()) {
    if (file.Name == from) file.Name = to;
  }
}

void KeepOwnFile(const std::string& name) {
  std::erase_if(OwnFiles(), [&name](const OwnFile& file) { return file.Name == name; });
}

bool SameFile(const std::string& a, const std::string& b) {
  platform::FileId ia, ib;
  return Files().Identify(a, &ia) == 0 && Files().Identify(b, &ib) == 0 && ia == ib;
}

bool SameEntry(const std::string& a, const std::string& b) {
  platform::FileId ia, ib;
  return Files().IdentifyEntry(a, &ia) == 0 && Files().IdentifyEntry(b, &ib) == 0 && ia == ib;
}

int SyncFile(const std::string& name) {
  platform::Handle handle = platform::kNoHandle;
  if (int e = Files().Open(name, platform::Access::ReadOnly, &handle)) return e;
  int e = Files().Sync(handle);
  Files().Close(handle);
  return e;
}

}  // namespace kelvor::commands
