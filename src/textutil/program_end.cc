#include "textutil/program_end.h"

#include "platform/process.h"
#include "textutil/io_error.h"
#include "textutil/text_channel.h"

namespace kelvor::textutil {

void EndProgram(int code) {
  TakeIoError();
  WriteOutConsole();
  platform::EndProcess(code);
}

}  // namespace kelvor::textutil
