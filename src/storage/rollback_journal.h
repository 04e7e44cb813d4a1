// The rollback journal that keeps a library file recoverable while it is
// changed in place.
//
// Before the first byte of the library is overwritten, the journal file
// "<library>-journal" beside it receives the library's old length and the
// old bytes of every region the change may overwrite (the header and
// everything from the old index on), and is made durable together with its
// directory entry. When the change is complete the library is made durable
// and the journal deleted. A journal found later (the program was killed or
// the machine stopped) is rolled back before the library is used; a journal
// that was itself cut short never got as far as the library and is dropped.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace kelvor::storage {

class RollbackJournal {
 public:
  explicit RollbackJournal(std::string library_name);
  ~RollbackJournal();
  RollbackJournal(const RollbackJournal&) = delete;
  RollbackJournal& operator=(const RollbackJournal&) = delete;

  static std::string NameFor(const std::string& library_name);

  // Saves the header at `base` and the bytes from `base + index_offset` to
  // the end of the library. Gives 0 or the system's error code; on failure
  // the library has not been touched and must not be.
  int Begin(std::int64_t base, std::int64_t index_offset);
  // The library's new bytes have all been handed to the system: makes them
  // durable and deletes the journal.
  int Commit();
  // Puts the saved bytes back, cuts the library to its old length, makes it
  // durable and deletes the journal. Does nothing when no change is under way.
  int RollBack();
  bool Active() const { return active_; }

  // Rolls back a journal left behind by an earlier run, if there is one.
  static int Recover(const std::string& library_name);

 private:
  int SaveImage();
  int CloseLibrary(int error);

  std::string library_name_;
  std::string journal_name_;
  platform::Handle library_ = platform::kNoHandle;
  std::string image_;
  bool active_ = false;
};

}  // namespace kelvor::storage
