// The registry of storable classes: which type id stands for which class in
// typed records, and how a record's body is read and written.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "storage/object_stream.h"

namespace kelvor::storage {

// One per storable class, alive for the whole run; the registry keeps a
// pointer to it and never copies or releases it.
struct StreamRegistration {
  std::uint16_t TypeId = 0;                     // never 0
  const std::type_info* ObjectClass = nullptr;  // the exact class described
  std::unique_ptr<Storable> (*Load)(ObjectStream& stream) = nullptr;
  void (*Store)(const Storable& object, ObjectStream& stream) = nullptr;
  const StreamRegistration* Next = nullptr;  // the one registered before
};

// Adds a registration. Type id 0, or an id already registered (the same
// registration twice included), is the fatal stop 212.
void RegisterStreamType(StreamRegistration& registration);

// The registration of a type id, or of an object's exact class; none: nullptr.
const StreamRegistration* FindStreamType(std::uint16_t type_id);
const StreamRegistration* FindStreamClass(const std::type_info& object_class);

}  // namespace kelvor::storage
