/*
 * Builds typed records, strings and numbers from the Read and Write of a derived stream. No
 * function here returns a failure: a failed read leaves zeros, which come out as 0, empty text or
 * no object, and the caller has to ask Status. Objects go through the registry, which gives the
 * type id and the functions that load and store the body.
 */
#include "storage/object_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <typeinfo>

#include "storage/coding.h"
#include "storage/stream_registry.h"

namespace kelvor::storage {
namespace {

constexpr std::int32_t kCopyPiece = 1024;

// A tag of a class for the status info: its type's hash, cut to 16 bits.
std::int16_t ClassTag(const std::type_info& object_class) {
  // The mask leaves 15 bits, so the info is never negative.
  return static_cast<std::int16_t>(object_class.hash_code() & 0x7FFF);
}

}  // namespace

void ObjectStream::Error(StreamStatus code, std::int16_t info) {
  status_ = code;
  status_info_ = info;
}

void ObjectStream::CopyBytes(ObjectStream& source, std::int32_t count) {
  std::array<char, kCopyPiece> piece;
  while (count > 0) {
    // 2500 bytes go as 1024, 1024 and 452; a count of 0 or less copies nothing.
    const std::int32_t n = std::min(count, kCopyPiece);
    source.Read(piece.data(), static_cast<std::size_t>(n));
    Write(piece.data(), static_cast<std::size_t>(n));
    count -= n;
  }
}

std::unique_ptr<Storable> ObjectStream::ReadObject() {
  const std::uint16_t type_id = ReadUint16();
  // A failed read also gives 0, so a null result means no object only while the status is ok.
  if (type_id == 0) return nullptr;
  const StreamRegistration* registration = FindStreamType(type_id);
  if (registration == nullptr) {
    Error(StreamStatus::StatusUnknownType, static_cast<std::int16_t>(type_id));
    return nullptr;
  }
  return registration->Load(*this);
}

void ObjectStream::WriteObject(const Storable* object) {
  if (object == nullptr) return WriteUint16(0);
  const StreamRegistration* registration = FindStreamClass(typeid(*object));
  // The class is looked up before anything is written, so an unregistered one leaves no stray type
  // id behind.
  if (registration == nullptr)
    return Error(StreamStatus::StatusUnregisteredType, ClassTag(typeid(*object)));
  WriteUint16(registration->TypeId);
  registration->Store(*object, *this);
}

std::string ObjectStream::ReadString() {
  const std::uint8_t length = ReadByte();
  std::string text(length, '\0');
  // When the body cannot be read, the text keeps its stored length and holds zeros.
  if (length > 0) Read(text.data(), length);
  return text;
}

void ObjectStream::WriteString(std::string_view text) {
  // Cut before the cast: 300 becomes 255, where the cast alone would give 44.
  const auto length = static_cast<std::uint8_t>(std::min(text.size(), kMaxStringLength));
  WriteByte(length);
  if (length > 0) Write(text.data(), length);
}

std::uint8_t ObjectStream::ReadByte() {
  std::uint8_t value = 0;
  Read(&value, 1);
  return value;
}

std::uint16_t ObjectStream::ReadUint16() {
  std::array<std::uint8_t, 2> bytes{};
  Read(bytes.data(), bytes.size());
  return DecodeFixed16(bytes.data());
}

std::int16_t ObjectStream::ReadInt16() {
  return static_cast<std::int16_t>(ReadUint16());
}

std::int32_t ObjectStream::ReadInt32() {
  std::array<std::uint8_t, 4> bytes{};
  Read(bytes.data(), bytes.size());
  return static_cast<std::int32_t>(DecodeFixed32(bytes.data()));
}

void ObjectStream::WriteByte(std::uint8_t value) {
  Write(&value, 1);
}

void ObjectStream::WriteUint16(std::uint16_t value) {
  std::array<std::uint8_t, 2> bytes{};
  EncodeFixed16(bytes.data(), value);
  Write(bytes.data(), bytes.size());
}

void ObjectStream::WriteInt16(std::int16_t value) {
  WriteUint16(static_cast<std::uint16_t>(value));
}

void ObjectStream::WriteInt32(std::int32_t value) {
  std::array<std::uint8_t, 4> bytes{};
  EncodeFixed32(bytes.data(), static_cast<std::uint32_t>(value));
  Write(bytes.data(), bytes.size());
}

}  // namespace kelvor::storage
