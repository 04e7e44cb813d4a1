/*
 * Passes buffers from the calling thread to a helper that writes them in order. Write queues a
 * buffer; Run takes it through Next, writes it with the mutex free, and returns it through Written
 * to the spares, from which a later Write gives room. The queue, spares, flags and first error are
 * shared under one mutex.
 */
#include "textutil/console_writer.h"

#include <system_error>
#include <utility>

#include "platform/process.h"

namespace kelvor::textutil {

std::unique_ptr<ConsoleWriter> ConsoleWriter::Start(platform::Handle handle) {
  try {
    return std::make_unique<ConsoleWriter>(handle);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

// The helper uses the other members at once, so thread_ is declared last and starts when they are
// all built.
ConsoleWriter::ConsoleWriter(platform::Handle handle) : handle_(handle), thread_(StartThread()) {}

// The helper keeps the room of a written piece where there always is room
// for it: it never asks for memory.
std::thread ConsoleWriter::StartThread() {
  pending_.reserve(kPending);
  spare_.reserve(kPending);
  return platform::StartHelperThread([this] { Run(); });
}

ConsoleWriter::~ConsoleWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::vector<char> ConsoleWriter::Write(std::vector<char> bytes, std::size_t size) {
  const std::size_t capacity = bytes.size();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_.size() < kPending; });
  pending_.push_back(Piece{std::move(bytes), size});
  // Write, Drain and the helper wait on the same variable, so waking just one could wake the wrong
  // one.
  changed_.notify_all();
  std::vector<char> room;
  if (!spare_.empty()) {
    room = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  // Done after unlocking, since without a spare this allocates the whole buffer.
  room.resize(capacity);
  return room;
}

int ConsoleWriter::Drain() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: Next removes a piece before its bytes are written.
  changed_.wait(lock, [this] { return pending_.empty() && !writing_; });
  return std::exchange(lost_, 0);
}

// Piece after piece until stopped with none left.
void ConsoleWriter::Run() {
  for (Piece piece; Next(&piece);) {
    std::size_t put = 0;
    const int error = platform::WriteOffThread(handle_, piece.Bytes.data(), piece.Size, &put);
    Written(std::move(piece), error);
  }
}

bool ConsoleWriter::Next(Piece* piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !pending_.empty() || stop_; });
  // Stopping counts only once the queue is empty, so pieces queued before the destructor still go
  // out.
  if (pending_.empty()) return false;
  *piece = std::move(pending_.front());
  pending_.erase(pending_.begin());
  writing_ = true;
  return true;
}

void ConsoleWriter::Written(Piece piece, int error) {
  std::lock_guard lock(mutex_);
  if (error != 0 && lost_ == 0) lost_ = error;
  if (spare_.size() < kPending) spare_.push_back(std::move(piece.Bytes));
  writing_ = false;
  changed_.notify_all();
}

}  // namespace kelvor::textutil
