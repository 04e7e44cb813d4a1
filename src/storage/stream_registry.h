// The registry of storable classes: which type id stands for which class in
// typed records, and how a record's body is read and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <typeinfo>

#include "storage/stream_status.h"

namespace kelvor::storage {

class ObjectStream;
class Storable;

// What loading a body would make of the bytes given, found without
// building the object: the bytes it reads when they are all among those
// given; the failure it records when that is decided by them alone; or that
// it reads beyond them, so only a load from the stream can tell.
struct BodyExtent {
  enum class Reach : std::uint8_t { Within, Failed, Beyond };
  Reach Outcome = Reach::Beyond;
  std::size_t Length = 0;                        // Within: the bytes read
  StreamStatus Status = StreamStatus::StatusOk;  // Failed: what loading records
  std::int16_t Info = 0;
};

// One per storable class, alive for the whole run; the registry keeps a
// pointer to it and never copies or releases it.
struct StreamRegistration {
  std::uint16_t TypeId = 0;                     // never 0
  const std::type_info* ObjectClass = nullptr;  // the exact class described
  std::unique_ptr<Storable> (*Load)(ObjectStream& stream) = nullptr;
  void (*Store)(const Storable& object, ObjectStream& stream) = nullptr;
  const StreamRegistration* Next = nullptr;  // the one registered before
  // Optional: Load's reach over a body in memory (see BodyExtent).
  BodyExtent (*Measure)(std::span<const unsigned char> body) = nullptr;
};

// Adds a registration. Type id 0, or an id already registered (the same
// registration twice included), is the fatal stop 212.
void RegisterStreamType(StreamRegistration& registration);

// The registration of a type id, or of an object's exact class; none: nullptr.
const StreamRegistration* FindStreamType(std::uint16_t type_id);
const StreamRegistration* FindStreamClass(const std::type_info& object_class);

}  // namespace kelvor::storage
