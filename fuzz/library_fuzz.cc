// Any bytes as a library file: opening it, listing every key with its
// variant and exporting each variant as text must neither crash nor stop
// the program, whatever the file holds, and leave the file as it was. A
// file that opened as a library then takes a new variant and loses its
// first key, as the add and delete commands do it; that must not stop the
// program either (short of the 16381st key), and the file must open again
// with the index it was left with. A key taken out alone has the index
// written back in place from that key on: the file must then hold what a
// whole new index makes of it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/variant.h"
#include "platform/process.h"
#include "storage/collection.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"
#include "support/temp_dir.h"
#include "textformats/export_text.h"
#include "textutil/io_error.h"
#include "textutil/text_channel.h"

namespace {

using namespace kelvor;

// What every input shares: the variant type, registered once, and the
// directory the library and the exported text are written in.
struct Setting {
  Setting() {
    storage::RegisterStreamType(model::VariantRegistration());
    textutil::OpenTextWrite(textutil::ConsoleOut(), "/dev/null");
    textutil::TakeIoError();
    // Any end of the process (a fatal stop) is a finding, kept as a crash.
    platform::AddExitHook([] { __builtin_trap(); });
  }
  testsupport::TempDir dir;
  std::string library = dir / "fuzz.var";
  std::string exported = dir / "exported.txt";
  std::string whole = dir / "whole.var";
};

// One row of the list, as the list command reads it, and its export.
void ListAndExport(storage::VariantLibrary& library, std::int16_t position,
                   const std::string& exported) {
  // A damaged index need not be in key order, so the key may not be found.
  const std::string key = library.IndexKey(position);
  std::unique_ptr<model::Variant> variant = model::GetVariant(library, key);
  if (!variant) return;
  textformats::WriteVariantText(exported, *variant);
  textutil::TakeIoError();
}

std::unique_ptr<storage::VariantLibrary> Open(const std::string& name) {
  return std::make_unique<storage::VariantLibrary>(std::make_unique<storage::BufferedFileStream>(
      name, storage::OpenMode::ModeOpenReadWrite, storage::kLibraryBufferSize));
}

void AddAndDelete(const std::string& name) {
  auto library = Open(name);
  if (library->Status() != storage::StreamStatus::StatusOk || library->Count() >= storage::MaxItems)
    return;
  model::Variant variant("fuzz", 65535, 1);
  variant.AddExample("A new one.", std::string{1, 1, 0, 'x', 0, 'a', 'b', 'c', 'd'});
  library->Put(&variant, model::VariantKey(65535));
  if (library->Count() > 0) library->Delete(library->IndexKey(0));
  const std::int16_t count = library->Count();
  if (library->Close() != storage::StreamStatus::StatusOk) return;
  auto again = Open(name);
  if (again->Status() != storage::StreamStatus::StatusOk || again->Count() != count)
    __builtin_trap();
}

// The key in the middle of the index taken out of the library in the file;
// the same done to the bytes and switched, without packing, onto a new file
// writes the index whole, which must be what the first file holds from
// its base on.
void DeleteInPlace(const Setting& setting, const std::string& bytes) {
  auto library = Open(setting.library);
  if (library->Status() != storage::StreamStatus::StatusOk || library->Count() == 0) return;
  const std::string key = library->IndexKey(static_cast<std::int16_t>(library->Count() / 2));
  const std::int16_t count = library->Count();
  library->Delete(key);
  const bool deleted = library->Count() < count;
  const std::int32_t base = library->BaseOffset();
  if (library->Close() != storage::StreamStatus::StatusOk || !deleted) return;
  testsupport::WriteFile(setting.whole, bytes);
  auto reference = Open(setting.whole);
  reference->Delete(key);
  reference->SwitchStream(
      std::make_unique<storage::BufferedFileStream>(
          setting.whole + ".new", storage::OpenMode::ModeCreate, storage::kLibraryBufferSize),
      false);
  if (reference->Close() != storage::StreamStatus::StatusOk) return;
  const std::string in_place = testsupport::ReadFile(setting.library);
  const std::string whole = testsupport::ReadFile(setting.whole + ".new");
  if (in_place.compare(static_cast<std::size_t>(base), whole.size(), whole) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  testsupport::WriteFile(setting.library, bytes);
  auto library = Open(setting.library);
  const bool opened = library->Status() == storage::StreamStatus::StatusOk;
  if (opened) {
    for (std::int16_t i = 0; i < library->Count(); ++i)
      ListAndExport(*library, i, setting.exported);
  }
  // Nothing changed, and a file that is no library is never written.
  library->Close();
  if (testsupport::ReadFile(setting.library) != bytes) __builtin_trap();
  if (!opened) return 0;
  DeleteInPlace(setting, bytes);
  testsupport::WriteFile(setting.library, bytes);
  AddAndDelete(setting.library);
  return 0;
}
