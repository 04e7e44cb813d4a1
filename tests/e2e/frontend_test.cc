// The front end as a user meets it: the banner and usage text, the
// selection of a command, the questions and keyboard lines at a real
// terminal and in a batch job, the break and the ways the program ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"
#include "textutil/charset.h"
#include "textutil/cp866.h"

namespace kelvor {
namespace {

using testsupport::PtyOptions;
using testsupport::PtySession;
using testsupport::ReadFile;
using testsupport::RunKelvor;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ShowHex;
using testsupport::TempDir;
using textutil::operator""_cp866;

// Texts are kept as views first: some compilers fail on a string variable
// made straight from a converted literal.
constexpr std::string_view kBanner =
    "Lumarin - школе. Библиотекарь вариантов программы \"Лексара\""_cp866;
// An empty line comes before the banner, and both lines end in CR LF. Tests compare this as the
// exact start of the output.
const std::string kBannerLines = "\r\n" + std::string(kBanner) + "\r\n";

constexpr std::string_view kUsageText(
    "Синтаксис:\r\n"
    "  kelvor command library [param]\r\n"
    "где:\r\n"
    "  command - одна из возможных операций с библиотекой:\r\n"
    "    a  добавить в библиотеку вариант(ы) из файла param;\r\n"
    "    d  удалить из библиотеки вариант номер param;\r\n"
    "    e  записать вариант номер param в текстовый файл;\r\n"
    "    l  выдать список вариантов на экран;\r\n"
    "    p  упаковать библиотеку;\r\n"
    "  library - имя библиотеки вариантов;\r\n"
    "  param   - зависит от заданной команды.\r\n"_cp866);
const std::string kUsage(kUsageText);

// The probe that puts questions and reads keys through the real front end.
const std::string kProbe = KELVOR_PROBE_PATH;

// Runs the probe without a terminal, its keys coming from `input`. With no `output_file` the
// output is found in the result; otherwise the test reads it from that file.
RunResult RunProbe(const std::vector<std::string>& arguments, const std::string& input = "",
                   const std::string& output_file = "") {
  RunOptions options;
  options.input = input;
  options.output_file = output_file;
  options.program = kProbe;
  return RunKelvor(arguments, options);
}

// Mind the order of the parameters: output first, then input. Left empty, both stay with the
// terminal, and what the probe prints appears on the session's screen.
PtyOptions ProbeAtTerminal(const std::string& output_file = "",
                           const std::string& input_file = "") {
  PtyOptions options;
  options.program = kProbe;
  options.output_file = output_file;
  options.input_file = input_file;
  return options;
}

// Compares the local, input and output flags and the VMIN and VTIME settings, which reading key by
// key usually changes. Speeds, control flags and the other control characters are not looked at.
bool SameModes(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// ---- The command line, as a batch job ----

TEST(FrontEndTest, NoArgumentsShowBannerAndUsage) {
  RunResult run = RunKelvor({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, kBannerLines + kUsage) << ShowHex(run.output);
}

TEST(FrontEndTest, IncompleteOrUnknownCommandsShowTheUsage) {
  // Each row misses a command in its own way: no library name, an unknown letter, more than one
  // letter, an empty word, or something close to --version but not equal to it. None of these
  // counts as an error, so the exit code is 0.
  const std::vector<std::vector<std::string>> command_lines = {
      {"l"},
      {"A"},
      {"x", "lib.var"},
      {"la", "lib.var"},
      {"ll", "lib.var"},
      {"1", "lib.var"},
      {"\x80", "lib.var"},
      {"", ""},
      {"?", "lib.var", "x"},
      {"--help"},
      {"--help", "lib.var"},
      {"-version"},
      {"--Version", "lib.var"},
  };
  TempDir dir;
  for (const auto& line : command_lines) {
    RunOptions options;
    options.directory = dir.path();
    RunResult run = RunKelvor(line, options);
    EXPECT_EQ(run.exit_code, 0) << line[0];
    EXPECT_EQ(run.output, kBannerLines + kUsage) << line[0];
  }
}

// The version line, with a Linux line end and without the banner, on a
// pipe as at a terminal.
TEST(FrontEndTest, VersionPrintsTheVersionLineOnly) {
  // KELVOR_VERSION is a string literal that the compiler joins to its neighbours. The line ends in
  // a bare LF, unlike the CR LF of the banner.
  const std::string line = "kelvor " KELVOR_VERSION "\n";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--version"}, {"--version", "lib.var"}}) {
    RunResult run = RunKelvor(arguments);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, line) << ShowHex(run.output);
  }
  PtyOptions options;
  options.environment = {"LANG=C.UTF-8"};
  PtySession session({"--version"}, options);
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(session.Screen(), line);
}

TEST(FrontEndTest, CommandLettersSelectInEitherCase) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path();
  for (std::string letter : {"a", "d", "e", "l", "p"}) {
    // Shifts an ASCII letter to its capital: 'd' is 100, and 100 - 97 + 65 = 68 is 'D'.
    std::string upper(1, static_cast<char>(letter[0] - 'a' + 'A'));
    // Both runs share one directory, so the comparison also relies on the first run leaving
    // nothing there that changes the second.
    RunResult lower_run = RunKelvor({letter, "missing.var", "1"}, options);
    RunResult upper_run = RunKelvor({upper, "missing.var", "1"}, options);
    // A search from the end that may start no later than position 0 finds the text just at the
    // very beginning, so this is a test for a prefix.
    EXPECT_EQ(lower_run.output.rfind(kBannerLines, 0), 0u) << letter;
    EXPECT_EQ(lower_run.output.find(kUsage), std::string::npos) << letter;
    EXPECT_EQ(upper_run.output, lower_run.output) << letter;
    EXPECT_EQ(upper_run.exit_code, lower_run.exit_code) << letter;
  }
}

TEST(FrontEndTest, OneArgumentWithABlankIsTwoWords) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path();
  RunResult joined = RunKelvor({"l missing.var"}, options);
  RunResult apart = RunKelvor({"l", "missing.var"}, options);
  EXPECT_EQ(joined.output, apart.output);
  EXPECT_EQ(joined.exit_code, apart.exit_code);
  EXPECT_EQ(joined.output.find(kUsage), std::string::npos);
}

