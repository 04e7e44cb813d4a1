// Any bytes as a library file: the rows the list shows, read without
// building the variants, must be those of the variants read whole, row by
// row up to the first that cannot be read (where the list stops), damaged
// files included.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/variant.h"
#include "platform/process.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"
#include "support/temp_dir.h"
#include "variant_setting.h"

namespace {

using namespace kelvor;

struct Setting : fuzzing::VariantSetting {
  std::string library = dir / "fuzz.var";
};

std::unique_ptr<storage::VariantLibrary> Open(const std::string& name) {
  return std::make_unique<storage::VariantLibrary>(std::make_unique<storage::BufferedFileStream>(
      name, storage::ModeOpenReadWrite, storage::kLibraryBufferSize));
}

// The row as the whole variant gives it.
std::optional<model::VariantRow> WholeRow(storage::VariantLibrary& library, std::int16_t position) {
  std::unique_ptr<model::Variant> variant = model::GetVariant(library, library.IndexKey(position));
  if (!variant) return std::nullopt;
  return model::VariantRow{variant->Number(), variant->Graded(), variant->Note()};
}

bool Same(const std::optional<model::VariantRow>& a, const std::optional<model::VariantRow>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->Number == b->Number && a->Graded == b->Graded && a->Note == b->Note);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  testsupport::WriteFile(setting.library, std::string(reinterpret_cast<const char*>(data), size));
  auto whole = Open(setting.library);
  auto rows = Open(setting.library);
  if (whole->Status() != rows->Status() || whole->Count() != rows->Count()) __builtin_trap();
  if (whole->Status() != storage::StatusOk) return 0;
  const bool keys_ascending = rows->KeysAscending();
  for (std::int16_t i = 0; i < whole->Count(); ++i) {
    const std::optional<model::VariantRow> expected = WholeRow(*whole, i);
    if (!Same(expected, model::ReadVariantRow(*rows, i, keys_ascending))) __builtin_trap();
    if (!expected) break;
  }
  return 0;
}
