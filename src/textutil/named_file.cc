/*
 * Turns each request into one call on the platform's files, whatever is pending, and hands the
 * result to ReportSystemError.
 */
#include "textutil/named_file.h"

#include <string>

#include "platform/file.h"
#include "textutil/io_error.h"

namespace kelvor::textutil {

void NamedFileErase(std::string_view name) {
  ReportSystemError(platform::Files().Erase(std::string(name)));
}

void NamedFileRename(std::string_view old_name, const char* new_name) {
  ReportSystemError(platform::Files().Rename(std::string(old_name), new_name));
}

}  // namespace kelvor::textutil
