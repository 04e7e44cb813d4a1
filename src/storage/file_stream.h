// Streams over files of the operating system: FileStream owns the handle
// and makes the system requests; BufferedFileStream adds the buffer through
// which every transfer goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"
#include "storage/object_stream.h"

namespace kelvor::storage {

// How a stream reaches its file.
enum class OpenMode {
  ModeCreate,         // creates the file, or empties an existing one
  ModeOpenReadWrite,  // opens an existing file; a missing one fails
  ModeOpenRead,       // the same for reading alone: a write fails
};

// The buffer size of a library's stream: what an update writes goes out in
// writes of this size. Reads after a seek ask for far less (see
// BufferedFileStream), so looking up one record at a time does not read a
// whole buffer for it.
inline constexpr std::uint16_t kLibraryBufferSize = 32768;

class FileStream : public ObjectStream {
 public:
  ~FileStream() override;  // closes the file; a failing close is not reported

  // The file's handle; platform::kNoHandle when opening failed.
  platform::Handle SystemHandle() const { return handle_; }
  std::size_t ReadAt(void* destination, std::size_t count, std::int64_t at) const override;

 protected:
  // Opens the file; a failure is StatusOpenError with the system's code.
  FileStream(const std::string& name, OpenMode mode);
  // Takes over a file already open for reading and writing.
  explicit FileStream(platform::Handle handle) : handle_(handle) {}

  // The system requests. Each records a refusal on the stream and then
  // gives false; none of them looks at Status first.
  bool SystemRead(void* destination, std::size_t count, std::size_t* got);
  bool SystemWrite(const void* source, std::size_t count);
  bool SystemSeek(std::int64_t offset, platform::SeekFrom from, std::int32_t* position);
  // Sets the file position for the requests that follow. When it is known,
  // the system is not asked: the next read asks for the bytes at the new
  // position, and the next write first moves the system's position there.
  bool MoveTo(std::int32_t target);
  bool SystemTruncate(std::int32_t length);
  // The file position the system holds for the handle, asked of the system
  // only when not known from the requests made since; -1 on a refusal.
  std::int32_t SystemPosition();

 private:
  // The file position the requests made or MoveTo set, or
  // kUnknownPosition before the first is asked and after any refusal.
  static constexpr std::int64_t kUnknownPosition = -1;
  void Advance(std::size_t count);
  void Forget();
  // Each run of kWritebackRun bytes written one after the other is handed
  // to the system's writeback at once, so that the disk writes it while
  // the program goes on, instead of all of it at the final sync. Runs are
  // followed from the first file position known. At 16380 variants it
  // saves a pack a fifth (9.0 ms against 11.3), a replace of all a tenth
  // (bench/README.md, "writeback").
  static constexpr std::int64_t kWritebackRun = 1 << 20;
  void NoteWritten(std::int64_t at, std::size_t count);

  platform::Handle handle_ = platform::kNoHandle;
  std::int64_t known_position_ = kUnknownPosition;
  // The system's own file position is not known_position_, which MoveTo
  // set without asking it.
  bool system_behind_ = false;
  // The run of written bytes not yet handed to the writeback.
  std::int64_t run_start_ = 0;
  std::int64_t run_end_ = 0;
};

class BufferedFileStream final : public FileStream {
 public:
  // Always gives a stream; whether the file was opened shows in Status.
  // A buffer size of 0 is StatusOpenError with info 0.
  BufferedFileStream(const std::string& name, OpenMode mode, std::uint16_t buffer_size);
  // A stream on a file the caller opened for reading and writing in a way
  // of its own; the stream owns the handle from now on.
  BufferedFileStream(platform::Handle handle, std::uint16_t buffer_size);
  ~BufferedFileStream() override;  // writes out the buffer, closes the file

  void Flush() override;
  std::int32_t Position() override;
  std::int32_t Size() override;
  void Read(void* destination, std::size_t count) override;
  void Seek(std::int32_t position) override;
  void Truncate() override;
  void Write(const void* source, std::size_t count) override;
  // Writes out the bytes waiting in the buffer, then all of these at once.
  void WriteWhole(const void* source, std::size_t count) override;

  std::uint16_t BufferSize() const { return buffer_size_; }
  // Read mode: bytes taken; write mode: bytes waiting to be written.
  std::uint16_t BufferPos() const { return buffer_pos_; }
  // Read mode: bytes held; write mode and empty: 0.
  std::uint16_t BufferEnd() const { return buffer_end_; }

 private:
  // Read mode: the buffer holds bytes read ahead of the stream's position.
  bool InReadMode() const { return buffer_end_ > 0; }
  // Write mode: the buffer holds bytes not yet written to the file.
  bool InWriteMode() const { return buffer_end_ == 0 && buffer_pos_ > 0; }
  // In read mode: moves the file position back over the unread bytes and
  // empties the buffer, ahead of a write. Otherwise nothing.
  void DropReadAhead();
  // In write mode: writes the waiting bytes out and empties the buffer,
  // ahead of a read or when the buffer is full. Otherwise nothing.
  void WriteOutWaiting();
  bool FillBuffer();
  void MakeBuffer();
  // The next read after a seek asks for kFirstFill bytes (or the whole
  // buffer, when smaller), and each read that follows straight on for
  // twice as many as the one before, up to the whole buffer.
  static constexpr std::uint16_t kFirstFill = 8192;
  void StartFillsAnew() { fill_size_ = std::min(buffer_size_, kFirstFill); }

  std::unique_ptr<char[]> buffer_;
  std::uint16_t buffer_size_ = 0;
  std::uint16_t buffer_pos_ = 0;
  std::uint16_t buffer_end_ = 0;
  std::uint16_t fill_size_ = 0;  // what the next read asks the system for
};

}  // namespace kelvor::storage
