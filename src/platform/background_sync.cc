#include "platform/background_sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kelvor::platform {
namespace {

int IdentifyOpen(Handle handle, FileId* file) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return errno != 0 ? errno : EIO;
  *file = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return 0;
}

}  // namespace

int BackgroundSyncs::Start(Handle handle) {
  FileId file;
  if (int error = IdentifyOpen(handle, &file)) return error;
  Release(handle);
  Slot* slot = FreeSlot();
  if (slot == nullptr) return EAGAIN;
  slot->handle = handle;
  slot->file = file;
  if (int error = StartHelper(*slot)) return *slot = Slot{}, error;
  slot->running = true;
  return 0;
}

int BackgroundSyncs::Collect(Handle handle) {
  FileId file;
  if (Idle() || IdentifyOpen(handle, &file) != 0) return 0;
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
  if (!slot.running) return;
  ::pthread_join(slot.thread, nullptr);
  slot.running = false;
  if (slot.error == 0) slot = Slot{};
}

// The helper is made with every signal blocked, and so keeps them blocked;
// a signal that comes meanwhile waits for the main thread's mask to return.
int BackgroundSyncs::StartHelper(Slot& slot) {
  sigset_t all;
  sigset_t kept;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &kept);
  int error = ::pthread_create(&slot.thread, nullptr, RunHelper, &slot);
  ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  return error;
}

// No signal reaches the helper, so no interruption is to be made good.
void* BackgroundSyncs::RunHelper(void* argument) {
  Slot& slot = *static_cast<Slot*>(argument);
  slot.error = ::fdatasync(slot.handle) == 0 ? 0 : (errno != 0 ? errno : EIO);
  return nullptr;
}

}  // namespace kelvor::platform