TEST(FrontEndTest, ArgumentsOfAnyBytesAndLengthsNeverCrash) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path();
  // The fixed seed makes the same arguments come up in each run of the test, so a failure can be
  // repeated by its run number.
  std::uint32_t seed = 12345;
  // A linear congruential generator; the unsigned product wraps at 32 bits by design. The comma
  // first stores the new seed, then yields its bits 16 to 30, a number from 0 to 32767.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int run_number = 0; run_number < 40; ++run_number) {
    std::vector<std::string> arguments;
    for (std::uint32_t n = next() % 5; n > 0; --n) {
      std::string word;
      // About one word in four may be long, up to 2999 bytes; the others have 0 to 7, so empty
      // words come up too.
      std::uint32_t length = next() % 4 == 0 ? next() % 3000 : next() % 8;
      // Bytes run from 1 to 255. Zero is left out because it would end the argument.
      for (std::uint32_t i = 0; i < length; ++i) word += static_cast<char>(1 + next() % 255);
      arguments.push_back(word);
    }
    RunResult run = RunKelvor(arguments, options);
    EXPECT_EQ(run.signal, 0) << run_number;
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run_number << ": " << run.exit_code;
    EXPECT_EQ(run.output.rfind(kBannerLines, 0), 0u) << run_number;
  }
  // 100000 bytes stay below the 128 KiB that Linux allows for one argument with 4 KiB pages, so
  // the program really starts and has to cope with them itself.
  RunResult huge = RunKelvor({std::string(100000, 'x'), std::string(100000, '\xFF')}, options);
  EXPECT_EQ(huge.exit_code, 0);
  EXPECT_EQ(huge.output, kBannerLines + kUsage);
}

TEST(FrontEndTest, OutputRedirectedToAFileKeepsEveryLine) {
  TempDir dir;
  RunOptions options;
  options.output_file = dir / "out.txt";
  EXPECT_EQ(RunKelvor({}, options).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), kBannerLines + kUsage);

  constexpr std::string_view message = "Ошибка"_cp866;
  // The error exit must still bring its line to the file, where output is commonly buffered.
  EXPECT_EQ(RunProbe({"error", std::string(message)}, "", dir / "error.txt").exit_code, 1);
  EXPECT_EQ(ReadFile(dir / "error.txt"), std::string("Ошибка\r\n"_cp866));
}

