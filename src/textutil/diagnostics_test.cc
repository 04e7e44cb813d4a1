/*
 * Points descriptor 2 at a temporary file and checks that two calls leave two prefixed lines
 * there, in order.
 */
#include "textutil/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace kelvor::textutil {
namespace {

TEST(DiagnosticsTest, OneLineWithTheProgramNameOnTheStandardError) {
  testsupport::TempDir dir;
  const std::string name = dir / "stderr.txt";
  // This copy restores the real standard error before the check, so later tests do not write into
  // the file.
  const int saved = ::dup(2);
  const int file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(file, 2);
  SayOnStandardError("LIB.VAR is in use, waiting");
  SayOnStandardError(std::string("LIB.VAR: ") + std::string(SystemErrorText(EACCES)));
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(testsupport::ReadFile(name),
            "kelvor: LIB.VAR is in use, waiting\nkelvor: LIB.VAR: Permission denied\n");
}

}  // namespace
}  // namespace kelvor::textutil
