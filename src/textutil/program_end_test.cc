// How the program ends: what ConsoleOut holds always reaches the standard
// output first.
#include "textutil/program_end.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/process.h"
#include "support/faulty_files.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "textutil/io_error.h"
#include "textutil/text_channel.h"

namespace kelvor::textutil {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// In the child of a death test: the standard output goes to `path`, and
// ConsoleOut is opened on it with `text` written and not yet written out.
void ConsoleToFile(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 1);
  ::close(fd);
  OpenTextWrite(ConsoleOut(), "");
  WriteText(ConsoleOut(), text);
  WriteLineEnd(ConsoleOut());
}

class ProgramEndTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string out_ = dir_ / "stdout";
};

TEST_F(ProgramEndTest, EndProgramWritesOutConsoleAndIgnoresThePendingError) {
  EXPECT_EXIT(
      {
        ConsoleToFile(out_, "buffered line");
        SetIoError(2);
        WriteText(ConsoleOut(), "lost while pending");
        EndProgram(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadFile(out_), "buffered line\r\n");
}

TEST_F(ProgramEndTest, MemoryExhaustedIsTheFatalStop203AfterTheConsoleText) {
#ifdef KELVOR_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's allocator reports exhaustion itself";
#endif
  EXPECT_EXIT(
      {
        ConsoleToFile(out_, "before");
        platform::InstallOutOfMemoryStop();
        std::size_t huge = std::size_t{1} << 62;
        auto block = std::make_unique<char[]>(huge);
        block[huge - 1] = 1;
      },
      ::testing::ExitedWithCode(203), "");
  EXPECT_THAT(ReadFile(out_), ::testing::MatchesRegex(
                                  "before\r\nRuntime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

TEST_F(ProgramEndTest, SignalOutsideAWaitEndsWith255AtTheNextFileCall) {
  EXPECT_EXIT(
      {
        ConsoleToFile(out_, "so far");
        platform::InstallSignalHandlers();
        std::raise(SIGTERM);
        platform::Files().Erase(dir_ / "missing");
        WriteText(ConsoleOut(), "never");
        EndProgram(0);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(ReadFile(out_), "so far\r\n");
}

// Output that the standard output could not take fails a run that would
// have ended with 0, with the reason on the standard error; a pipe whose
// reader has gone, and a run that fails anyway, keep their codes.
TEST_F(ProgramEndTest, LostOutputMakesTheCodeOne) {
  struct Case {
    int error, code, exit_code;
    std::string said;
  };
  const Case cases[] = {
      {ENOSPC, 0, 1, "kelvor: the standard output could not be written: No space left on device\n"},
      {EIO, 0, 1, "kelvor: the standard output could not be written: Input/output error\n"},
      {EPIPE, 0, 0, ""},
      {ENOSPC, 1, 1, ""},
      {0, 0, 0, ""},
  };
  const std::string err = dir_ / "stderr";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EXIT(
        {
          int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          ::dup2(fd, 2);
          ConsoleToFile(out_, "the line");
          testsupport::FaultyFiles files;
          if (c.error != 0) files.Fail(testsupport::FileOp::Write, 1, c.error);
          WriteOutConsole();
          EndProgram(c.code);
        },
        ::testing::ExitedWithCode(c.exit_code), "");
    EXPECT_EQ(ReadFile(err), c.said);
  }
}

}  // namespace
}  // namespace kelvor::textutil
