// A UTF-8 text file read and converted to code page 866 on a helper
// thread, a few blocks ahead of the one reading it, so that the reading
// and the conversion overlap the reader's own work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"

namespace kelvor::textutil {

class Utf8ReadAhead {
 public:
  // The converted characters of the text, block after block.
  struct Block {
    std::vector<char> Bytes;  // room for a whole block; the characters first
    std::size_t Size = 0;
    // The place of the first character the code page lacks, or npos.
    std::size_t Unmapped = std::string::npos;
    int Error = 0;  // the system's code of a refused read, which ends the text
    // The helper ran out of memory, which ends the text: the reader is to
    // make the fatal stop of memory run out.
    bool OutOfMemory = false;
  };

  // Starts reading the file at byte `from`, converting it into blocks of
  // `block_size` characters. None when no helper thread could be started.
  static std::unique_ptr<Utf8ReadAhead> Start(platform::Handle handle, std::int64_t from,
                                              std::size_t block_size);
  Utf8ReadAhead(platform::Handle handle, std::int64_t from, std::size_t block_size);
  // Stops the helper and waits for it.
  ~Utf8ReadAhead();
  Utf8ReadAhead(const Utf8ReadAhead&) = delete;
  Utf8ReadAhead& operator=(const Utf8ReadAhead&) = delete;

  // The next block, waiting for it; one of no characters ends the text,
  // and so does every one after it (without room). The block's room comes
  // back with GiveBack.
  Block Next();
  void GiveBack(std::vector<char> room);

  // The blocks converted ahead at most.
  static constexpr std::size_t kAhead = 8;

 private:
  void Run();
  void ConvertAll();
  Block Convert(std::vector<char> room);
  bool ReadMore();
  std::vector<char> TakeRoom();
  bool Stopping();

  const platform::Handle handle_;
  std::int64_t offset_;
  const std::size_t block_size_;
  // The helper's own: the bytes read and not yet converted, whether the
  // file may hold more, the code of a refused read.
  std::string pending_;
  bool more_ = true;
  int error_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> ready_;
  std::vector<std::vector<char>> rooms_;
  bool stop_ = false;
  bool finished_ = false;       // the last block is among the ready ones or taken
  bool out_of_memory_ = false;  // what ended the helper's work
  std::thread thread_;
};

}  // namespace kelvor::textutil
