// The rollback journal that keeps a library file recoverable while it is
// changed in place. Its name, layout and rules of recovery are in
// docs/journal-format.md; the bytes are made and read in journal_format.h,
// the name in journal_name.h, and the journals still under way at the
// process's end are rolled back by live_journals.h. The recovery of a
// journal that an earlier run left is journal_recovery.cc.
//
// Before the first byte of the library is overwritten, the journal file
// "<library>-journal" beside it receives the library's old length and the
// old bytes of every range that the library says the change may overwrite
// (UpdateGuard::BeforeUpdate), and is made durable together with its
// directory entry. When the change is complete the library is made durable
// and the journal deleted. A journal found later (the program was killed or
// the machine stopped) is rolled back before the library is used; a journal
// that was itself cut short never got as far as the library and is dropped.
// A journal knows its library by a checksum of bytes the update leaves
// alone, wherever the file is, and is never applied to another: one found
// beside a file it does not belong to is put aside. A
// journal is hot only when no run holds the library's lock (file_lock.h):
// only a run holding the exclusive lock rolls one back.
// A change still under way when the process ends (an error exit, a break, a
// signal, a fatal stop) is rolled back on the way out.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/file.h"
#include "storage/live_journals.h"
#include "storage/update_guard.h"

namespace kelvor::storage {

class RollbackJournal final : public UpdateGuard, public LiveJournal {
 public:
  explicit RollbackJournal(std::string library_name);
  ~RollbackJournal() override;
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;

  static std::string NameFor(const std::string& library_name);

  // Saves the library's length and the bytes it holds in `ranges`. Gives 0
  // or the system's error code; on failure the library has not been
  // touched and must not be. Does nothing while a change is under way.
  int BeforeUpdate(std::span<const ByteRange> ranges) override;
  // The library's new bytes have all been handed to the system: makes them
  // durable and deletes the journal. A failure leaves the change under way.
  int AfterUpdate() override;
  // Puts the saved bytes back, cuts the library to its old length, makes it
  // durable and deletes the journal. When no change is under way, only
  // removes a journal file this run began and did not complete.
  int RollBack() override;
  bool Active() const { return active_; }
  // The file whose request failed when BeforeUpdate or AfterUpdate last
  // gave an error: the library or the journal.
  const std::string& FailedFile() const { return failed_file_; }

  // What a recovery found besides a journal to roll back.
  struct Recovery {
    std::string SetAside;  // a journal of another file, renamed to this
    std::string Foreign;   // a file of the journal's name that is no journal
    std::string Failed;    // on failure: the file whose request failed
  };
  // Rolls back a journal left behind by an earlier run, if there is one;
  // the library's exclusive lock must be held. A journal whose header was
  // never written (an empty file, or one whose first bytes are zero) is
  // removed; any other file of the journal's name that is no journal is
  // left alone.
  static int Recover(const std::string& library_name, Recovery* recovery = nullptr);
  // Whether there is a journal for Recover to roll back (or one that
  // cannot be read, which Recover reports); one whose header was never
  // written is not, and a reading run leaves it.
  static bool Pending(const std::string& library_name);

 private:
  int SaveImage();
  int DropUnfinished();
  int CloseLibrary(int error);
  int Blame(const std::string& file, int error);

  std::string library_name_;
  std::string journal_name_;
  platform::Handle library_ = platform::kNoHandle;
  std::string image_;
  std::string failed_file_;
  bool active_ = false;
  bool unfinished_ = false;  // the journal file is ours but not yet complete
};

}  // namespace kelvor::storage
