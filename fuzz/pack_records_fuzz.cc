// Any bytes as a library file: the pack's copy checks each live record on
// its bytes in memory. Its verdict on every entry must be that of reading
// the record as an object from the file, wherever the bytes alone decide;
// and the copy must stop where reading every record in key order stops,
// with the same status on the old stream, having copied the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "model/variant.h"
#include "storage/file_stream.h"
#include "storage/record_check.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"
#include "support/temp_dir.h"
#include "variant_setting.h"

namespace {

using namespace kelvor;
using storage::StreamStatus;
using Verdict = storage::RecordCheck::Verdict;

struct Setting : fuzzing::VariantSetting {
  std::string library = dir / "fuzz.var";
  std::string packed = dir / "packed.var";
};

std::unique_ptr<storage::BufferedFileStream> StreamOn(const std::string& name,
                                                      storage::OpenMode mode) {
  return std::make_unique<storage::BufferedFileStream>(name, mode, storage::kLibraryBufferSize);
}

// The file's bytes as a stream that notes how far reading went.
class ReachStream final : public storage::ObjectStream {
 public:
  explicit ReachStream(const std::string& bytes) : bytes_(bytes) {}
  void Flush() override {}
  std::int32_t Position() override { return position_; }
  std::int32_t Size() override { return static_cast<std::int32_t>(bytes_.size()); }
  // A stream in error reads nothing more.
  void Read(void* destination, std::size_t count) override {
    std::memset(destination, 0, count);
    if (Status() != storage::StreamStatus::StatusOk) return;
    reach_ = std::max(reach_, std::size_t{position_} + count);
    if (reach_ > bytes_.size()) return Error(storage::StreamStatus::StatusReadPastEnd, 0);
    bytes_.copy(static_cast<char*>(destination), count, position_);
    position_ += static_cast<std::uint32_t>(count);
  }
  void Seek(std::int32_t position) override { position_ = static_cast<std::uint32_t>(position); }
  void Truncate() override {}
  void Write(const void*, std::size_t) override {}
  std::size_t Reach() const { return reach_; }

 private:
  const std::string& bytes_;
  std::uint32_t position_ = 0;
  std::size_t reach_ = 0;
};

struct Read {
  StreamStatus status = storage::StreamStatus::StatusOk;
  std::int16_t info = 0;
  bool beyond = false;  // it read past the record's last byte
};

// The record read as an object from the file: it must end at `end`, or the
// library is damaged. Whether it read beyond the record, a read of the
// same bytes in memory tells.
Read WholeRead(const std::string& name, const std::string& bytes, std::int32_t at,
               std::int32_t end) {
  ReachStream memory(bytes);
  memory.Seek(at);
  memory.ReadObject().reset();
  const bool beyond = memory.Reach() > static_cast<std::size_t>(end);
  auto stream = StreamOn(name, storage::OpenMode::ModeOpenRead);
  stream->Seek(at);
  stream->ReadObject().reset();
  if (stream->Status() != storage::StreamStatus::StatusOk) {
    return {stream->Status(), stream->StatusInfo(), beyond};
  }
  if (stream->Position() == end) return {storage::StreamStatus::StatusOk, 0, beyond};
  return {storage::StreamStatus::StatusOpenError, 0, beyond};
}

bool Agree(const storage::RecordCheck& check, const Read& read) {
  // Undecided only where the record's own bytes do not suffice.
  if (check.Outcome == Verdict::Undecided) return read.beyond;
  if (check.Outcome == Verdict::Ends) return read.status == storage::StreamStatus::StatusOk;
  return check.Status == read.status && check.Info == read.info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  testsupport::WriteFile(setting.library, bytes);
  storage::VariantLibrary library(StreamOn(setting.library, storage::OpenMode::ModeOpenReadWrite));
  if (library.Status() != storage::StreamStatus::StatusOk) return 0;
  // Every entry, and in key order what a copy of whole reads gives.
  std::string expected;
  Read stop;
  for (std::int16_t i = 0; i < library.Count(); ++i) {
    const storage::IndexEntry entry = library.Index().EntryAt(i);
    const std::int32_t at = library.BaseOffset() + entry.Position;
    const std::string record =
        bytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(entry.Size));
    const Read read = WholeRead(setting.library, bytes, at, at + entry.Size);
    const storage::RecordCheck check = storage::CheckRecord(
        std::span(reinterpret_cast<const unsigned char*>(record.data()), record.size()));
    if (!Agree(check, read)) __builtin_trap();
    if (stop.status == storage::StreamStatus::StatusOk &&
        read.status != storage::StreamStatus::StatusOk)
      stop = read;
    if (stop.status == storage::StreamStatus::StatusOk) expected += record;
  }
  auto previous =
      library.SwitchStream(StreamOn(setting.packed, storage::OpenMode::ModeCreate), true);
  if (previous->Status() != stop.status || previous->StatusInfo() != stop.info) __builtin_trap();
  previous.reset();
  if (library.IndexOffset() != 12 + static_cast<std::int32_t>(expected.size())) __builtin_trap();
  library.Close();
  if (testsupport::ReadFile(setting.packed).substr(12, expected.size()) != expected) {
    __builtin_trap();
  }
  return 0;
}
