// However a command ends at a terminal (its normal end, an error exit, a
// break or a signal at a question or at the list pause), the terminal gets
// its modes back and the library holds either its old bytes or the new
// ones; a standard output that nobody reads any more changes nothing in
// what the commands do to a library, and one that cannot take the messages
// fails the run once its work is done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

#include "e2e/library_fixtures.h"
#include "support/pty_session.h"

namespace kelvor::e2e {
namespace {

using testsupport::PtyOptions;
using testsupport::PtySession;

::testing::AssertionResult SameModes(const termios& now, const termios& before) {
  if (now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
      now.c_oflag == before.c_oflag && now.c_cc[VMIN] == before.c_cc[VMIN] &&
      now.c_cc[VTIME] == before.c_cc[VTIME]) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << std::hex << "lflag " << now.c_lflag << " (was " << before.c_lflag << "), iflag "
         << now.c_iflag << " (was " << before.c_iflag << ")";
}

// Variants 100 to 120: the list pauses after the 20th.
std::vector<Variant> TwentyOne() {
  std::vector<Variant> variants;
  for (int i = 0; i < 21; ++i) variants.push_back({std::uint16_t(100 + i), i % 2 == 0, "n", {}});
  return variants;
}

class ReliabilityTest : public ::testing::Test {
 protected:
  std::unique_ptr<PtySession> AtTerminal(const std::vector<std::string>& arguments) {
    PtyOptions options;
    options.directory = work_.path();
    return std::make_unique<PtySession>(arguments, options);
  }
  // The end of a run at the terminal: its exit code, and the modes back.
  void ExpectEnd(PtySession& session, int exit_code) {
    EXPECT_EQ(session.Wait(), exit_code) << ShowHex(session.Screen());
    EXPECT_TRUE(SameModes(session.Modes(), session.StartModes()));
    EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
  }
  Workdir work_;
};

TEST_F(ReliabilityTest, EveryEndAtTheReplaceQuestion) {
  const std::string before = LibraryOf({kSeven}).Bytes();
  std::vector<Ending> endings = {Keys("y", 0), Keys("n", 0)};
  endings.insert(endings.end(), kBreaks.begin(), kBreaks.end());
  Variant changed = kSeven;
  changed.note = "changed";
  work_.Write("src.txt", SourceText({kOne, changed, kTen}));
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ShowHex(ending.what));
    work_.Write("LIB.VAR", before);
    auto session = AtTerminal({"a", "LIB.VAR", "src.txt"});
    ASSERT_TRUE(session->WaitFor(say::ReplaceQuestion(7)));
    ASSERT_TRUE(session->WaitForKeyMode());
    ending.act(*session);
    ExpectEnd(*session, ending.exit_code);
    LibraryImage expected = LibraryOf({kSeven});
    if (ending.exit_code == 0) expected.Put(kOne);
    if (std::string(ending.what) == "y") expected.Put(changed);
    if (ending.exit_code == 0) expected.Put(kTen);
    EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), expected.Close().Bytes()));
  }
}

TEST_F(ReliabilityTest, EveryEndAtTheListPause) {
  const std::string library = LibraryOf(TwentyOne()).Bytes();
  work_.Write("LIB.VAR", library);
  std::vector<Ending> endings = {Keys("\r", 0)};
  endings.insert(endings.end(), kBreaks.begin(), kBreaks.end());
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ShowHex(ending.what));
    auto session = AtTerminal({"l", "LIB.VAR"});
    ASSERT_TRUE(session->WaitFor("119     -    n\r\n"));
    ASSERT_TRUE(session->WaitForKeyMode());
    ending.act(*session);
    ExpectEnd(*session, ending.exit_code);
    // The last row comes only after the pause.
    EXPECT_EQ(session->Screen().ends_with("120     +    n\r\n"), ending.exit_code == 0);
    EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), library));
  }
}

// An error exit after a question was answered and variants were stored:
// the terminal is back as it was and the run is taken back.
TEST_F(ReliabilityTest, AnErrorExitAfterTheQuestion) {
  const std::string before = LibraryOf({kSeven}).Bytes();
  work_.Write("LIB.VAR", before);
  const std::string stored = SourceText({kOne, kSeven});
  work_.Write("src.txt", stored + Lines({"no number here"}));
  const auto bad_line = static_cast<int>(std::count(stored.begin(), stored.end(), '\n')) + 1;
  auto session = AtTerminal({"a", "LIB.VAR", "src.txt"});
  ASSERT_TRUE(session->WaitFor(say::ReplaceQuestion(7)));
  ASSERT_TRUE(session->WaitForKeyMode());
  session->Type("y");
  ExpectEnd(*session, 1);
  EXPECT_TRUE(session->Screen().ends_with(
      say::LineError(bad_line, "неверно задан номер варианта"_cp866) + "\r\n"))
      << ShowHex(session->Screen());
  EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), before));
}

