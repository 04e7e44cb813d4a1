// Reading a source text of 16380 variants of 10 examples with 3 marks
// each, the way the add command reads it (progress not shown), with the
// examples taken from the channel's buffer and line by line, and the way
// a helper thread reads it: whole variants from the text in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/variant_record.h"
#include "storage/collection.h"
#include "textformats/buffered_example.h"
#include "textformats/variant_source.h"
#include "textutil/charset.h"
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

std::string TextInMemory() {
  std::ifstream in(SourceFile(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every variant of the text in memory, each taken whole into the record
// of the one before; the slack behind the text is what the reader may
// look at beyond it.
void BM_TakeWholeVariants(benchmark::State& state) {
  std::string text = TextInMemory();
  const std::size_t size = text.size();
  text.append(kelvor::textformats::kWholeVariantSlack, 'x');
  const std::string_view whole(text.data(), size);
  kelvor::model::VariantRecord record;
  for (auto _ : state) {
    std::size_t at = 0;
    int variants = 0;
    kelvor::textformats::TakenVariant taken;
    while (at < size && kelvor::textformats::TakeWholeVariant(whole.substr(at), record, &taken)) {
      at += taken.Characters;
      ++variants;
    }
    benchmark::DoNotOptimize(record.Bytes());
    if (variants != kVariants) state.SkipWithError("the text did not read whole");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TakeWholeVariants)->Unit(benchmark::kMillisecond);

// What no reader of the text can go below: finding the end of every line
// of it, already in memory, and nothing else.
void BM_FindLineEnds(benchmark::State& state) {
  const std::string text = TextInMemory();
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

// The UTF-8 twin of the benchmark's text of 16380 variants in Cyrillic,
// made by compare.sh (KELVOR_UTF8_TEXT names another), in memory: checked
// and converted to CP866 each way the processor has (0: byte by byte, 1,
// 2, 3: 16, 32 and 64 bytes a step), the whole text, which the memory's
// speed bounds, or (in_cache) its first 512 KiB, as a block just read
// lies in the cache.
const std::string& Utf8Text() {
  static const std::string text = [] {
    const char* name = std::getenv("KELVOR_UTF8_TEXT");
    std::ifstream in(name != nullptr ? name : "build/bench/16380/src-utf8.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return text;
}

// The way of the row and the text it takes into *way and *text; false,
// the row skipped, when it cannot run.
bool Utf8Row(benchmark::State& state, bool (*has)(kelvor::textutil::utf8_ways::Way),
             kelvor::textutil::utf8_ways::Way* way, std::string_view* text) {
  *way = static_cast<kelvor::textutil::utf8_ways::Way>(state.range(0));
  *text =
      std::string_view(Utf8Text()).substr(0, state.range(1) != 0 ? 512 << 10 : std::string::npos);
  if (text->empty()) {
    state.SkipWithError("no text: run bench/compare.sh 1 --sizes 16380 or set KELVOR_UTF8_TEXT");
  } else if (!has(*way)) {
    state.SkipWithError("not on this processor");
  }
  return !text->empty() && has(*way);
}

// As the look at a text's charset reads it: 64 KiB at a time.
void BM_ScanUtf8(benchmark::State& state) {
  kelvor::textutil::utf8_ways::Way way{};
  std::string_view text;
  if (!Utf8Row(state, kelvor::textutil::utf8_ways::ChecksThisWay, &way, &text)) return;
  for (auto _ : state) {
    bool utf8 = true;
    for (std::size_t at = 0; at < text.size(); at += 65536) {
      utf8 = kelvor::textutil::utf8_ways::IsUtf8(way, text.substr(at, 65536)) && utf8;
    }
    benchmark::DoNotOptimize(utf8);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanUtf8)
    ->ArgNames({"way", "in_cache"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// As a text is read: converted into a buffer of 1 MiB at a time.
void BM_ConvertUtf8(benchmark::State& state) {
  kelvor::textutil::utf8_ways::Way way{};
  std::string_view text;
  if (!Utf8Row(state, kelvor::textutil::utf8_ways::ConvertsThisWay, &way, &text)) return;
  std::string buffer(1 << 20, '\0');
  for (auto _ : state) {
    std::size_t put = 0;
    for (std::size_t at = 0; at < text.size();) {
      const kelvor::textutil::Utf8Block block = kelvor::textutil::utf8_ways::ConvertUtf8Block(
          way, text.substr(at), false, buffer.data(), buffer.size());
      at += block.Taken;
      put += block.Put;
    }
    benchmark::DoNotOptimize(put);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConvertUtf8)
    ->ArgNames({"way", "in_cache"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
