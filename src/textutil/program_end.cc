#include "textutil/program_end.h"

#include <cerrno>
#include <string>

#include "platform/process.h"
#include "textutil/diagnostics.h"
#include "textutil/io_error.h"
#include "textutil/messages.h"
#include "textutil/text_channel.h"

namespace kelvor::textutil {
namespace {

// A run whose messages did not all reach the standard output has not done
// what it was asked: a code of 0 becomes 1, with the reason on the
// standard error. Not so when the reader of a pipe went away: it wanted no
// more, and the 0 stands.
int CodeAfterOutput(int code) {
  int error = ConsoleOutputError();
  if (code != 0 || error == 0 || error == EPIPE) return code;
  std::string line(messages::kOutputLost);
  SayOnStandardError(line.append(SystemErrorText(error)));
  return 1;
}

}  // namespace

void EndProgram(int code) {
  TakeIoError();
  WriteOutConsole();
  platform::EndProcess(CodeAfterOutput(code));
}

}  // namespace kelvor::textutil