// ---- A standard output that nobody reads ----

// Runs kelvor in `dir` with `input` as its standard input and a pipe as its
// standard output whose reading end is already closed: every write to it
// fails (EPIPE, and SIGPIPE, which the program ignores).
int RunIntoClosedPipe(const Workdir& dir, const std::vector<std::string>& arguments,
                      const std::string& input) {
  testsupport::TempDir side;
  WriteFile(side / "input", input);
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the answers come from the input
    int in = ::open((side / "input").c_str(), O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(ends[1], 1) < 0 || ::chdir(dir.path().c_str()) != 0)
      ::_exit(126);
    std::string program = testsupport::KelvorPath();
    std::vector<char*> argv{program.data()};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct PipeCase {
  std::vector<std::string> arguments;
  std::string input;
};

// The libraries and the files of pack in `dir` are those of `seen`, and no
// journal or temporary file is left.
void ExpectTheSameFiles(const Workdir& dir, const Workdir& seen) {
  for (const char* name : {"LIB.VAR", "NEW.VAR", "LIB.BAK"}) {
    EXPECT_EQ(dir.Exists(name), seen.Exists(name)) << name;
    if (seen.Exists(name)) {
      EXPECT_TRUE(SameBytes(dir.Read(name), seen.Read(name))) << name;
    }
  }
  EXPECT_FALSE(dir.Exists("LIB.VAR-journal"));
  EXPECT_FALSE(dir.Exists("libtemp.kvx"));
}

// A signal may come while a write is under way. The program ends with 255
// at its next request, and what it had written stays written once: its
// output is the start of a whole run's output, never a part of it twice.
TEST(SignalDuringACallTest, EndsWith255AndWritesNothingTwice) {
  LibraryImage start = LibraryOf({kSeven, kTwo});
  start.Put(kTwo).Close();  // a dead record for the pack
  const PipeCase cases[] = {
      {{"a", "LIB.VAR", "src.txt"}, "y"},
      {{"d", "LIB.VAR", "2"}, ""},
      {{"p", "LIB.VAR"}, ""},
      {{"l", "LIB.VAR"}, ""},
  };
  for (const PipeCase& c : cases) {
    Workdir work;
    auto prepare = [&] {
      work.Write("LIB.VAR", start.Bytes());
      work.Write("src.txt", SourceText({kOne, kSeven, kTen}));
      std::remove(work.Path("LIB.BAK").c_str());
    };
    prepare();
    const std::vector<std::string> trace = work.Traced(c.arguments, c.input);
    prepare();
    const RunResult whole = work.Run(c.arguments, c.input);
    const std::string done = work.Read("LIB.VAR");
    for (std::size_t at = 1; at <= trace.size(); ++at) {
      SCOPED_TRACE(c.arguments[0] + " signalled at " + trace[at - 1]);
      prepare();
      faultinject::FaultSettings signal;
      signal.mode = "term";
      signal.at = static_cast<long>(at);
      const RunResult run = work.Run(c.arguments, c.input, faultinject::FaultEnvironment(signal));
      EXPECT_EQ(run.exit_code, 255);
      EXPECT_TRUE(SameBytes(run.output, whole.output.substr(0, run.output.size())));
      const std::string library = work.Read("LIB.VAR");
      EXPECT_TRUE(library == start.Bytes() || library == done) << ShowHex(library);
      EXPECT_FALSE(work.Exists("LIB.VAR-journal"));
    }
  }
}

// A library with a dead record for the pack, and a source text that
// replaces variant 7 and adds two more.
void PlaceLibraryAndSource(const Workdir& work) {
  LibraryImage start = LibraryOf({kSeven, kTwo});
  start.Put(kTwo).Close();
  Variant changed = kSeven;
  changed.note = "changed";
  work.Write("LIB.VAR", start.Bytes());
  work.Write("src.txt", SourceText({kOne, changed, kTen}));
}

// The commands that change a library, the create question among them.
std::vector<PipeCase> ChangingCommands() {
  return {{{"a", "LIB.VAR", "src.txt"}, "y"},
          {{"a", "NEW.VAR", "src.txt"}, "y"},
          {{"d", "LIB.VAR", "2"}, ""},
          {{"p", "LIB.VAR"}, ""}};
}

TEST(ClosedOutputTest, CommandsGoOnAndLeaveTheSameLibrary) {
  for (const PipeCase& c : ChangingCommands()) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    Workdir piped, seen;
    for (const Workdir* w : {&piped, &seen}) PlaceLibraryAndSource(*w);
    ASSERT_EQ(seen.Run(c.arguments, c.input).exit_code, 0);
    EXPECT_EQ(RunIntoClosedPipe(piped, c.arguments, c.input), 0);
    ExpectTheSameFiles(piped, seen);
  }
}

