// Any bytes as a library file, the seeds sound libraries that the fuzzing
// damages: a library the check passes must open, give every variant under
// its key with the key's number, show the rows its variants hold and pack
// without a fault, into the very bytes the recovery makes of it; and
// whatever the recovery writes of any file must pass the check and hold
// one variant for each it says it saved.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "model/library_check.h"
#include "model/library_recovery.h"
#include "model/variant.h"
#include "model/variant_row_table.h"
#include "storage/file_stream.h"
#include "storage/variant_library.h"
#include "support/temp_dir.h"
#include "variant_setting.h"

namespace {

using namespace kelvor;

struct Setting : fuzzing::VariantSetting {
  std::string library = dir / "fuzz.var";
  std::string packed = dir / "packed.var";
};

std::span<const unsigned char> Bytes(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

std::unique_ptr<storage::VariantLibrary> Open(const std::string& name) {
  return std::make_unique<storage::VariantLibrary>(std::make_unique<storage::BufferedFileStream>(
      name, storage::OpenMode::ModeOpenReadWrite, storage::kLibraryBufferSize));
}

// The variant under the key at `position` is there, with the key's number
// and a graded flag of 0 or 1, and its row as the list reads it, from the
// stream and from the list's table, is its own.
void HoldVariant(storage::VariantLibrary& library, model::VariantRowTable& rows,
                 std::int16_t position) {
  const std::string key = library.IndexKey(position);
  std::unique_ptr<model::Variant> variant = model::GetVariant(library, key);
  if (!variant || variant->Number() != model::NumberOfKey(key) || variant->Graded() > 1) {
    __builtin_trap();
  }
  const std::optional<model::VariantRow> row = model::ReadVariantRow(library, position, true);
  if (!row || row->Number != variant->Number() || row->Graded != variant->Graded() ||
      row->Note != variant->Note()) {
    __builtin_trap();
  }
  const std::optional<model::RowView> listed = rows.Row(position);
  if (!listed || listed->Number != row->Number || listed->Graded != row->Graded ||
      listed->Note != row->Note) {
    __builtin_trap();
  }
}

// The packed copy of a library that opened; its bytes, or none when a
// record stopped the copy.
std::optional<std::string> Packed(const Setting& setting, storage::VariantLibrary& library) {
  std::unique_ptr<storage::ObjectStream> old = library.SwitchStream(
      std::make_unique<storage::BufferedFileStream>(setting.packed, storage::OpenMode::ModeCreate,
                                                    storage::kLibraryBufferSize),
      true);
  const bool read_whole = old->Status() == storage::StreamStatus::StatusOk;
  old.reset();
  if (library.Close() != storage::StreamStatus::StatusOk || !read_whole) return std::nullopt;
  return testsupport::ReadFile(setting.packed);
}

// What the check passes, every command reads as it is; its pack is what
// the recovery writes.
void HoldSound(const Setting& setting, const std::string& bytes) {
  const model::LibraryCheck check = model::CheckLibrary(Bytes(bytes));
  if (!check.Sound()) return;
  testsupport::WriteFile(setting.library, bytes);
  auto library = Open(setting.library);
  if (library->Status() != storage::StreamStatus::StatusOk ||
      static_cast<std::size_t>(library->Count()) != check.Survey.Entries.size() ||
      !library->KeysAscending()) {
    __builtin_trap();
  }
  model::VariantRowTable rows(*library, true);
  for (std::int16_t i = 0; i < library->Count(); ++i) HoldVariant(*library, rows, i);
  const std::optional<std::string> packed = Packed(setting, *library);
  if (!packed) __builtin_trap();
  const model::Recovery recovery = model::RecoverLibrary(Bytes(bytes));
  const std::string recovered = model::RecoveredBytes(recovery, Bytes(bytes));
  if (!recovered.empty() && recovered != *packed) __builtin_trap();
  if (testsupport::ReadFile(setting.library) != bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HoldSound(setting, bytes);
  const model::Recovery recovery = model::RecoverLibrary(Bytes(bytes));
  const std::string recovered = model::RecoveredBytes(recovery, Bytes(bytes));
  if (recovered.empty()) return 0;
  const model::LibraryCheck again = model::CheckLibrary(Bytes(recovered));
  if (!again.Sound() || again.Survey.Entries.size() != recovery.Saved.size()) __builtin_trap();
  HoldSound(setting, recovered);
  return 0;
}
