#include "storage/record_window.h"

#include "storage/file_stream.h"

namespace kelvor::storage {
namespace {

platform::Handle FileHandleOf(const VariantLibrary& library) {
  const auto* stream = dynamic_cast<const FileStream*>(library.Stream());
  return stream == nullptr ? platform::kNoHandle : stream->SystemHandle();
}

}  // namespace

RecordWindow::RecordWindow(const VariantLibrary& library, std::size_t block_size)
    : handle_(FileHandleOf(library)),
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
  if (handle_ == platform::kNoHandle || at < 0) return {};
  std::size_t got = 0;
  if (platform::Files().ReadAt(handle_, block_.get(), block_size_, at, &got) != 0) got = 0;
  held_ = got;
  return From(at);
}

}  // namespace kelvor::storage
