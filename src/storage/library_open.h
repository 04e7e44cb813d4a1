// Opening a library file: the one way a run gets at a library.
//
// OpenLibrary follows the library's name from the first look at the file
// to the library in memory: it finds out whether the file can serve the
// run, locks it (shared for reading, exclusive for changing), rolls back
// the journal of an update that an earlier run left unfinished, puts a
// buffered stream and a VariantLibrary over the file, and the library's
// rollback journal around every later update. What it gives back owns all
// of that; its status says what went wrong, if anything did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/file_lock.h"
#include "storage/object_stream.h"
#include "storage/variant_library.h"

namespace kelvor::storage {

class RollbackJournal;

// What a run does with its library.
enum class LibraryUse {
  Reading,   // list and export: a file that may only be read serves too
  Changing,  // add and delete, which change the file itself
  // Pack: a new file takes the library's place, and the library's own file
  // is never written, so it may have other names.
  Packing,
  // Changing a file the caller has just made new for the library, or that
  // another run made meanwhile (and may have stored its library in).
  Creating,
};

// What became of an opening.
enum class OpenCode {
  Ok,
  Missing,        // no file has the name, or no directory on its path
  NameTooLong,    // longer than any file name may be
  ReadOnly,       // the file may not be written, and the run would change it
  Unusable,       // the system refused the file or its lock
  JournalFailed,  // the journal of an unfinished update could not be read or rolled back
  NotALibrary,    // the file holds bytes that are no library, or a damaged one
  NotAFile,       // no regular file: a device, a FIFO, a socket
  OtherNames,     // the run would change a file that has other names (hard links)
};

struct OpenStatus {
  OpenCode Code = OpenCode::Ok;
  int Error = 0;       // the system's error code behind it, or 0
  std::string Failed;  // the file whose request failed: the library or its journal
  DamageNote Damage;   // with NotALibrary: what is wrong with the file
  bool Ok() const { return Code == OpenCode::Ok; }
};

// What the opening tells its caller while it goes on.
class OpenObserver {
 public:
  virtual ~OpenObserver() = default;
  // Another run holds the library's lock: this one waits for it.
  virtual void Waiting() {}
  // A file of the name is there, locked when it could be, and is about
  // to be used.
  virtual void Found() {}
  // A journal beside the library belonged to another file and was given
  // the name `renamed`.
  virtual void JournalSetAside(const std::string& /*renamed*/) {}
  // The file `name`, where the journal goes, is no journal; it is left.
  virtual void ForeignJournal(const std::string& /*name*/) {}
  // The library's file, which the run would change, has `names` names
  // (hard links). The observer may remove one that the program itself
  // left, and says whether it did.
  virtual bool DropLeftoverName(std::uint64_t /*names*/) { return false; }
};

// A library opened for a run: its file, the lock on it, the library and
// the journal of its updates. Every update is journalled, and rolled back
// if the program ends before it is complete. A library not closed before
// is closed when this goes; the lock is given up last.
class OpenedLibrary {
 public:
  OpenedLibrary();
  ~OpenedLibrary();
  OpenedLibrary(OpenedLibrary&&) noexcept;
  OpenedLibrary& operator=(OpenedLibrary&&) noexcept;

  bool IsOpen() const { return library_ != nullptr; }
  // The name as typed.
  const std::string& Name() const { return name_; }
  VariantLibrary& Library() { return *library_; }
  // Ends the work on the library (VariantLibrary::Close) and gives the
  // stream's final status. A second Close gives it again.
  StreamStatus Close();
  // The system's error code behind the stream's status, or 0.
  int SystemCause() const;
  // The file whose request failed last: the journal when an update could
  // not be journalled, otherwise the library.
  const std::string& FailedFile() const;

 private:
  friend OpenStatus OpenLibrary(const std::string&, LibraryUse, OpenObserver&, OpenedLibrary*);
  OpenedLibrary(std::string name, std::unique_ptr<VariantLibrary> library, FileLock lock);

  // Given up last, after the library and its journal are done with.
  FileLock lock_;
  std::string name_;
  // On the heap, so that the library's guard survives a move; outlives the
  // library, which may still write through it when it goes.
  std::unique_ptr<RollbackJournal> journal_;
  std::unique_ptr<VariantLibrary> library_;
};

// Opens the library file `name` for `use` into `*opened`. A file that
// holds nothing is a library without variants; with Creating it is made a
// new one. A run that reads and finds a journal to roll back takes the
// exclusive lock for that while, then its shared lock again.
OpenStatus OpenLibrary(const std::string& name, LibraryUse use, OpenObserver& observer,
                       OpenedLibrary* opened);

}  // namespace kelvor::storage
