// The console's output to a terminal written on a helper thread, so that
// the program goes on while the terminal takes its bytes (a terminal takes
// them a few KiB at a time, as whatever shows it reads them).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace kelvor::textutil {

class ConsoleWriter {
 public:
  // Starts the helper; none when no thread can be started.
  static std::unique_ptr<ConsoleWriter> Start(platform::Handle handle);
  explicit ConsoleWriter(platform::Handle handle);
  // Writes what it holds, then stops.
  ~ConsoleWriter();
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  // Hands over the first `size` bytes of `bytes`, to be written after all
  // handed over before, waiting while kPending wait already; gives room of
  // the same size for the next.
  std::vector<char> Write(std::vector<char> bytes, std::size_t size);
  // Waits until every byte handed over is written. The system's code of
  // the first write since the last Drain that lost its bytes, or 0.
  int Drain();

  static constexpr std::size_t kPending = 2;

 private:
  struct Piece {
    std::vector<char> Bytes;
    std::size_t Size = 0;
  };
  std::thread StartThread();
  void Run();
  bool Next(Piece* piece);
  void Written(Piece piece, int error);

  const platform::Handle handle_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Piece> pending_;  // the first first
  std::vector<std::vector<char>> spare_;
  bool writing_ = false;  // the helper holds a piece
  bool stop_ = false;
  int lost_ = 0;
  std::thread thread_;
};

}  // namespace kelvor::textutil
