/*
 * Passes 212 - code to RunError: BadIndex (-1) gives 213.
 */
#include "storage/collection.h"

#include "platform/process.h"

namespace kelvor::storage {

void StopOnCollectionError(CollectionError code) {
  platform::RunError(212 - static_cast<int>(code));
}

}  // namespace kelvor::storage