// A file opened while a standard handle is closed gets the lowest free number, so it may become
// handle 1 and receive whatever is meant for the standard output. The exact content "file" shows
// that nothing else got in.
TEST(FrontEndTest, StartedWithoutStandardHandlesItWritesNoFileByMistake) {
  TempDir dir;
  RunOptions options;
  options.program = "/bin/sh";
  options.directory = dir.path();
  for (std::string closing : {">&-", "<&- >&- 2>&-", "<&-"}) {
    // With sh -c the word after the script becomes $0, here the probe's path. The exec puts the
    // probe in the shell's place, so the exit code is the probe's own.
    std::string script = "exec \"$0\" writefile out.txt " + closing;
    RunResult run = RunKelvor({"-c", script, kProbe}, options);
    EXPECT_EQ(run.exit_code, 0) << closing;
    EXPECT_EQ(ReadFile(dir / "out.txt"), "file") << closing;
  }
}

// ---- The dialogue services, as a batch job ----

TEST(DialogueTest, ErrorExitsWriteOneLineAndEndWith1) {
  constexpr std::string_view message = "Нет"_cp866;
  RunResult plain = RunProbe({"error", std::string(message)});
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.output, std::string("Нет\r\n"_cp866));

  // 0 and 65535 are the ends of the range of a 16-bit line number.
  RunResult at_zero = RunProbe({"lineerror", "0", "msg"});
  EXPECT_EQ(at_zero.exit_code, 1);
  EXPECT_EQ(at_zero.output, std::string("Ошибка в строке 0 : msg\r\n"_cp866));

  RunResult at_max = RunProbe({"lineerror", "65535", "m"});
  EXPECT_EQ(at_max.output, std::string("Ошибка в строке 65535 : m\r\n"_cp866));

  // The line is cut at 255 bytes, not counting CR LF. In CP866 the start takes 20 bytes, so 235 of
  // the 300 letters remain.
  RunResult long_line = RunProbe({"lineerror", "7", std::string(300, 'z')});
  constexpr std::string_view start_text = "Ошибка в строке 7 : "_cp866;
  std::string start(start_text);
  EXPECT_EQ(long_line.output, start + std::string(255 - start.size(), 'z') + "\r\n");
}

