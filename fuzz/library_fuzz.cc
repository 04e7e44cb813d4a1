// Any bytes as a library file: opening it, listing every key with its
// variant and exporting each variant as text must neither crash nor stop
// the program, whatever the file holds, and leave the file as it was.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/variant.h"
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
  }
  testing::TempDir dir;
  std::string library = dir / "fuzz.var";
  std::string exported = dir / "exported.txt";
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  testing::WriteFile(setting.library, bytes);
  auto stream = std::make_unique<storage::BufferedFileStream>(
      setting.library, storage::ModeOpenReadWrite, storage::LibraryBufferSize);
  storage::VariantLibrary library(std::move(stream));
  if (library.Status() == storage::StatusOk) {
    for (std::int16_t i = 0; i < library.Count(); ++i) ListAndExport(library, i, setting.exported);
  }
  // Nothing changed, and a file that is no library is never written.
  library.Close();
  if (testing::ReadFile(setting.library) != bytes) __builtin_trap();
  return 0;
}
