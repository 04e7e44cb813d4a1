#include "textformats/source_text.h"

#include "textutil/io_error.h"

namespace kelvor::textformats {

bool SourceText::TakeReadError() {
  std::uint16_t code = textutil::TakeIoError();
  if (read_cause_ == 0) read_cause_ = textutil::SystemCodeOf(code);
  return code != 0;
}

}  // namespace kelvor::textformats