TEST(DialogueTest, BatchQuestionsTakeTheirKeysFromTheStandardInput) {
  struct Case {
    std::string input, output;
    int exit_code;
  };
  // Keys other than y, n and Esc are passed over without an echo. The string with a NUL inside
  // needs its length of 19: four escape sequences make 17 bytes, then come the NUL and Y, which is
  // still read as the answer. A break ends the run with no line end after the question.
  const Case cases[] = {
      {"y", "Q (y/n)? y\r\nyes\r\n", 0},
      {"Y", "Q (y/n)? Y\r\nyes\r\n", 0},
      {"n", "Q (y/n)? n\r\nno\r\n", 0},
      {"N", "Q (y/n)? N\r\nno\r\n", 0},
      {"\x1B", "Q (y/n)? \x1B\r\nno\r\n", 0},
      {"", "Q (y/n)? \r\nno\r\n", 0},  // the end of the input answers no
      {"5\xA0q\r\n", "Q (y/n)? \r\nno\r\n", 0},
      {std::string("\x1B[A\x1BOP\x1B[15~\x1B[3;5~\0Y", 19), "Q (y/n)? Y\r\nyes\r\n", 0},
      {"\x1B"
       "y",
       "Q (y/n)? \x1B\r\nno\r\n", 0},  // Esc, then a key of its own
      {"x\x03y", "Q (y/n)? ", 255},    // a Ctrl-C byte is a break
  };
  for (const Case& c : cases) {
    RunResult run = RunProbe({"ask", "Q"}, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << ShowHex(c.input);
    EXPECT_EQ(run.output, c.output) << ShowHex(c.input) << " gave " << ShowHex(run.output);
  }
}

TEST(DialogueTest, BatchTypeAheadAnswersQuestionsInTurn) {
  // The z is passed over, y answers the first question and n the second. The third finds the end
  // of the input, which counts as no.
  RunResult run = RunProbe({"ask", "Q", "3"}, "zyn");
  EXPECT_EQ(run.output, "Q (y/n)? y\r\nyes\r\nQ (y/n)? n\r\nno\r\nQ (y/n)? \r\nno\r\n");
}

TEST(KeyboardTest, BatchKeysAndExtendedKeys) {
  struct Case {
    std::string input, codes;
  };
  // Each run asks for four codes. An extended key takes two of them, a 0 and then its own code, so
  // two arrows fill a row. An unknown sequence gives 0 0 and is swallowed whole, while an Esc
  // before another sequence stays a key of its own, 27.
  const Case cases[] = {
      {"a\xA0\r\n", "97 160 13 10 "},
      {"\x1B[A\x1B[B", "0 72 0 80 "},
      {"\x1BOQ\x1B[24~", "0 60 0 134 "},
      {"\x1B\x1B[D.", "27 0 75 46 "},
      {std::string("\0x\x1B", 3), "0 3 120 27 "},
      {"\x1B[99~q\x7F", "0 0 113 127 "},
      {"z", "122 -1 -1 -1 "},  // the end of the input
  };
  for (const Case& c : cases) {
    RunResult run = RunProbe({"keys", "4"}, c.input);
    EXPECT_EQ(run.output, c.codes + "\r\n") << ShowHex(c.input);
  }
}

TEST(KeyboardLineTest, BatchLinesAreEdited) {
  std::string previous = "hello\r";
  struct Case {
    std::string input, lines;
  };
  // Ctrl-S erases like Backspace, Esc and Ctrl-A clear the line, Ctrl-D brings back one character
  // of the previous line and Ctrl-F the rest of it: J and Ctrl-F after "hello" give "Jello". Of
  // 130 letters 126 are kept, and the surplus does not spill into the next line. Some literals are
  // split because a hex escape would take a following c, d, b or e as another digit.
  const Case cases[] = {
      {"abc\rdef\r", "[abc]\r\n[def]\r\n"},
      {"abc\r\ndef\n", "[abc]\r\n[def]\r\n"},  // an LF after the CR belongs to it
      {"\n\n", "[]\r\n[]\r\n"},
      {"ab\bc\r"
       "ab\x7F"
       "c\r",
       "[ac]\r\n[ac]\r\n"},
      {"ab\x13\x13\x13"
       "d\r-\r",
       "[d]\r\n[-]\r\n"},
      {"abc\x1B"
       "d\rabc\x01"
       "e\r",
       "[d]\r\n[e]\r\n"},
      {previous + "\x04\x04\r", "[hello]\r\n[he]\r\n"},
      {previous + "J\x06\r", "[hello]\r\n[Jello]\r\n"},
      {"a\x1A"
       "b\x02\x1B[Ac\r\r",
       "[abc]\r\n[]\r\n"},
      {std::string(130, 'w') + "\r\r", "[" + std::string(126, 'w') + "]\r\n[]\r\n"},
      {"\xA0\xE0\r", "[\xA0\xE0]\r\n[]\r\n"},
      {"last", "[last]\r\n[]\r\n"},
      {"", "[]\r\n[]\r\n"},
  };
  for (const Case& c : cases) {
    RunResult run = RunProbe({"lines", "2"}, c.input);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, c.lines) << ShowHex(c.input) << " gave " << ShowHex(run.output);
  }
}

TEST(KeyboardLineTest, BatchPauseReturnsAtTheEndOfTheInput) {
  // Without the end of the input counting as Enter, a batch job would hang here.
  EXPECT_EQ(RunProbe({"pause"}).output, "after\r\n");
  EXPECT_EQ(RunProbe({"pause"}, "typed\r").output, "after\r\n");
}

// ---- At a terminal ----

struct AnswerCase {
  // The key sent, what the screen shows for it, and the word the probe prints. Key and echo differ
  // for Esc, which the terminal shows as ^[.
  std::string key, echo, answer;
};

