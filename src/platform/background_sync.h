// The syncs that FileSystem::StartSync begins: each makes one file's data
// durable on a helper thread of its own while the program goes on.
//
// Only the program's main thread calls these; a helper thread touches
// nothing but its own slot, and the main thread reads the slot's outcome
// only after joining the helper. A helper runs with every signal blocked,
// so signals keep reaching the main thread. Helpers are plain threads in a
// table that is never destroyed: the process may end (exit, a signal)
// while one still runs.
#pragma once

#include "platform/file.h"
#include "platform/helper_thread.h"

namespace kelvor::platform {

// A writeback failure belongs to the file, not to the handle that learnt of
// it: the system tells each open handle once, and a handle opened after a
// background sync took the failure is not told. So a failure the helper
// met is kept for the file until a sync of the file reports it.
class BackgroundSyncs {
 public:
  // Begins an fdatasync of the handle's file, after waiting for one already
  // under way for the handle. A bad handle is refused at once; a full table
  // (EAGAIN) or a thread that cannot be made only leaves the sync undone.
  int Start(Handle handle);
  // Ahead of a sync of the handle: waits for the background syncs of the
  // handle's file and gives the first failure of theirs that no sync has
  // reported yet, or 0; from then on it counts as reported.
  int Collect(Handle handle);
  // Ahead of closing the handle: waits for its background sync, whose
  // failure stays with the file.
  void Release(Handle handle);

 private:
  struct Slot {
    Handle handle = kNoHandle;  // the handle synced, until it is closed
    FileId file;
    HelperThread helper;  // running: a helper to join
    int error = 0;        // the helper's outcome, read after the join
    bool InUse() const { return helper.Running() || error != 0; }
  };
  static constexpr int kSlots = 16;

  bool Idle() const;
  Slot* FreeSlot();
  // Joins the slot's helper; a slot whose sync succeeded is free again.
  static void Join(Slot& slot);
  static void RunHelper(void* slot);

  Slot slots_[kSlots];
};

}  // namespace kelvor::platform
