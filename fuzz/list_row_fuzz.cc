// Any bytes as a library file: the rows the list shows, read without
// building the variants, must be those of the variants read whole, row by
// row up to the first that cannot be read (where the list stops), damaged
// files included. Both ways of the list are checked: the row read from the
// stream, and the table read in file order through blocks, with the usual
// limits and with blocks and a room for notes so small that records lie
// across block ends and notes find no room.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/variant.h"
#include "model/variant_row_table.h"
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
      name, storage::OpenMode::ModeOpenReadWrite, storage::kLibraryBufferSize));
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

std::optional<model::VariantRow> Copied(const std::optional<model::RowView>& row) {
  if (!row) return std::nullopt;
  return model::VariantRow{row->Number, row->Graded, std::string(row->Note)};
}

// The rows of the stream reader and of two tables beside the whole
// variants', up to the first row that cannot be read: one with the usual
// limits and one of tiny blocks. They share one library: each row they read from the stream is read
// at its own place, and once one fails, where the whole variant fails too, the others can only give
// none as well.
void CompareRows(const std::string& name) {
  auto whole = Open(name);
  auto listed = Open(name);
  if (whole->Status() != listed->Status() || whole->Count() != listed->Count()) __builtin_trap();
  if (whole->Status() != storage::StreamStatus::StatusOk) return;
  const bool keys_ascending = listed->KeysAscending();
  model::VariantRowTable table(*listed, keys_ascending);
  model::VariantRowTable small(*listed, keys_ascending, {.BlockSize = 40, .NoteRoom = 6});
  for (std::int16_t i = 0; i < whole->Count(); ++i) {
    const std::optional<model::VariantRow> expected = WholeRow(*whole, i);
    if (!Same(expected, Copied(table.Row(i)))) __builtin_trap();
    if (!Same(expected, Copied(small.Row(i)))) __builtin_trap();
    if (!Same(expected, model::ReadVariantRow(*listed, i, keys_ascending))) __builtin_trap();
    if (!expected) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  testsupport::WriteFile(setting.library, std::string(reinterpret_cast<const char*>(data), size));
  CompareRows(setting.library);
  return 0;
}
