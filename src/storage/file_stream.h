// Streams over files of the operating system: FileStream owns the handle
// and makes the system requests; BufferedFileStream adds the buffer through
// which every transfer goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"
#include "storage/object_stream.h"

namespace kelvor::storage {

// Open modes: the high byte is the request (create or open), the low byte
// the access asked for.
inline constexpr std::uint16_t ModeCreate = 0x3C00;         // create, or empty an existing file
inline constexpr std::uint16_t ModeOpenReadWrite = 0x3D02;  // open an existing file

// The buffer size of every stream the program makes.
inline constexpr std::uint16_t LibraryBufferSize = 2048;

class FileStream : public ObjectStream {
 public:
  ~FileStream() override;  // closes the file; a failing close is not reported

  // The file's handle; platform::kNoHandle when opening failed.
  platform::Handle SystemHandle() const { return handle_; }

 protected:
  // Opens the file; a failure is StatusOpenError with the system's code.
  FileStream(const std::string& name, std::uint16_t mode);

  // The system requests. Each records a refusal on the stream and then
  // gives false; none of them looks at Status first.
  bool SystemRead(void* destination, std::size_t count, std::size_t* got);
  bool SystemWrite(const void* source, std::size_t count);
  bool SystemSeek(std::int64_t offset, platform::SeekFrom from, std::int32_t* position);
  bool SystemTruncate(std::int32_t length);

 private:
  platform::Handle handle_ = platform::kNoHandle;
};

class BufferedFileStream final : public FileStream {
 public:
  // Always gives a stream; whether the file was opened shows in Status.
  // A buffer size of 0 is StatusOpenError with info 0.
  BufferedFileStream(const std::string& name, std::uint16_t mode, std::uint16_t buffer_size);
  ~BufferedFileStream() override;  // writes out the buffer, closes the file

  void Flush() override;
  std::int32_t Position() override;
  std::int32_t Size() override;
  void Read(void* destination, std::uint16_t count) override;
  void Seek(std::int32_t position) override;
  void Truncate() override;
  void Write(const void* source, std::uint16_t count) override;

  std::uint16_t BufferSize() const { return buffer_size_; }
  // Read mode: bytes taken; write mode: bytes waiting to be written.
  std::uint16_t BufferPos() const { return buffer_pos_; }
  // Read mode: bytes held; write mode and empty: 0.
  std::uint16_t BufferEnd() const { return buffer_end_; }

 private:
  // What the next transfer needs of the buffer.
  enum class Need { Writing, Reading, Both };
  void PrepareBuffer(Need need);
  void DropReadAhead();
  void WriteOutBuffer();
  bool FillBuffer();
  std::int32_t SystemPosition();

  std::unique_ptr<char[]> buffer_;
  std::uint16_t buffer_size_ = 0;
  std::uint16_t buffer_pos_ = 0;
  std::uint16_t buffer_end_ = 0;
};

}  // namespace kelvor::storage