TEST(TerminalTest, QuestionAnswers) {
  const AnswerCase cases[] = {{"y", "y", "yes"},
                              {"Y", "Y", "yes"},
                              {"n", "n", "no"},
                              {"N", "N", "no"},
                              {"\x1B", "^[", "no"}};  // as the terminal echoes it
  for (const AnswerCase& c : cases) {
    PtySession session({"ask", "Q"}, ProbeAtTerminal());
    // Typing waits for the question, so that the echo is sure to come after it and the whole
    // screen can be compared.
    ASSERT_TRUE(session.WaitFor("Q (y/n)? ")) << ShowHex(session.Screen());
    session.Type(c.key);
    EXPECT_EQ(session.Wait(), 0);
    EXPECT_EQ(session.Screen(), "Q (y/n)? " + c.echo + "\r\n" + c.answer + "\r\n")
        << ShowHex(session.Screen());
    EXPECT_TRUE(SameModes(session.Modes(), session.StartModes()));
  }
}

TEST(TerminalTest, OtherKeysAreIgnored) {
  PtySession session({"ask", "Q"}, ProbeAtTerminal());
  ASSERT_TRUE(session.WaitFor("Q (y/n)? "));
  session.Type("5");
  session.Type("\xA0");  // a Cyrillic letter
  session.Type("\x1B[A");
  session.Type("\x1BOP");
  session.Type("\x1B[15~");
  session.Type("\x1B[6~");
  session.Type("\r");
  session.Type("N");
  EXPECT_EQ(session.Wait(), 0);
  // The ignored keys must leave no trace on the screen either, hence the comparison of the whole
  // text.
  EXPECT_EQ(session.Screen(), "Q (y/n)? N\r\nno\r\n") << ShowHex(session.Screen());
}

TEST(TerminalTest, TypeAheadIsReadFirst) {
  PtySession session({"ask", "Q", "2"}, ProbeAtTerminal());
  session.Type("yn");
  EXPECT_EQ(session.Wait(), 0);
  // Searched for and not compared whole, because the terminal may echo keys typed before the probe
  // has changed its modes.
  EXPECT_NE(session.Screen().find("Q (y/n)? y\r\nyes\r\nQ (y/n)? n\r\nno\r\n"), std::string::npos)
      << ShowHex(session.Screen());
}

TEST(TerminalTest, KeysComeFromTheTerminalNotTheStandardInput) {
  TempDir dir;
  testsupport::WriteFile(dir / "in.txt", "yyyy");
  // The file on the standard input would answer yes; the n typed at the terminal has to win.
  PtySession session({"ask", "Q"}, ProbeAtTerminal(dir / "out.txt", dir / "in.txt"));
  session.Type("n");
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(ReadFile(dir / "out.txt"), "Q (y/n)? n\r\nno\r\n");
}

TEST(TerminalTest, CtrlCAtAQuestionIsABreak) {
  TempDir dir;
  PtySession session({"ask", "Q"}, ProbeAtTerminal(dir / "out.txt"));
  // The question goes to the file, so there is no text on the screen to wait for. The change of
  // the terminal's modes shows that the probe is reading keys.
  ASSERT_TRUE(session.WaitForKeyMode());
  session.Type("x");
  session.Type("\x03");
  EXPECT_EQ(session.Wait(), 255);
  EXPECT_EQ(session.Screen().substr(session.Screen().size() - 4), "^C\r\n")
      << ShowHex(session.Screen());
  // The ^C and its line end belong to the screen; the redirected output stops right after the
  // question.
  EXPECT_EQ(ReadFile(dir / "out.txt"), "Q (y/n)? ");
  EXPECT_TRUE(SameModes(session.Modes(), session.StartModes()));
}

TEST(TerminalTest, CtrlCShowsOnTheScreenOnlyOnce) {
  PtySession session({"ask", "Q"}, ProbeAtTerminal());
  ASSERT_TRUE(session.WaitFor("Q (y/n)? "));
  session.Type("\x03");
  EXPECT_EQ(session.Wait(), 255);
  EXPECT_EQ(session.Screen(), "Q (y/n)? ^C\r\n") << ShowHex(session.Screen());
}

