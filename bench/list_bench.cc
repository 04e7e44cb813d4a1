// The rows of a list at the largest index: the table of rows read in file
// order from a library of 16380 variants put in number order (so key order
// is not file order), and the rows taken from it in key order.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "model/error_marks.h"
#include "model/variant.h"
#include "model/variant_row_table.h"
#include "storage/collection.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"

namespace {

using kelvor::model::Variant;
using kelvor::storage::BufferedFileStream;
using kelvor::storage::VariantLibrary;

constexpr int kKeys = kelvor::storage::MaxItems;

std::unique_ptr<VariantLibrary> OpenLibrary(const std::string& name,
                                            kelvor::storage::OpenMode mode) {
  return std::make_unique<VariantLibrary>(
      std::make_unique<BufferedFileStream>(name, mode, kelvor::storage::kLibraryBufferSize));
}

// Variants of ten examples with three marks each, as a school's library
// holds them.
std::unique_ptr<Variant> SampleVariant(std::uint16_t number) {
  auto variant = std::make_unique<Variant>("Parts of speech", number, number % 2);
  const std::string marks =
      kelvor::model::EncodeErrorMarks({{3, 1, 'a', kelvor::model::MarkTail("x")},
                                       {9, 0, 'b', kelvor::model::MarkTail("yz")},
                                       {14, 2, 'c', kelvor::model::MarkTail("")}});
  for (int i = 0; i < 10; ++i)
    variant->AddExample("An example sentence with a few errors in it.", marks);
  return variant;
}

const std::string& SampleLibrary() {
  static const std::string name = [] {
    kelvor::storage::RegisterStreamType(kelvor::model::VariantRegistration());
    std::string file = (std::filesystem::temp_directory_path() / "list_bench.var").string();
    auto library = OpenLibrary(file, kelvor::storage::OpenMode::ModeCreate);
    for (int i = 1; i <= kKeys; ++i) {
      const auto number = static_cast<std::uint16_t>(i);
      library->Put(SampleVariant(number).get(), kelvor::model::VariantKey(number));
    }
    library->Close();
    return file;
  }();
  return name;
}

void BM_RowTableOfFullLibrary(benchmark::State& state) {
  auto library = OpenLibrary(SampleLibrary(), kelvor::storage::OpenMode::ModeOpenRead);
  const bool ascending = library->KeysAscending();
  for (auto _ : state) {
    kelvor::model::VariantRowTable table(*library, ascending);
    benchmark::DoNotOptimize(table.RowsHeld());
  }
}
BENCHMARK(BM_RowTableOfFullLibrary)->Unit(benchmark::kMillisecond);

void BM_RowsInKeyOrder(benchmark::State& state) {
  auto library = OpenLibrary(SampleLibrary(), kelvor::storage::OpenMode::ModeOpenRead);
  kelvor::model::VariantRowTable table(*library, library->KeysAscending());
  for (auto _ : state) {
    std::size_t length = 0;
    for (std::int16_t i = 0; i < library->Count(); ++i) length += table.Row(i)->Note.size();
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_RowsInKeyOrder)->Unit(benchmark::kMicrosecond);

}  // namespace
