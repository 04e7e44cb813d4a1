/*
 * Runs each sync in a slot of a fixed table, which is in use while its helper is unjoined or its
 * failure unreported. Start takes a free slot, Release joins by handle and Collect joins by file
 * identity, clearing what it reports. The helper writes the slot's error, so Join must come before
 * any read of it.
 */
#include "platform/background_sync.h"

#include <unistd.h>

#include "platform/posix_codes.h"

namespace kelvor::platform {

int BackgroundSyncs::Start(Handle handle) {
  FileId file;
  if (int error = IdentifyOpenFile(handle, &file)) return error;
  Release(handle);
  Slot* slot = FreeSlot();
  if (slot == nullptr) return EAGAIN;
  slot->handle = handle;
  slot->file = file;
  if (int error = slot->helper.Start(RunHelper, slot)) return *slot = Slot{}, error;
  return 0;
}

int BackgroundSyncs::Collect(Handle handle) {
  FileId file;
  // With no slot in use, the file need not be identified at all.
  if (Idle() || IdentifyOpenFile(handle, &file) != 0) return 0;
  int first = 0;
  for (Slot& slot : slots_) {
    if (!slot.InUse() || !(slot.file == file)) continue;
    Join(slot);
    if (first == 0) first = slot.error;
    slot = Slot{};
  }
  return first;
}

void BackgroundSyncs::Release(Handle handle) {
  for (Slot& slot : slots_) {
    if (slot.handle != handle || !slot.InUse()) continue;
    Join(slot);
    // A failed slot stays in use through its error. Its handle is cleared because the system may
    // give the same number to another file after the close.
    slot.handle = kNoHandle;
  }
}

bool BackgroundSyncs::Idle() const {
  for (const Slot& slot : slots_) {
    if (slot.InUse()) return false;
  }
  return true;
}

BackgroundSyncs::Slot* BackgroundSyncs::FreeSlot() {
  for (Slot& slot : slots_) {
    if (!slot.InUse()) return &slot;
  }
  return nullptr;
}

void BackgroundSyncs::Join(Slot& slot) {
  if (!slot.helper.Running()) return;
  slot.helper.Join();
  if (slot.error == 0) slot = Slot{};
}

// No signal reaches the helper, so no interruption is to be made good.
void BackgroundSyncs::RunHelper(void* argument) {
  Slot& slot = *static_cast<Slot*>(argument);
  slot.error = ::fdatasync(slot.handle) == 0 ? 0 : LastError();
}

}  // namespace kelvor::platform
