// The variants of a long source text read on a helper thread, ahead of
// the add that stores them, so that reading the text overlaps storing it.
//
// The helper reads the text's file on its own (converting a UTF-8 text as
// the channel would) and takes every variant that is there whole and well
// formed (TakeWholeVariant). It stops at the first one that is not, or at
// anything that asks for the line-by-line reader: a character the code
// page lacks, a refused read, a Ctrl-Z inside a variant, a variant longer
// than its window. The reader takes the variants in their order, then goes
// on from where they end with the text's own channel (PassReadAhead), so
// that every error is found by the reader that names its line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "textformats/source_text.h"
#include "textutil/charset.h"
#include "textutil/text_channel.h"

namespace kelvor::textformats {

class VariantReadAhead {
 public:
  // A variant read ahead: the bytes of its record, its number, and the
  // number of its examples. Variants come in runs whose records lie one
  // after the other in memory and stay there until Next is called after
  // the run's last variant (RunEnds).
  struct Variant {
    std::string_view Bytes;
    std::uint16_t Number = 0;
    std::uint16_t Examples = 0;
  };
  // How far the variants read ahead took the text, once Next has given
  // false: its characters and its lines; `End` when nothing but the end of
  // the text follows them.
  struct Reach {
    std::uint64_t Characters = 0;
    std::uint16_t Lines = 0;
    bool End = false;
  };

  // Starts reading ahead the text of `source`, a long text of a regular
  // file of which nothing has been read; none for any other, or when no
  // helper thread can be started.
  static std::unique_ptr<VariantReadAhead> Start(SourceText& source);
  explicit VariantReadAhead(const textutil::SourceFile& file);
  // Stops the helper and waits for it.
  ~VariantReadAhead();
  VariantReadAhead(const VariantReadAhead&) = delete;
  VariantReadAhead& operator=(const VariantReadAhead&) = delete;

  // The next variant, waiting for it; false once there are no more.
  bool Next(Variant* variant);
  // Whether the variant Next gave last ends its run: the next call of
  // Next gives back the memory of the run's records.
  bool RunEnds() const { return current_.Taken == current_.Entries.size(); }
  // Where the variants end; only once Next has given false.
  Reach Reached() const { return reach_; }

  // A text of fewer bytes than this is read by the channel alone: the
  // thread would not pay.
  static constexpr std::int64_t kFrom = 1 << 20;

 private:
  // Variants read one after the other: their records' bytes in one run.
  struct Batch {
    struct Entry {
      std::size_t Offset = 0;
      std::size_t Size = 0;
      std::uint16_t Number = 0;
      std::uint16_t Examples = 0;
    };
    std::string Bytes;
    std::vector<Entry> Entries;
    std::size_t Taken = 0;  // the entries the reader has had
  };

  std::thread StartThread();
  void Run();
  void ReadAll();
  bool TakeVariant(model::VariantRecord& record);
  bool ReadMore();
  std::size_t Read(char* into, std::size_t room);
  std::size_t Convert(char* into, std::size_t room);
  void Put(model::VariantRecord& record, std::uint16_t examples);
  void Publish();
  Batch TakeSpare();
  bool Stopping() const;

  const textutil::SourceFile file_;
  // The helper's own: the text's window, the place of the next variant in
  // it and the end of what it holds, the file's next byte, whether the
  // file's text has all been read and whether it ended cleanly, the batch
  // being filled, the reach.
  std::vector<char> window_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::int64_t offset_ = 0;
  textutil::Utf8Pending pending_;  // a UTF-8 text's bytes read and not converted yet
  bool file_ended_ = false;
  bool input_ended_ = false;
  bool clean_end_ = false;
  Batch filling_;
  Reach reach_;

  // The reader's own: the batch it takes from.
  Batch current_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Batch> ready_;  // the first first
  std::vector<Batch> spare_;
  std::atomic<bool> stop_{false};  // set under the mutex, read anywhere
  bool finished_ = false;          // the helper has put its last batch
  std::thread thread_;
};

// Goes on reading `source` from where the variants of `ahead` end: the
// characters they took are passed and their lines counted.
void PassReadAhead(SourceText& source, const VariantReadAhead::Reach& reach);

}  // namespace kelvor::textformats
