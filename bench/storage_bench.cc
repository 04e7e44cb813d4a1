// Library operations at the largest index: putting 16380 variants into a
// new library, opening (loading the index of) a 16380-key library, and
// getting variants from it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "model/error_marks.h"
#include "model/variant.h"
#include "storage/collection.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"

namespace {

using kelvor::model::Variant;
using kelvor::storage::BufferedFileStream;
using kelvor::storage::VariantLibrary;

// The put loop, the range of drawn keys and the item counts all use this one limit, so they stay
// in step.
constexpr int kKeys = kelvor::storage::MaxItems;

// The lookup makes repeated calls harmless: the benchmark library may run a benchmark function
// several times, and FullLibrary calls this too.
void RegisterOnce() {
  if (kelvor::storage::FindStreamType(kelvor::model::VariantTypeId) == nullptr) {
    kelvor::storage::RegisterStreamType(kelvor::model::VariantRegistration());
  }
}

std::string BenchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// The library takes ownership of the stream, so destroying the returned pointer ends both.
std::unique_ptr<VariantLibrary> OpenLibrary(const std::string& name,
                                            kelvor::storage::OpenMode mode) {
  return std::make_unique<VariantLibrary>(
      std::make_unique<BufferedFileStream>(name, mode, kelvor::storage::kLibraryBufferSize));
}

// A variant of typical size: a note and three examples with two marks each.
std::unique_ptr<Variant> SampleVariant(std::uint16_t number) {
  auto variant = std::make_unique<Variant>("Sample note of the variant", number, 1);
  const std::string marks = kelvor::model::EncodeErrorMarks(
      {{3, 1, 'a', kelvor::model::MarkTail("x")}, {9, 0, 'b', kelvor::model::MarkTail("yz")}});
  for (int i = 0; i < 3; ++i) variant->AddExample("An example sentence with errors.", marks);
  return variant;
}

void PutAll(const std::string& name) {
  auto library = OpenLibrary(name, kelvor::storage::OpenMode::ModeCreate);
  for (int i = 1; i <= kKeys; ++i) {
    const auto number = static_cast<std::uint16_t>(i);
    // The temporary variant lives only until this statement ends, and building it is part of the
    // measured time.
    library->Put(SampleVariant(number).get(), kelvor::model::VariantKey(number));
  }
  library->Close();
}

void BM_PutFullLibrary(benchmark::State& state) {
  RegisterOnce();
  const std::string name = BenchFile("kelvor-bench-put.var");
  for (auto _ : state) PutAll(name);
  // Counts variants, not whole libraries: 10 iterations report 163800 items.
  state.SetItemsProcessed(state.iterations() * kKeys);
  std::filesystem::remove(name);
}
BENCHMARK(BM_PutFullLibrary)->Unit(benchmark::kMillisecond);

// The static's initialiser builds the file on the first call only; later calls return the same
// path. It also registers the variant type, which the benchmarks reading this file don't do
// themselves.
const std::string& FullLibrary() {
  static const std::string name = [] {
    RegisterOnce();
    std::string path = BenchFile("kelvor-bench-full.var");
    PutAll(path);
    return path;
  }();
  return name;
}

void BM_OpenFullLibrary(benchmark::State& state) {
  // Fetched before the loop, so building the file is not timed.
  const std::string& name = FullLibrary();
  for (auto _ : state) {
    // The library is destroyed at the end of each pass, so the timing covers teardown as well as
    // loading the index.
    auto library = OpenLibrary(name, kelvor::storage::OpenMode::ModeOpenReadWrite);
    benchmark::DoNotOptimize(library->Count());
  }
}
BENCHMARK(BM_OpenFullLibrary)->Unit(benchmark::kMillisecond);

void BM_GetFromFullLibrary(benchmark::State& state) {
  auto library = OpenLibrary(FullLibrary(), kelvor::storage::OpenMode::ModeOpenReadWrite);
  std::uint32_t seed = 12345;
  for (auto _ : state) {
    seed = seed * 1103515245u + 12345u;
    // Dropping the low 8 bits avoids the generator's short-period bits, and adding 1 maps the
    // remainder to 1..16380, the numbers PutAll stored. The first pass has seed 3554416254,
    // shifted to 13884438, remainder 10578, so number 10579.
    const auto number = static_cast<std::uint16_t>(1 + (seed >> 8) % kKeys);
    auto variant = kelvor::model::GetVariant(*library, kelvor::model::VariantKey(number));
    benchmark::DoNotOptimize(variant.get());
  }
}
BENCHMARK(BM_GetFromFullLibrary)->Unit(benchmark::kMicrosecond);

void BM_ListFullLibrary(benchmark::State& state) {
  auto library = OpenLibrary(FullLibrary(), kelvor::storage::OpenMode::ModeOpenReadWrite);
  for (auto _ : state) {
    // One iteration walks the whole index in index order, which is why the item count below
    // multiplies by kKeys.
    for (std::int16_t i = 0; i < library->Count(); ++i) {
      auto variant = kelvor::model::GetVariant(*library, library->IndexKey(i));
      benchmark::DoNotOptimize(variant.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ListFullLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
