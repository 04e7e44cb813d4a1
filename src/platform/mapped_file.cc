#include "platform/mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_codes.h"

namespace kelvor::platform {
namespace {

// Where a bus error on this thread's look goes back to; none outside one.
thread_local sigjmp_buf* looking = nullptr;

// A page of the mapping that is gone: back to the look, which reports it.
// A bus error anywhere else is what it would have been without the look.
void OnBusError(int signal_number) {
  if (looking != nullptr) siglongjmp(*looking, 1);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The mapping of a whole file, given back when done.
class Mapping {
 public:
  Mapping(Handle handle, std::size_t size)
      : size_(size), bytes_(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0)) {
    if (bytes_ != MAP_FAILED) ::madvise(bytes_, size, MADV_SEQUENTIAL);
  }
  ~Mapping() {
    if (bytes_ != MAP_FAILED) ::munmap(bytes_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  bool Mapped() const { return bytes_ != MAP_FAILED; }
  std::string_view Bytes() const { return {static_cast<const char*>(bytes_), size_}; }

 private:
  std::size_t size_;
  void* bytes_;
};

// The pieces to `look`, with a bus error leading back here as EIO.
int ShowPieces(std::string_view bytes, std::size_t piece,
               const std::function<bool(std::string_view)>& look) {
  struct sigaction guard {};
  struct sigaction before {};
  guard.sa_handler = OnBusError;
  sigemptyset(&guard.sa_mask);
  if (::sigaction(SIGBUS, &guard, &before) != 0) return LastError();
  sigjmp_buf back;
  volatile int result = 0;
  if (sigsetjmp(back, 1) == 0) {
    looking = &back;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      if (!look(bytes.substr(at, piece))) break;
    }
  } else {
    result = EIO;
  }
  looking = nullptr;
  ::sigaction(SIGBUS, &before, nullptr);
  return result;
}

}  // namespace

int LookThroughMapped(Handle handle, std::int64_t from, std::size_t piece,
                      const std::function<bool(std::string_view)>& look) {
  struct stat facts {};
  if (::fstat(handle, &facts) != 0) return LastError();
  if (!S_ISREG(facts.st_mode) || piece == 0) return EINVAL;
  if (facts.st_size <= from) return 0;
  const Mapping mapping(handle, static_cast<std::size_t>(facts.st_size));
  if (!mapping.Mapped()) return LastError();
  return ShowPieces(
      mapping.Bytes().substr(static_cast<std::size_t>(std::max<std::int64_t>(from, 0))), piece,
      look);
}

}  // namespace kelvor::platform
