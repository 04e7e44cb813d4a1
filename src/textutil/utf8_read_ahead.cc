#include "textutil/utf8_read_ahead.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/process.h"
#include "textutil/charset.h"

namespace kelvor::textutil {

// A thread that the system will not start leaves the reading to the reader.
std::unique_ptr<Utf8ReadAhead> Utf8ReadAhead::Start(platform::Handle handle, std::int64_t from,
                                                    std::size_t block_size) {
  try {
    return std::make_unique<Utf8ReadAhead>(handle, from, block_size);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

Utf8ReadAhead::Utf8ReadAhead(platform::Handle handle, std::int64_t from, std::size_t block_size)
    : handle_(handle),
      offset_(from),
      block_size_(block_size),
      thread_(platform::StartHelperThread([this] { Run(); })) {}

Utf8ReadAhead::~Utf8ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Utf8ReadAhead::Block Utf8ReadAhead::Next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
  if (ready_.empty()) {  // the end, once more
    Block end;
    end.OutOfMemory = out_of_memory_;
    return end;
  }
  Block block = std::move(ready_.front());
  ready_.pop_front();
  if (ready_.size() == kAhead / 2) changed_.notify_all();
  return block;
}

void Utf8ReadAhead::GiveBack(std::vector<char> room) {
  std::lock_guard lock(mutex_);
  if (room.size() == block_size_) rooms_.push_back(std::move(room));
}

bool Utf8ReadAhead::Stopping() {
  std::lock_guard lock(mutex_);
  return stop_;
}

std::vector<char> Utf8ReadAhead::TakeRoom() {
  {
    std::lock_guard lock(mutex_);
    if (!rooms_.empty()) {
      std::vector<char> room = std::move(rooms_.back());
      rooms_.pop_back();
      return room;
    }
  }
  return std::vector<char>(block_size_);
}

// Blocks until the end of the text, a refused read, or the stop. At most
// kAhead wait for the reader; once that many do, the helper goes on when
// half of them are taken, so that neither side wakes the other for each.
void Utf8ReadAhead::Run() {
  try {
    ConvertAll();
  } catch (const std::bad_alloc&) {
    std::lock_guard lock(mutex_);
    out_of_memory_ = finished_ = true;
    changed_.notify_all();
  }
}

void Utf8ReadAhead::ConvertAll() {
  for (bool ended = false; !ended && !Stopping();) {
    Block block = Convert(TakeRoom());
    ended = block.Size == 0 || block.Error != 0;
    std::unique_lock lock(mutex_);
    if (ready_.size() >= kAhead) {
      changed_.wait(lock, [this] { return stop_ || ready_.size() <= kAhead / 2; });
    }
    ready_.push_back(std::move(block));
    finished_ = ended;
    if (ready_.size() == 1) changed_.notify_all();
  }
}

// Up to a block of converted characters, as the reader's own conversion
// makes them: bytes are read while fewer than a block wait, and a sequence
// cut by the end of what was read waits for the bytes after it.
Utf8ReadAhead::Block Utf8ReadAhead::Convert(std::vector<char> room) {
  Block block;
  block.Bytes = std::move(room);
  while (block.Size == 0 && error_ == 0 && (more_ || !pending_.empty())) {
    if (pending_.size() < block_size_) more_ = ReadMore();
    const Utf8Block converted = ConvertUtf8Block(
        pending_, more_ && error_ == 0, block.Bytes.data() + block.Size, block_size_ - block.Size);
    if (converted.Unmapped != std::string_view::npos && block.Unmapped == std::string::npos) {
      block.Unmapped = block.Size + converted.Unmapped;
    }
    block.Size += converted.Put;
    pending_.erase(0, converted.Taken);
  }
  block.Error = error_;
  return block;
}

bool Utf8ReadAhead::ReadMore() {
  const std::size_t kept = pending_.size();
  pending_.resize(kept + block_size_);
  std::size_t got = 0;
  error_ = platform::ReadAtOffThread(handle_, pending_.data() + kept, block_size_, offset_, &got);
  pending_.resize(kept + (error_ == 0 ? got : 0));
  offset_ += static_cast<std::int64_t>(pending_.size() - kept);
  return error_ == 0 && got > 0;
}

}  // namespace kelvor::textutil
