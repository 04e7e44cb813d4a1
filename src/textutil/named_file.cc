#include "textutil/named_file.h"

#include <string>

#include "textutil/io_error.h"

namespace kelvor::textutil {
namespace {

// Replaces the pending code with the failure `error`, if it is one.
void Report(int error) {
  if (error != 0) SetIoError(static_cast<std::uint16_t>(error));
}

}  // namespace

NamedFile::~NamedFile() {
  if (IsOpen()) platform::Files().Close(handle_);
}

void NamedFileOpen(NamedFile& file, std::string_view name) {
  if (file.IsOpen()) NamedFileClose(file);
  Report(platform::Files().Open(std::string(name), platform::Access::ReadWrite, &file.handle_));
}

void NamedFileClose(NamedFile& file) {
  if (!file.IsOpen()) return SetIoError(kErrorNotOpen);
  platform::Handle handle = file.handle_;
  file.handle_ = platform::kNoHandle;
  Report(platform::Files().Close(handle));
}

void NamedFileErase(std::string_view name) {
  Report(platform::Files().Erase(std::string(name)));
}

void NamedFileRename(std::string_view old_name, const char* new_name) {
  Report(platform::Files().Rename(std::string(old_name), new_name));
}

}  // namespace kelvor::textutil
