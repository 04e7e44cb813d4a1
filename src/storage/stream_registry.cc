/*
 * Links registrations into a list through their own Next fields, so adding one allocates nothing,
 * and both lookups walk it from the newest.
 */
#include "storage/stream_registry.h"

#include "platform/process.h"

namespace kelvor::storage {
namespace {

constexpr int kRegistrationRefused = 212;

// The newest registration; the others follow through Next.
const StreamRegistration* newest = nullptr;

template <typename Match>
const StreamRegistration* FindFirst(Match match) {
  for (const StreamRegistration* r = newest; r != nullptr; r = r->Next) {
    if (match(*r)) return r;
  }
  return nullptr;
}

}  // namespace

void RegisterStreamType(StreamRegistration& registration) {
  // The search comes before the linking: an object linked twice would close the list into a loop,
  // and a lookup without a match would never end.
  if (registration.TypeId == 0 || FindStreamType(registration.TypeId) != nullptr) {
    platform::RunError(kRegistrationRefused);
  }
  registration.Next = newest;
  newest = &registration;
}

const StreamRegistration* FindStreamType(std::uint16_t type_id) {
  return FindFirst([type_id](const StreamRegistration& r) { return r.TypeId == type_id; });
}

const StreamRegistration* FindStreamClass(const std::type_info& object_class) {
  return FindFirst([&object_class](const StreamRegistration& r) {
    // An entry without a class is passed over, still findable by its id.
    return r.ObjectClass != nullptr && *r.ObjectClass == object_class;
  });
}

}  // namespace kelvor::storage
