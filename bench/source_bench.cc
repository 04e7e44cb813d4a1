// Reading a source text of 16380 variants of 10 examples with 3 marks
// each, the way the add command reads it (progress not shown), with the
// examples taken from the channel's buffer and line by line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "storage/collection.h"
#include "textformats/variant_source.h"
#include "textutil/io_error.h"
#include "textutil/line_stop.h"
#include "textutil/text_channel.h"

namespace {

constexpr int kVariants = kelvor::storage::MaxItems;
constexpr int kExamples = 10;

std::string BenchFile(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// One variant's lines: a header, a grade line, the count, then examples
// of a sentence and three errors each.
std::string VariantText(int number) {
  std::string text = "Variant number " + std::to_string(number) + "\r\n+A note\r\n10\r\n";
  for (int e = 0; e < kExamples; ++e) {
    text +=
        "The quick brown fox jumps over the lazy dog number " + std::to_string(e) + ".\r\n3\r\n";
    for (int m = 0; m < 3; ++m)
      text += std::to_string(4 + 9 * m) + " " + std::to_string(m) + "\r\nx ab\r\n";
  }
  return text;
}

const std::string& SourceFile() {
  static const std::string name = [] {
    std::string path = BenchFile("kelvor_source_bench.txt");
    std::ofstream out(path, std::ios::binary);
    for (int n = 1; n <= kVariants; ++n) out << VariantText(n);
    return path;
  }();
  return name;
}

class NoProgress final : public kelvor::textformats::ReadProgress {
 public:
  void VariantBegins(std::uint16_t) override {}
  void ExampleBegins(std::uint16_t) override {}
};

void BM_ReadSourceText(benchmark::State& state) {
  const std::string& name = SourceFile();
  for (auto _ : state) {
    kelvor::textformats::SourceText source;
    source.SetReadsFromBuffer(state.range(0) != 0);
    kelvor::textutil::OpenSourceTextRead(source.Channel(), name);
    NoProgress progress;
    int variants = 0;
    while (kelvor::textformats::ReadVariantRecord(source, progress, source.RecordRoom()).Read) {
      ++variants;
    }
    kelvor::textutil::CloseText(source.Channel());
    kelvor::textutil::TakeIoError();
    if (variants != kVariants) state.SkipWithError("the text did not read whole");
  }
}
BENCHMARK(BM_ReadSourceText)->ArgName("from_buffer")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What no reader of the text can go below: finding the end of every line
// of it, already in memory, and nothing else.
void BM_FindLineEnds(benchmark::State& state) {
  std::ifstream in(SourceFile(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    const char* at = text.data();
    const char* const last = text.data() + text.size();
    std::size_t lines = 0;
    while ((at = kelvor::textutil::FindLineStop(at, last)) != last) {
      ++lines;
      at += 2;  // CR LF
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindLineEnds)->Unit(benchmark::kMillisecond);

}  // namespace
