#include "storage/record_window.h"

namespace kelvor::storage {

RecordWindow::RecordWindow(const VariantLibrary& library, std::size_t block_size)
    : stream_(library.Stream()),
      block_size_(block_size),
      block_(std::make_unique_for_overwrite<char[]>(block_size)) {}

std::string_view RecordWindow::From(std::int64_t at) const {
  if (start_ < 0 || at < start_ || at - start_ >= static_cast<std::int64_t>(held_)) return {};
  const auto skip = static_cast<std::size_t>(at - start_);
  return std::string_view(block_.get() + skip, held_ - skip);
}

std::string_view RecordWindow::FillAt(std::int64_t at) {
  start_ = at;
  held_ = 0;
  if (stream_ == nullptr) return {};
  held_ = stream_->ReadAt(block_.get(), block_size_, at);
  return From(at);
}

}  // namespace kelvor::storage
