#include "storage/collection.h"

#include "platform/process.h"

namespace kelvor::storage {

void StopOnCollectionError(std::int16_t code) {
  platform::RunError(212 - code);
}

}  // namespace kelvor::storage
