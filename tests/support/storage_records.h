// Storable classes for the storage tests, which link the storage library: a
// registered record whose body is one string, and a class that is never
// registered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "storage/object_stream.h"
#include "storage/stream_registry.h"

namespace kelvor::storage::test_types {

inline constexpr std::uint16_t kBlobTypeId = 0x0B0B;

struct Blob final : Storable {
  explicit Blob(std::string body = {}) : bytes(std::move(body)) {}
  std::string bytes;
};

struct Stranger final : Storable {};

inline std::unique_ptr<Storable> LoadBlob(ObjectStream& stream) {
  return std::make_unique<Blob>(stream.ReadString());
}

inline void StoreBlob(const Storable& object, ObjectStream& stream) {
  stream.WriteString(static_cast<const Blob&>(object).bytes);
}

inline StreamRegistration& BlobRegistration() {
  static StreamRegistration registration{kBlobTypeId, &typeid(Blob), LoadBlob, StoreBlob, nullptr};
  return registration;
}

// The registry lives as long as the test program; the first test to need
// the class registers it.
inline void RegisterBlob() {
  if (FindStreamType(kBlobTypeId) == nullptr) RegisterStreamType(BlobRegistration());
}

// The body of a record read back as a Blob, or "<none>".
inline std::string BlobBytes(const std::unique_ptr<Storable>& object) {
  const auto* blob = dynamic_cast<const Blob*>(object.get());
  return blob != nullptr ? blob->bytes : "<none>";
}

}  // namespace kelvor::storage::test_types