TEST(TerminalTest, CtrlCInAKeyboardLine) {
  PtySession session({"lines", "1"}, ProbeAtTerminal());
  ASSERT_TRUE(session.WaitForKeyMode());
  session.Type("ab");
  // Once the echo has appeared, the letters are known to be in the line, so the break arrives in
  // the middle of editing.
  ASSERT_TRUE(session.WaitFor("ab"));
  session.Type("\x03");
  EXPECT_EQ(session.Wait(), 255);
  EXPECT_EQ(session.Screen().substr(session.Screen().size() - 4), "^C\r\n");
  EXPECT_TRUE(SameModes(session.Modes(), session.StartModes()));
}

TEST(TerminalTest, OtherSignalsDuringAWaitEndQuietly) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    PtySession session({"ask", "Q"}, ProbeAtTerminal());
    ASSERT_TRUE(session.WaitFor("Q (y/n)? "));
    // The signal is sent to the program and not typed as a key, so no ^C may show up.
    session.Signal(signal_number);
    EXPECT_EQ(session.Wait(), 255) << signal_number;
    EXPECT_EQ(session.Screen(), "Q (y/n)? ") << signal_number;
    EXPECT_TRUE(SameModes(session.Modes(), session.StartModes()));
  }
}

TEST(TerminalTest, SignalsAtOtherMomentsEndWith255) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // Here the probe is busy and waits for no key, so the signal has to end it from outside the
    // keyboard code. SIGINT is included, and it too leaves nothing on the screen.
    PtySession session({"spin"}, ProbeAtTerminal());
    ASSERT_TRUE(session.WaitFor("spinning\r\n"));
    session.Signal(signal_number);
    EXPECT_EQ(session.Wait(), 255) << signal_number;
    EXPECT_EQ(session.Screen(), "spinning\r\n") << signal_number;
  }
}

TEST(TerminalTest, QuestionWithOutputInAFile) {
  TempDir dir;
  PtySession session({"ask", "Q"}, ProbeAtTerminal(dir / "out.txt"));
  ASSERT_TRUE(session.WaitForKeyMode());
  session.Type("y");
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_TRUE(SameModes(session.Modes(), session.StartModes()));
  EXPECT_EQ(ReadFile(dir / "out.txt"), "Q (y/n)? y\r\nyes\r\n");
  // The echo of the answer follows the question into the file, so the terminal stays blank.
  EXPECT_EQ(session.Screen(), "");
}

