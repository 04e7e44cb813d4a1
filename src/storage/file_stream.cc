#include "storage/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/bench_switch.h"

namespace kelvor::storage {
namespace {

using platform::Files;
using platform::SeekFrom;

int OpenFile(const std::string& name, OpenMode mode, platform::Handle* handle) {
  *handle = platform::kNoHandle;
  if (mode == OpenMode::ModeCreate) return Files().Create(name, handle);
  if (mode == OpenMode::ModeOpenRead) return Files().Open(name, platform::Access::ReadOnly, handle);
  return Files().Open(name, platform::Access::ReadWrite, handle);
}

// A full disk is a short write even when not one byte of the request was
// stored: the caller learns the same thing either way (the data did not fit).
bool DiskFull(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::int16_t ErrorInfo(int error) {
  return static_cast<std::int16_t>(error);
}

}  // namespace

// ---- FileStream ----

FileStream::FileStream(const std::string& name, OpenMode mode) {
  if (int error = OpenFile(name, mode, &handle_); error != 0) {
    handle_ = platform::kNoHandle;
    Error(StreamStatus::StatusOpenError, ErrorInfo(error));
  }
}

FileStream::~FileStream() {
  if (handle_ != platform::kNoHandle) Files().Close(handle_);
}

std::size_t FileStream::ReadAt(void* destination, std::size_t count, std::int64_t at) const {
  std::size_t got = 0;
  if (handle_ == platform::kNoHandle || at < 0) return 0;
  return Files().ReadAt(handle_, destination, count, at, &got) == 0 ? got : 0;
}

bool FileStream::SystemRead(void* destination, std::size_t count, std::size_t* got) {
  *got = 0;
  int error = system_behind_ ? Files().ReadAt(handle_, destination, count, known_position_, got)
                             : Files().Read(handle_, destination, count, got);
  if (error == 0) {
    Advance(*got);
    return true;
  }
  Forget();
  Error(StreamStatus::StatusSystemError, ErrorInfo(error));
  return false;
}

bool FileStream::SystemWrite(const void* source, std::size_t count) {
  std::int32_t ignored = 0;
  if (system_behind_ && !SystemSeek(known_position_, SeekFrom::Start, &ignored)) return false;
  std::size_t put = 0;
  int error = Files().Write(handle_, source, count, &put);
  if (error == 0 && put == count) {
    NoteWritten(known_position_, count);
    Advance(put);
    return true;
  }
  Forget();
  if (error == 0 || put > 0 || DiskFull(error)) {
    Error(StreamStatus::StatusWriteShort, 0);
  } else {
    Error(StreamStatus::StatusSystemError, ErrorInfo(error));
  }
  return false;
}

// A move relative to the stream's position, while the system's is
// elsewhere, is made from the start.
bool FileStream::SystemSeek(std::int64_t offset, SeekFrom from, std::int32_t* position) {
  if (from == SeekFrom::Current && system_behind_) {
    offset += known_position_;
    from = SeekFrom::Start;
  }
  std::int64_t reached = 0;
  int error = Files().Seek(handle_, offset, from, &reached);
  // Positions are 32-bit: a file beyond 2 GiB cannot be a library.
  if (error == 0 && reached > std::numeric_limits<std::int32_t>::max()) error = EOVERFLOW;
  if (error != 0) {
    Forget();
    Error(StreamStatus::StatusSystemError, ErrorInfo(error));
    return false;
  }
  known_position_ = reached;
  system_behind_ = false;
  *position = static_cast<std::int32_t>(reached);
  return true;
}

bool FileStream::MoveTo(std::int32_t target) {
  if (known_position_ == kUnknownPosition) {
    std::int32_t ignored = 0;
    return SystemSeek(target, SeekFrom::Start, &ignored);
  }
  if (target != known_position_) system_behind_ = true;
  known_position_ = target;
  return true;
}

void FileStream::Forget() {
  known_position_ = kUnknownPosition;
  system_behind_ = false;
}

// Whether the system starts the writeback or not, only the sync that ends
// an update makes the bytes durable: its answer is of no account.
void FileStream::NoteWritten(std::int64_t at, std::size_t count) {
  if (at == kUnknownPosition || platform::BenchSwitchedOff("writeback")) return;
  if (at != run_end_) run_start_ = at;
  run_end_ = at + static_cast<std::int64_t>(count);
  if (run_end_ - run_start_ < kWritebackRun) return;
  Files().StartWriteback(handle_, run_start_, run_end_ - run_start_);
  run_start_ = run_end_;
}

void FileStream::Advance(std::size_t count) {
  if (known_position_ != kUnknownPosition) known_position_ += static_cast<std::int64_t>(count);
}

std::int32_t FileStream::SystemPosition() {
  if (Status() != StreamStatus::StatusOk) return -1;
  if (known_position_ != kUnknownPosition &&
      known_position_ <= std::numeric_limits<std::int32_t>::max()) {
    return static_cast<std::int32_t>(known_position_);
  }
  std::int32_t position = -1;
  if (!SystemSeek(0, SeekFrom::Current, &position)) return -1;
  return position;
}

bool FileStream::SystemTruncate(std::int32_t length) {
  int error = Files().Truncate(handle_, length);
  if (error == 0) return true;
  Error(StreamStatus::StatusSystemError, ErrorInfo(error));
  return false;
}

// ---- BufferedFileStream ----

BufferedFileStream::BufferedFileStream(const std::string& name, OpenMode mode,
                                       std::uint16_t buffer_size)
    : FileStream(name, mode), buffer_size_(buffer_size) {
  MakeBuffer();
}

BufferedFileStream::BufferedFileStream(platform::Handle handle, std::uint16_t buffer_size)
    : FileStream(handle), buffer_size_(buffer_size) {
  MakeBuffer();
}

void BufferedFileStream::MakeBuffer() {
  StartFillsAnew();
  if (buffer_size_ == 0) return Error(StreamStatus::StatusOpenError, 0);
  buffer_ = std::make_unique<char[]>(buffer_size_);
}

BufferedFileStream::~BufferedFileStream() {
  Flush();
}

void BufferedFileStream::DropReadAhead() {
  if (!InReadMode()) return;
  const int unread = buffer_end_ - buffer_pos_;
  buffer_pos_ = buffer_end_ = 0;
  StartFillsAnew();
  // A failed move back would let the next write land behind the stream's
  // position, so it is recorded like any other refusal.
  std::int32_t ignored = 0;
  if (unread > 0) SystemSeek(-unread, SeekFrom::Current, &ignored);
}

void BufferedFileStream::WriteOutWaiting() {
  if (!InWriteMode()) return;
  const std::uint16_t waiting = buffer_pos_;
  buffer_pos_ = 0;
  SystemWrite(buffer_.get(), waiting);
}

bool BufferedFileStream::FillBuffer() {
  std::size_t got = 0;
  if (!SystemRead(buffer_.get(), fill_size_, &got)) return false;
  if (got == 0) {
    Error(StreamStatus::StatusReadPastEnd, 0);
    return false;
  }
  buffer_pos_ = 0;
  buffer_end_ = static_cast<std::uint16_t>(got);
  fill_size_ = static_cast<std::uint16_t>(std::min(2 * fill_size_, int{buffer_size_}));
  return true;
}

void BufferedFileStream::Read(void* destination, std::size_t count) {
  auto* out = static_cast<char*>(destination);
  if (Status() == StreamStatus::StatusOk) WriteOutWaiting();
  std::size_t copied = 0;
  while (Status() == StreamStatus::StatusOk && copied < count) {
    if (buffer_pos_ < buffer_end_) {
      const std::size_t n = std::min<std::size_t>(count - copied, buffer_end_ - buffer_pos_);
      std::memcpy(out + copied, buffer_.get() + buffer_pos_, n);
      buffer_pos_ = static_cast<std::uint16_t>(buffer_pos_ + n);
      copied += n;
    } else if (!FillBuffer()) {
      break;
    }
  }
  if (Status() != StreamStatus::StatusOk) std::memset(out, 0, count);
}

// The file gets a full buffer at a time; the full buffers that a long
// piece holds beyond the buffer's free room go to it in one request,
// straight from the piece.
void BufferedFileStream::Write(const void* source, std::size_t count) {
  const auto* in = static_cast<const char*>(source);
  if (Status() == StreamStatus::StatusOk) DropReadAhead();
  std::size_t taken = 0;
  while (Status() == StreamStatus::StatusOk && taken < count) {
    if (buffer_pos_ == 0 && buffer_size_ > 0 && count - taken >= buffer_size_) {
      const std::size_t whole = (count - taken) / buffer_size_ * buffer_size_;
      if (SystemWrite(in + taken, whole)) taken += whole;
    } else if (buffer_pos_ < buffer_size_) {
      const std::size_t n = std::min<std::size_t>(count - taken, buffer_size_ - buffer_pos_);
      std::memcpy(buffer_.get() + buffer_pos_, in + taken, n);
      buffer_pos_ = static_cast<std::uint16_t>(buffer_pos_ + n);
      taken += n;
    } else {
      WriteOutWaiting();
    }
  }
}

void BufferedFileStream::WriteWhole(const void* source, std::size_t count) {
  if (Status() != StreamStatus::StatusOk) return;
  DropReadAhead();
  WriteOutWaiting();
  if (Status() == StreamStatus::StatusOk && count > 0) SystemWrite(source, count);
}

void BufferedFileStream::Flush() {
  if (Status() != StreamStatus::StatusOk) return;
  DropReadAhead();
  WriteOutWaiting();
}

std::int32_t BufferedFileStream::Position() {
  const std::int32_t system = SystemPosition();
  if (system < 0) return -1;
  return system - buffer_end_ + buffer_pos_;
}

// A position among the bytes read ahead, or the one the waiting bytes end
// at, is reached without asking the system.
void BufferedFileStream::Seek(std::int32_t position) {
  const std::int32_t system = SystemPosition();
  if (system < 0) return;
  const std::int32_t target = std::max(position, 0);
  if (InReadMode()) {
    const std::int64_t distance = std::int64_t{system} - target;
    if (distance >= 0 && distance <= buffer_end_) {
      buffer_pos_ = static_cast<std::uint16_t>(buffer_end_ - distance);
      return;
    }
    // The move below sets the file position anew: no move back first.
    buffer_pos_ = buffer_end_ = 0;
  } else if (std::int64_t{system} + buffer_pos_ == target) {
    return;
  }
  StartFillsAnew();
  Flush();
  if (Status() == StreamStatus::StatusOk) MoveTo(target);
}

// Every move is checked: a position that could not be restored would put
// the next transfer in the wrong place.
std::int32_t BufferedFileStream::Size() {
  Flush();
  const std::int32_t kept = SystemPosition();
  std::int32_t size = -1;
  std::int32_t back = 0;
  if (kept < 0 || !SystemSeek(0, SeekFrom::End, &size) ||
      !SystemSeek(kept, SeekFrom::Start, &back)) {
    return -1;
  }
  return size;
}

void BufferedFileStream::Truncate() {
  Flush();
  const std::int32_t position = SystemPosition();
  if (position >= 0) SystemTruncate(position);
}

}  // namespace kelvor::storage
