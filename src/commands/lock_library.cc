/*
 * Reports a wait for a lock and takes the lock on a directory. Both functions keep their state in
 * a local static, so the message comes once and the lock outlives the call.
 */
#include "commands/lock_library.h"

#include <string>

#include "commands/messages.h"
#include "storage/file_lock.h"
#include "textutil/diagnostics.h"

namespace kelvor::commands {

void SayWaiting(const std::string& name) {
  static bool said = false;
  if (said) return;
  said = true;
  textutil::SayOnStandardError(name + std::string(messages::kInUseWaiting));
}

int HoldTempDirectory(const std::string& temp_name) {
  static storage::FileLock held;
  int e = held.AcquireDirectoryOf(temp_name, [&] { SayWaiting(temp_name); });
  if (e != 0) textutil::SayFileError(temp_name, e);
  return e;
}

}  // namespace kelvor::commands
