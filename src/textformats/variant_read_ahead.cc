#include "textformats/variant_read_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "platform/bench_switch.h"
#include "platform/file.h"
#include "platform/process.h"
#include "textformats/buffered_example.h"
#include "textutil/charset.h"

namespace kelvor::textformats {
namespace {

constexpr char kLf = 10;
constexpr char kCtrlZ = 26;
// The window holds the longest variant read ahead; a longer one is left
// to the channel, with all after it.
constexpr std::size_t kWindow = 512 << 10;
// The bytes of the file read at a time, and of a converted block.
constexpr std::size_t kReadSize = 64 << 10;
// A batch is handed over once its records hold this many bytes; at most
// kAhead batches wait for the reader. Large batches wake the other side
// seldom, and the add writes each as one run (bench/README.md).
constexpr std::size_t kBatchBytes = 256 << 10;
constexpr std::size_t kAhead = 2;

}  // namespace

std::unique_ptr<VariantReadAhead> VariantReadAhead::Start(SourceText& source) {
  const std::optional<textutil::SourceFile> file = textutil::SourceFileOf(source.Channel());
  if (!file || platform::BenchSwitchedOff("parse-ahead")) return nullptr;
  if (platform::RegularFileSize(file->Handle) - file->From < kFrom) return nullptr;
  try {
    return std::make_unique<VariantReadAhead>(*file);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

// The window has room for a line end behind the text (the one the end of
// the file stands for) and for the slack that TakeWholeVariant may read.
VariantReadAhead::VariantReadAhead(const textutil::SourceFile& file)
    : file_(file),
      window_(kWindow + 1 + kWholeVariantSlack),
      offset_(file.From),
      thread_(StartThread()) {}

// The helper puts its batches where they always have room: memory that
// runs out there never stops it halfway through handing one over.
std::thread VariantReadAhead::StartThread() {
  ready_.reserve(kAhead + 1);
  spare_.reserve(kAhead + 3);
  return platform::StartHelperThread([this] { Run(); });
}

VariantReadAhead::~VariantReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
  thread_.join();
}

bool VariantReadAhead::Next(Variant* variant) {
  if (current_.Taken == current_.Entries.size()) {
    std::unique_lock lock(mutex_);
    if (!current_.Bytes.empty()) spare_.push_back(std::move(current_));
    current_ = Batch{};
    changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
    if (ready_.empty()) return false;
    current_ = std::move(ready_.front());
    ready_.erase(ready_.begin());
    if (ready_.size() == kAhead / 2) changed_.notify_all();
  }
  const Batch::Entry& entry = current_.Entries[current_.Taken++];
  *variant = Variant{std::string_view(current_.Bytes).substr(entry.Offset, entry.Size),
                     entry.Number, entry.Examples};
  return true;
}

bool VariantReadAhead::Stopping() const {
  return stop_.load(std::memory_order_relaxed);
}

// Memory run out on the helper ends the reading ahead; the channel then
// reads the rest, on the thread that may make the fatal stop.
void VariantReadAhead::Run() {
  try {
    ReadAll();
  } catch (const std::bad_alloc&) {
    reach_.End = false;
  }
  std::lock_guard lock(mutex_);
  if (!filling_.Entries.empty()) ready_.push_back(std::move(filling_));
  finished_ = true;
  changed_.notify_all();
}

// Variant after variant, refilling the window when the next one is not
// whole in it, until one is not whole in a full window or at the end.
void VariantReadAhead::ReadAll() {
  model::VariantRecord record;
  while (!Stopping()) {
    if (TakeVariant(record)) continue;
    // A Ctrl-Z where a variant would begin ends the text.
    if (at_ < end_ && window_[at_] == kCtrlZ) {
      reach_.End = true;
      return;
    }
    if (input_ended_) {
      reach_.End = at_ == end_ && clean_end_;
      return;
    }
    if (!ReadMore()) return;
  }
}

bool VariantReadAhead::TakeVariant(model::VariantRecord& record) {
  TakenVariant taken;
  const std::string_view text(window_.data() + at_, end_ - at_);
  if (!TakeWholeVariant(text, record, &taken)) return false;
  Put(record, taken.Examples);  // first: a variant not put is not passed
  at_ += taken.Characters;
  reach_.Characters += taken.Characters;
  reach_.Lines = static_cast<std::uint16_t>(reach_.Lines + taken.Lines);
  if (filling_.Bytes.size() >= kBatchBytes) Publish();
  return true;
}

// Moves what is left to the front of the window and reads behind it;
// false when the window is full already: a variant as long as the window
// is left to the channel.
bool VariantReadAhead::ReadMore() {
  if (at_ > 0) {
    std::memmove(window_.data(), window_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  if (end_ == kWindow) return false;
  const std::size_t got = Read(window_.data() + end_, kWindow - end_);
  if (got == 0 && !input_ended_) return false;  // a variant as long as the window
  end_ += got;
  // The end of the file ends the last line, as a line end would.
  if (input_ended_ && clean_end_ && end_ > 0 && window_[end_ - 1] != kLf) window_[end_++] = kLf;
  return true;
}

// Up to `room` characters of the text; none once it has ended. A refused
// read, or a character the code page lacks, ends what is read ahead
// before it.
std::size_t VariantReadAhead::Read(char* into, std::size_t room) {
  if (!file_.Utf8) {
    std::size_t got = 0;
    const int error = platform::ReadAtOffThread(file_.Handle, into, room, offset_, &got);
    offset_ += static_cast<std::int64_t>(got);
    input_ended_ = error != 0 || got == 0;
    clean_end_ = error == 0;
    return got;
  }
  return Convert(into, room);
}

// A UTF-8 text converted as the channel converts it: a sequence cut by the
// end of what was read waits for the bytes after it.
std::size_t VariantReadAhead::Convert(char* into, std::size_t room) {
  if (pending_.Size() < kReadSize && !file_ended_) {
    std::size_t got = 0;
    const int error =
        platform::ReadAtOffThread(file_.Handle, pending_.Room(kReadSize), kReadSize, offset_, &got);
    pending_.Added(got);
    offset_ += static_cast<std::int64_t>(got);
    file_ended_ = error != 0 || got == 0;
    clean_end_ = error == 0;
  }
  const textutil::Utf8Block block =
      textutil::ConvertUtf8Block(pending_.Bytes(), !file_ended_, into, room);
  pending_.Taken(block.Taken);
  const std::size_t put = std::min(block.Put, block.Unmapped);
  if (put < block.Put) clean_end_ = false;
  input_ended_ = put < block.Put || (file_ended_ && pending_.Size() == 0);
  return put;
}

void VariantReadAhead::Put(model::VariantRecord& record, std::uint16_t examples) {
  const std::string_view bytes = record.Bytes();
  const std::size_t offset = filling_.Bytes.size();
  filling_.Bytes.append(bytes);
  filling_.Entries.push_back({offset, bytes.size(), record.Number(), examples});
}

VariantReadAhead::Batch VariantReadAhead::TakeSpare() {
  Batch batch;
  if (!spare_.empty()) {
    batch = std::move(spare_.back());
    spare_.pop_back();
  }
  batch.Bytes.clear();
  batch.Entries.clear();
  batch.Taken = 0;
  return batch;
}

// Hands the batch over; with kAhead waiting, goes on once half of them
// are taken, so that neither side wakes the other for each.
void VariantReadAhead::Publish() {
  std::unique_lock lock(mutex_);
  if (ready_.size() >= kAhead) {
    changed_.wait(lock, [this] { return Stopping() || ready_.size() <= kAhead / 2; });
  }
  ready_.push_back(std::move(filling_));
  if (ready_.size() == 1) changed_.notify_all();
  filling_ = TakeSpare();
}

void PassReadAhead(SourceText& source, const VariantReadAhead::Reach& reach) {
  textutil::PassCharacters(source.Channel(), reach.Characters);
  source.CountLines(reach.Lines);
}

}  // namespace kelvor::textformats
