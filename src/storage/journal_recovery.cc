// The recovery of a journal that an earlier run left behind
// (RollbackJournal::Recover and Pending).
#include <cerrno>
#include <string>

#include "storage/journal_files.h"
#include "storage/journal_format.h"
#include "storage/rollback_journal.h"

namespace kelvor::storage {
namespace {

using platform::Files;
using platform::Handle;

// Whether the journal `image` was written for the file `library` is open
// on: the file holds the kept bytes. Where the file is does not count: a
// copy of the directory, or a disk that came back under another device
// number, has other device and inode numbers and is still the library.
// Only a journal that kept no bytes (its update saved all the library
// had) cannot tell by them: it wants the same file, unless the library
// was empty before, when rolling back only empties it again. A journal of
// the first layout cannot tell at all, and counts as the library's.
int BelongsTo(Handle library, const std::string& image, bool* belongs) {
  *belongs = true;
  if (!journal::HasIdentity(image)) return 0;
  const journal::Identity saved = journal::IdentityOf(image);
  platform::FileId file;
  if (int e = Files().IdentifyHandle(library, &file)) return e;
  std::int64_t size = 0;
  if (int e = journal::SizeOf(library, &size)) return e;
  const bool told = saved.KeptLength > 0 || journal::OldLength(image) == 0;
  *belongs = (told || file == saved.File) && saved.KeptOffset >= 0 && saved.KeptLength >= 0 &&
             saved.KeptOffset + saved.KeptLength <= size;
  if (!*belongs) return 0;
  std::string kept;
  if (int e = journal::ReadAt(library, saved.KeptOffset, saved.KeptLength, &kept)) return e;
  *belongs = journal::Checksum(kept) == saved.KeptSum;
  return 0;
}

// Puts a journal of another file out of the way under a name of its own,
// "<journal>.stale", or with a number after it when that is taken.
int SetAside(const std::string& journal_name, std::string* set_aside) {
  constexpr int kTries = 100;
  for (int i = 1; i <= kTries; ++i) {
    std::string name = journal_name + ".stale" + (i == 1 ? "" : std::to_string(i));
    int e = Files().Rename(journal_name, name);
    if (e == 0 && set_aside != nullptr) *set_aside = name;
    if (e != EEXIST) return e;
  }
  return EEXIST;
}

}  // namespace

// Anything but a regular file at the journal's name is no journal: it is
// neither read nor removed, and a reading run reads the library as it is.
bool RollbackJournal::Pending(const std::string& library_name) {
  std::string image;
  int e = journal::ReadWhole(NameFor(library_name), &image);
  if (e == ENOENT || journal::NoFileThere(e)) return false;
  return e != 0 || journal::Ours(image);
}

int RollbackJournal::Recover(const std::string& library_name, Recovery* recovery) {
  Recovery ignored;
  Recovery& found = recovery != nullptr ? *recovery : ignored;
  std::string journal_name = NameFor(library_name);
  found.Failed = journal_name;
  std::string image;
  int e = journal::ReadWhole(journal_name, &image);
  if (e == ENOENT) return 0;
  // Another file that happens to have the name.
  if (journal::NoFileThere(e)) return found.Foreign = journal_name, 0;
  if (e != 0) return e;
  if (journal::NeverWritten(image)) return journal::EraseDurably(journal_name);
  if (!journal::Ours(image)) return found.Foreign = journal_name, 0;
  if (!journal::Valid(image)) return journal::EraseDurably(journal_name);
  Handle library = platform::kNoHandle;
  e = Files().Open(library_name, platform::Access::ReadWrite, &library);
  // Nothing left to put the bytes back into.
  if (e == ENOENT) return journal::EraseDurably(journal_name);
  found.Failed = library_name;
  if (e != 0) return e;
  bool belongs = false;
  e = BelongsTo(library, image, &belongs);
  if (e == 0 && !belongs) {
    Files().Close(library);
    found.Failed = journal_name;
    return SetAside(journal_name, &found.SetAside);
  }
  if (e == 0) e = journal::Restore(library, image);
  Files().Close(library);
  if (e != 0) return e;
  found.Failed = journal_name;
  return journal::EraseDurably(journal_name);
}

}  // namespace kelvor::storage
