// The byte stream every stored object travels through, with its status,
// and the stored forms built on its byte operations: typed object records,
// length-prefixed strings and little-endian numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "storage/stream_status.h"

namespace kelvor::storage {

// The most bytes a stored string holds: what its one length byte can say.
inline constexpr std::size_t kMaxStringLength = 255;

// The base of every object that can be written as a typed record. The
// registry (stream_registry.h) matches an object by its exact class.
class Storable {
 public:
  virtual ~Storable() = default;
};

class ObjectStream {
 public:
  ObjectStream() = default;
  ObjectStream(const ObjectStream&) = delete;
  ObjectStream& operator=(const ObjectStream&) = delete;
  virtual ~ObjectStream() = default;

  // Records a failure, overwriting whatever was recorded before.
  void Error(StreamStatus code, std::int16_t info);
  // Writes out buffered bytes; drops bytes read ahead.
  virtual void Flush() = 0;
  // The position from the start of the file; -1 when in error.
  virtual std::int32_t Position() = 0;
  // The file's length, buffered output included; -1 when in error.
  virtual std::int32_t Size() = 0;
  // Copies `count` bytes from the stream's position; zeros on any failure.
  virtual void Read(void* destination, std::size_t count) = 0;
  // A negative position counts as 0.
  virtual void Seek(std::int32_t position) = 0;
  // Cuts the file at the stream's position.
  virtual void Truncate() = 0;
  virtual void Write(const void* source, std::size_t count) = 0;
  // The same bytes as Write, for a long run of them: a stream that holds
  // bytes back may hand them to the file in one request.
  virtual void WriteWhole(const void* source, std::size_t count) { Write(source, count); }
  // Reads up to `count` bytes of the file from its byte `at` on, leaving
  // the stream's position, buffer and status alone; gives how many it read:
  // 0 at or beyond the end, on a refusal, or on a stream of no file. Bytes
  // the stream holds back for writing are not among them.
  virtual std::size_t ReadAt(void* destination, std::size_t count, std::int64_t at) const {
    (void)destination, (void)count, (void)at;
    return 0;
  }

  StreamStatus Status() const { return status_; }
  std::int16_t StatusInfo() const { return status_info_; }

  // Reads `count` bytes from `source` at its position and writes them here,
  // in pieces of at most 1024 bytes.
  void CopyBytes(ObjectStream& source, std::int32_t count);

  // Typed records: a 16-bit type id (0: no object), then the body.
  std::unique_ptr<Storable> ReadObject();
  void WriteObject(const Storable* object);

  // Length-prefixed strings. Empty text is the absent string; a text longer
  // than the length byte can say (kMaxStringLength) is stored cut to it.
  std::string ReadString();
  void WriteString(std::string_view text);

  // Little-endian numbers.
  std::uint8_t ReadByte();
  std::int16_t ReadInt16();
  std::uint16_t ReadUint16();
  std::int32_t ReadInt32();
  void WriteByte(std::uint8_t value);
  void WriteInt16(std::int16_t value);
  void WriteUint16(std::uint16_t value);
  void WriteInt32(std::int32_t value);

 private:
  StreamStatus status_ = StreamStatus::StatusOk;
  std::int16_t status_info_ = 0;
};

}  // namespace kelvor::storage