TEST(TerminalTest, ModesAreRestoredOnErrorExitAndFatalStop) {
  TempDir dir;
  PtySession error_exit({"keymode-error"}, ProbeAtTerminal(dir / "error.txt"));
  EXPECT_EQ(error_exit.Wait(), 1);
  EXPECT_EQ(ReadFile(dir / "error.txt"), "stop\r\n");
  EXPECT_TRUE(SameModes(error_exit.Modes(), error_exit.StartModes()));
#ifndef KELVOR_ADDRESS_SANITIZER
  // Left out under AddressSanitizer, which puts its own allocator in place of the usual one, so
  // running out of memory takes another course there.
  PtySession fatal_stop({"keymode-oom"}, ProbeAtTerminal(dir / "fatal.txt"));
  EXPECT_EQ(fatal_stop.Wait(), 203);
  EXPECT_THAT(ReadFile(dir / "fatal.txt"),
              ::testing::MatchesRegex("Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
  EXPECT_TRUE(SameModes(fatal_stop.Modes(), fatal_stop.StartModes()));
#endif
}

TEST(TerminalTest, KeyboardLinesAreEchoedOnTheScreenNotTheOutput) {
  TempDir dir;
  PtySession session({"lines", "2"}, ProbeAtTerminal(dir / "out.txt"));
  ASSERT_TRUE(session.WaitForKeyMode());
  session.Type("ab");
  ASSERT_TRUE(session.WaitFor("ab"));
  session.Type(
      "\x7F"
      "c\r");
  // Ctrl-F recalls the previous line, so the first line must be finished before it is sent.
  ASSERT_TRUE(session.WaitFor("\r\n"));
  session.Type("\x06\r");
  EXPECT_EQ(session.Wait(), 0);
  // Erasing a character is shown as back, blank, back. The recalled "ac" is echoed as if it had
  // been typed.
  EXPECT_EQ(session.Screen(), "ab\b \bc\r\nac\r\n") << ShowHex(session.Screen());
  EXPECT_EQ(ReadFile(dir / "out.txt"), "[ac]\r\n[ac]\r\n");
}

TEST(TerminalTest, PauseWaitsForEnter) {
  PtySession session({"pause"}, ProbeAtTerminal());
  session.Type("some text");
  ASSERT_TRUE(session.WaitFor("some text"));
  session.Type("\r");
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_NE(session.Screen().find("\r\nafter\r\n"), std::string::npos) << ShowHex(session.Screen());
}

TEST(TerminalTest, LoneEscapeAndSequences) {
  PtySession session({"keys", "4"}, ProbeAtTerminal());
  session.Type("\x1B");
  ASSERT_TRUE(session.WaitFor("", 0));
  ::usleep(300000);  // long enough for the Esc to count as a key of its own
  // The Esc is old enough by now not to join this sequence. The four codes are then 27 for Esc, 0
  // 80 for the arrow and 113 for q.
  session.Type("\x1B[B");
  session.Type("q");
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_NE(session.Screen().find("27 0 80 113 \r\n"), std::string::npos)
      << ShowHex(session.Screen());
}

// At a UTF-8 terminal each letter of code page 866, typed in UTF-8, is one
// key with its CP866 code; a letter the code page lacks is no key. The
// line ends in LF, as every line of the Linux face.
TEST(TerminalTest, Utf8LettersAreCp866Keys) {
  PtyOptions options = ProbeAtTerminal();
  options.environment = {"LANG=C.UTF-8"};
  // 128 codes from 0x80 to 0xFF and the closing q make 129 keys.
  PtySession session({"keys", "129"}, options);
  ASSERT_TRUE(session.WaitForKeyMode());
  std::string typed, codes;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    typed += textutil::Cp866ToUtf8(std::string(1, static_cast<char>(byte)));
    codes += std::to_string(byte) + " ";
    // If the dash counted as a key, it would shift the codes after it and push the q out of the
    // 129, so the comparison below would fail.
    if (byte == 0xA0) typed += "\xE2\x80\x94";  // an em dash
  }
  session.Type(typed + "q");
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(session.Screen(), codes + "113 \n") << ShowHex(session.Screen());
}

// The line typed at a UTF-8 terminal is CP866 text, one character a
// letter, echoed and shown in UTF-8.
TEST(TerminalTest, Utf8KeyboardLineIsCp866Text) {
  PtyOptions options = ProbeAtTerminal();
  options.environment = {"LANG=C.UTF-8"};
  PtySession session({"lines", "1"}, options);
  ASSERT_TRUE(session.WaitForKeyMode());
  session.Type("дальше\b\r");
  EXPECT_EQ(session.Wait(), 0);
  // Each of these letters is two bytes in UTF-8, yet one Backspace takes back a whole letter and
  // moves the cursor by one place.
  EXPECT_EQ(session.Screen(), "дальше\b \b\n[дальш]\n") << ShowHex(session.Screen());
}

TEST(TerminalTest, KeyAvailableNeitherWaitsNorTakes) {
  PtySession session({"available"}, ProbeAtTerminal());
  // The first 0 must be printed before the key is sent, or the probe might already find a key
  // waiting.
  ASSERT_TRUE(session.WaitFor("0 "));
  session.Type("\x1B[A");
  EXPECT_EQ(session.Wait(), 0);
  // No key, then a key; reading gives 0, the second half of the arrow is still available, and
  // reading again gives 72.
  EXPECT_EQ(session.Screen(), "0 1 0 1 72\r\n");
}

TEST(KeyboardTest, BatchKeyAvailable) {
  EXPECT_EQ(RunProbe({"available"}, "\x1B[5~").output, "1 1 0 1 73\r\n");
  // The end of the input counts as an available key and reads as -1, so a loop that waits for a
  // key ends in a batch job.
  EXPECT_EQ(RunProbe({"available"}, "").output, "1 1 -1 1 -1\r\n");
}

TEST(TerminalTest, FrontEndAtATerminal) {
  // With default options the session runs the real program and not the probe.
  PtySession session({});
  EXPECT_EQ(session.Wait(), 0);
  EXPECT_EQ(session.Screen(), kBannerLines + kUsage);
  EXPECT_TRUE(SameModes(session.Modes(), session.StartModes()));
}

}  // namespace
}  // namespace kelvor
