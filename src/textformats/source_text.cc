/*
 * Reports whether a read failed, and keeps the first system code other than 0 for later.
 */
#include "textformats/source_text.h"

#include "textutil/text_channel.h"

namespace kelvor::textformats {

bool SourceText::TakeReadError() {
  textutil::TextFailure failure = textutil::TakeTextFailure();
  if (read_cause_ == 0) read_cause_ = failure.SystemError;
  return failure.Failed;
}

}  // namespace kelvor::textformats
