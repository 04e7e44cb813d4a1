// The cost of the rollback journal: adding one variant to a library of
// 16380 variants, with the journal around the update and without it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "model/variant.h"
#include "storage/collection.h"
#include "storage/file_stream.h"
#include "storage/rollback_journal.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"

namespace {

using kelvor::model::Variant;
using kelvor::storage::BufferedFileStream;
using kelvor::storage::VariantLibrary;

namespace fs = std::filesystem;

std::unique_ptr<VariantLibrary> Open(const std::string& name, kelvor::storage::OpenMode mode) {
  return std::make_unique<VariantLibrary>(
      std::make_unique<BufferedFileStream>(name, mode, kelvor::storage::kLibraryBufferSize));
}

std::unique_ptr<Variant> Sample(std::uint16_t number) {
  auto variant = std::make_unique<Variant>("Sample note", number, 1);
  for (int i = 0; i < 3; ++i) variant->AddExample("An example sentence.", "\x01\x03\x01x\0    ");
  return variant;
}

// A library of 16379 variants, so that one more makes the largest index.
const std::string& Pristine() {
  // Built once per process, on the first call, and shared by both benchmarks; AddOne makes that
  // call before its timed loop, so building the library is never measured.
  static const std::string name = [] {
    // A type already in the registry is left alone, so it is registered at most once from here.
    if (kelvor::storage::FindStreamType(kelvor::model::VariantTypeId) == nullptr) {
      kelvor::storage::RegisterStreamType(kelvor::model::VariantRegistration());
    }
    std::string path = (fs::temp_directory_path() / "kelvor-journal-bench.var").string();
    auto library = Open(path, kelvor::storage::OpenMode::ModeCreate);
    for (int i = 1; i < kelvor::storage::MaxItems; ++i) {
      library->Put(Sample(static_cast<std::uint16_t>(i)).get(),
                   kelvor::model::VariantKey(static_cast<std::uint16_t>(i)));
    }
    library->Close();
    return path;
  }();
  return name;
}

// Each pass adds to a fresh copy of the pristine library, so the Put always takes it from 16379 to
// 16380 variants. Without the copy, the second pass would find Var16380 already there and measure
// something else.
void AddOne(benchmark::State& state, bool journalled) {
  const std::string work = Pristine() + ".work";
  for (auto _ : state) {
    // The copy is kept out of the time; opening, making the sample, Put and Close are all in it.
    state.PauseTiming();
    fs::copy_file(Pristine(), work, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    auto library = Open(work, kelvor::storage::OpenMode::ModeOpenReadWrite);
    // Constructed in both rows, so they differ only in whether the library is given the guard.
    // Declared after the library, it is destroyed first, which is why Close is called explicitly
    // while the guard still exists.
    kelvor::storage::RollbackJournal journal(work);
    if (journalled) library->SetUpdateGuard(&journal);
    // The key is spelled out for MaxItems = 16380 and has to change with it.
    library->Put(Sample(kelvor::storage::MaxItems).get(), "Var16380");
    if (library->Close() != kelvor::storage::StreamStatus::StatusOk)
      state.SkipWithError("close failed");
  }
  // Only the copy goes; the pristine library stays for the other benchmark.
  fs::remove(work);
}

void BM_AddOneWithJournal(benchmark::State& state) {
  AddOne(state, true);
}
void BM_AddOneWithoutJournal(benchmark::State& state) {
  AddOne(state, false);
}

BENCHMARK(BM_AddOneWithJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddOneWithoutJournal)->Unit(benchmark::kMillisecond);

}  // namespace