// Runs kelvor in `dir` with its standard output on /dev/full, where every
// write finds the disk full; gives the exit code and what it wrote on the
// standard error.
std::pair<int, std::string> RunIntoFullDevice(const Workdir& dir,
                                              const std::vector<std::string>& arguments,
                                              const std::string& input) {
  testsupport::RunOptions options;
  options.directory = dir.path();
  options.input = input;
  options.output_file = "/dev/full";
  options.program = "/bin/sh";
  std::vector<std::string> line = {"-c", "exec \"$0\" \"$@\" 2>stderr.txt",
                                   testsupport::KelvorPath()};
  line.insert(line.end(), arguments.begin(), arguments.end());
  int code = testsupport::RunKelvor(line, options).exit_code;
  std::string said = dir.Read("stderr.txt");
  std::remove(dir.Path("stderr.txt").c_str());
  return {code, said};
}

// Messages that the standard output cannot take fail the run: the command
// still does all its work, then ends with exit code 1 and says why on the
// standard error.
TEST(FullOutputTest, TheWorkIsDoneAndTheRunFails) {
  std::vector<PipeCase> cases = ChangingCommands();
  cases.push_back({{"l", "LIB.VAR"}, ""});
  cases.push_back({{"e", "LIB.VAR", "7"}, ""});
  cases.push_back({{}, ""});  // the usage text
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "usage" : c.arguments[0] + " " + c.arguments[1]);
    Workdir full, seen;
    for (const Workdir* w : {&full, &seen}) PlaceLibraryAndSource(*w);
    ASSERT_EQ(seen.Run(c.arguments, c.input).exit_code, 0);
    EXPECT_EQ(RunIntoFullDevice(full, c.arguments, c.input),
              std::make_pair(1, std::string("kelvor: the standard output could not be written: "
                                            "No space left on device\n")));
    ExpectTheSameFiles(full, seen);
    EXPECT_EQ(full.Exists("Var7.txt"), seen.Exists("Var7.txt"));
  }
}

// Runs kelvor in `dir` through the shell with a file-size limit of
// `blocks` of 512 bytes.
RunResult RunUnderSizeLimit(const Workdir& dir, const std::string& blocks,
                            const std::vector<std::string>& arguments) {
  testsupport::RunOptions options;
  options.directory = dir.path();
  options.program = "/bin/sh";
  std::vector<std::string> line = {"-c", "ulimit -f \"$0\" && exec \"$@\"", blocks,
                                   testsupport::KelvorPath()};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return testsupport::RunKelvor(line, options);
}

// `count` variants from `first` on with the examples of variant 1: about
// 100 bytes of the library each.
std::vector<Variant> Many(int first, int count) {
  std::vector<Variant> variants;
  for (int n = first; n < first + count; ++n) {
    variants.push_back({std::uint16_t(n), true, "n", kOne.examples});
  }
  return variants;
}

// A write that the file-size limit refuses is a failed write, as one that
// finds the disk full: the file error, the file named on the standard
// error, exit code 1, the library as it was and nothing of
// the run's left beside it.
TEST(FileSizeLimitTest, AWriteBeyondTheLimitFailsTheRun) {
  Workdir work;
  const std::string big = SourceText(Many(100, 2000));
  work.Write("big.txt", big);
  ASSERT_EQ(work.Run({"a", "LIB.VAR", "big.txt"}, "y").exit_code, 0);
  const std::string library = work.Read("LIB.VAR");
  ASSERT_GT(library.size(), 300u * 512);
  struct Case {
    std::string blocks;
    std::vector<std::string> arguments;
    std::string failed;
  };
  const Case cases[] = {
      {"300", {"p", "LIB.VAR"}, "libtemp.kvx"},
      {std::to_string(library.size() / 512 + 2), {"a", "LIB.VAR", "more.txt"}, "LIB.VAR"},
  };
  work.Write("more.txt", SourceText(Many(3000, 1000)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const RunResult run = RunUnderSizeLimit(work, c.blocks, c.arguments);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.output.ends_with(say::FileError("LIB.VAR") + "\r\n")) << ShowHex(run.output);
    EXPECT_TRUE(run.errors.starts_with("kelvor: " + c.failed + ": ")) << run.errors;
    EXPECT_TRUE(SameBytes(work.Read("LIB.VAR"), library));
    for (const std::string name : {"LIB.VAR-journal", "libtemp.kvx", "LIB.BAK"}) {
      EXPECT_FALSE(work.Exists(name)) << name;
    }
  }
}

}  // namespace
}  // namespace kelvor::e2e
