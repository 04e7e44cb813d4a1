// A window on the bytes of a library's file, filled a large block at a
// time by the stream's reads at a position, which leave it as it is:
// for a reader that walks many records front to back without a system
// request per record. A window only reads; bytes its stream holds back for
// writing are not in it, so it is for a library that writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "storage/object_stream.h"
#include "storage/variant_library.h"

namespace kelvor::storage {

// The records of the entries that the keys lead to
// (VariantLibrary::EntryOfKeyAt with `keys_ascending`), each once, in the
// order of the stretches of the file they begin in: the order to walk them
// in through a window.
struct RecordOrder {
  static constexpr int kPageBits = 12;
  std::vector<std::int16_t> Entries;
  // A stretch is 2^StretchBits bytes, counted from the library's base: a
  // page, or, where records lie far apart, as much as keeps the stretches
  // no more than the records. Within a page the records keep the order of
  // their entries; stretches larger than a page are put in file order.
  int StretchBits = kPageBits;
  // Where to fill a window from for the record at `position` (from the
  // base), so that it holds the records that come after it: the start of
  // its page, which holds those of the page too, or the record itself.
  std::int32_t FillFrom(std::int32_t position) const {
    if (StretchBits != kPageBits) return position;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(position) >> kPageBits
                                                                                 << kPageBits);
  }
};
RecordOrder RecordsInFileOrder(const VariantLibrary& library, bool keys_ascending);

class RecordWindow {
 public:
  static constexpr std::size_t kBlockSize = 128 * 1024;

  // A window on the file of the library's stream; without one (a stream
  // that is not on a file, or after Close) every fill holds nothing.
  explicit RecordWindow(const VariantLibrary& library, std::size_t block_size = kBlockSize);

  // The bytes held from `at` (a position in the file) to the window's end;
  // empty when the window does not hold `at`.
  std::string_view From(std::int64_t at) const;
  // Reads a block from `at` on and gives what it holds: less than a block
  // at the end of the file, nothing beyond it or on a refusal.
  std::string_view FillAt(std::int64_t at);
  // The position the window's bytes begin at; -1 before the first fill.
  std::int64_t Start() const { return start_; }

 private:
  const ObjectStream* stream_;
  std::size_t block_size_;
  std::unique_ptr<char[]> block_;
  std::int64_t start_ = -1;
  std::size_t held_ = 0;
};

}  // namespace kelvor::storage
