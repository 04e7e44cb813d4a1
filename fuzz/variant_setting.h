// What the harnesses on library files of variants share: the variant type
// registered once, any end of the process a finding, and a directory of
// their own for the files they write.
#pragma once

#include "model/variant.h"
#include "platform/process.h"
#include "storage/stream_registry.h"
#include "support/temp_dir.h"

namespace kelvor::fuzzing {

struct VariantSetting {
  VariantSetting() {
    storage::RegisterStreamType(model::VariantRegistration());
    // A fatal stop is kept as a crash.
    platform::AddExitHook([] { __builtin_trap(); });
  }
  testsupport::TempDir dir;
};

}  // namespace kelvor::fuzzing
