#include "textutil/named_file.h"

#include <string>

#include "textutil/io_error.h"

namespace kelvor::textutil {

NamedFile::~NamedFile() {
  if (IsOpen()) platform::Files().Close(handle_);
}

void NamedFileOpen(NamedFile& file, std::string_view name) {
  if (file.IsOpen()) NamedFileClose(file);
  ReportSystemError(
      platform::Files().Open(std::string(name), platform::Access::ReadWrite, &file.handle_));
}

void NamedFileClose(NamedFile& file) {
  if (!file.IsOpen()) return SetIoError(kErrorNotOpen);
  platform::Handle handle = file.handle_;
  file.handle_ = platform::kNoHandle;
  ReportSystemError(platform::Files().Close(handle));
}

void NamedFileErase(std::string_view name) {
  ReportSystemError(platform::Files().Erase(std::string(name)));
}

void NamedFileRename(std::string_view old_name, const char* new_name) {
  ReportSystemError(platform::Files().Rename(std::string(old_name), new_name));
}

}  // namespace kelvor::textutil
