#include "textutil/text_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/faulty_files.h"
#include "support/temp_dir.h"
#include "textutil/charset.h"
#include "textutil/cp866.h"
#include "textutil/io_error.h"

namespace kelvor::textutil {
namespace {

using testsupport::FaultyFiles;
using testsupport::FileOp;
using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Str(std::string_view text) {
  return std::string(text);
}

class TextChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { TakeIoError(); }
  void TearDown() override { EXPECT_EQ(TakeIoError(), 0) << "an error was left pending"; }

  // Opens a file holding `bytes` for reading.
  void OpenWith(const std::string& bytes) {
    WriteFile(dir_ / "in.txt", bytes);
    OpenTextRead(in_, dir_ / "in.txt");
    ASSERT_EQ(TakeIoError(), 0);
  }

  // Every line up to the end of the text, as ReadToLineEnd and SkipLine
  // give them.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    while (!AtEndOfText(in_) && lines.size() < 100) {
      lines.push_back(ReadToLineEnd(in_));
      SkipLine(in_);
    }
    return lines;
  }

  TempDir dir_;
  TextChannel in_;
  TextChannel out_;
};

TEST_F(TextChannelTest, SplitsLinesAtEveryKindOfLineEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // an LF, then a lone CR
      {"a\r\rb\r\n", {"a", "", "b"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a", {"a"}},
      {"", {}},
      {"\r\n", {""}},
      {"a\r\n\x1A", {"a"}},
      {"a\x1A"
       "b\r\nc\r\n",
       {"a"}},
      {"\x1A"
       "abc",
       {}},
      {std::string("a\0b\r\n\0", 6), {std::string("a\0b", 3), std::string(1, '\0')}},
      {"\n\n\r\n", {"", "", ""}},
      {"a\n\x1A"
       "b\n",
       {"a"}},
  };
  for (const Case& c : cases) {
    OpenWith(c.text);
    EXPECT_EQ(Lines(), c.lines) << ShowHex(c.text);
    CloseText(in_);
  }
}

TEST_F(TextChannelTest, LongLinesAndBlockBoundaries) {
  std::string long_line(300, 'x');
  long_line[254] = 'e';
  OpenWith(long_line + "\r\nnext\r\n");
  EXPECT_EQ(ReadToLineEnd(in_), long_line.substr(0, 255));
  SkipLine(in_);  // the other 45 characters and the line end
  EXPECT_EQ(ReadToLineEnd(in_), "next");
  CloseText(in_);

  // A CR as the last byte of a block, its LF the first of the next.
  std::string first(127, 'a');
  OpenWith(first + "\r\nb\r\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{first, "b"}));
  CloseText(in_);

  OpenWith(long_line);
  EXPECT_EQ(ReadToLineEnd(in_, 10), long_line.substr(0, 10));
  EXPECT_EQ(ReadToLineEnd(in_), long_line.substr(10, 255));
  EXPECT_EQ(ReadToLineEnd(in_), long_line.substr(265));
  EXPECT_TRUE(AtEndOfText(in_));
  CloseText(in_);
}

TEST_F(TextChannelTest, ReadCharTakesEveryCharacter) {
  OpenWith(
      "\r\nab\r\n\x1A"
      "c");
  EXPECT_EQ(ReadChar(in_), '\r');
  EXPECT_EQ(ReadToLineEnd(in_), "");  // the LF left of the line end ends a line
  SkipLine(in_);
  EXPECT_EQ(ReadToLineEnd(in_), "ab");
  SkipLine(in_);
  EXPECT_TRUE(AtEndOfText(in_));
  EXPECT_EQ(ReadChar(in_), '\x1A');
  EXPECT_FALSE(AtEndOfText(in_));
  EXPECT_EQ(ReadChar(in_), 'c');
  EXPECT_TRUE(AtEndOfText(in_));
  EXPECT_EQ(ReadChar(in_), '\x1A');  // the end of the file; nothing consumed
  EXPECT_EQ(ReadChar(in_), '\x1A');
  CloseText(in_);
}

TEST_F(TextChannelTest, CtrlZStopsLineReadsForGood) {
  OpenWith(
      "ab\x1A"
      "cd\r\nef");
  EXPECT_EQ(ReadToLineEnd(in_), "ab");
  SkipLine(in_);
  EXPECT_EQ(ReadToLineEnd(in_), "");
  EXPECT_EQ(ReadNumber(in_), 0);
  EXPECT_TRUE(AtEndOfText(in_));
  CloseText(in_);
}

TEST_F(TextChannelTest, ReadNumberTakesWordsAcrossLines) {
  OpenWith(" 12\t7\r\n\r\n\r\n  -$10 x");
  EXPECT_EQ(ReadNumber(in_), 12);
  EXPECT_EQ(ReadNumber(in_), 7);
  EXPECT_EQ(ReadNumber(in_), -16);  // empty lines skipped
  EXPECT_EQ(ReadToLineEnd(in_), " x");
  EXPECT_EQ(ReadNumber(in_), 0);  // the end of the file: no error
  CloseText(in_);
}

TEST_F(TextChannelTest, ReadNumberRejectsWordsThatAreNoNumber) {
  const char* words[] = {"12,5", "5x", "$", "-", "2147483648", "$1FFFFFFFF", "\xA0"};
  for (const char* word : words) {
    OpenWith(std::string(word) + "\r\n9");
    EXPECT_EQ(ReadNumber(in_), 0) << word;
    EXPECT_EQ(TakeIoError(), kErrorBadNumber) << word;
    SkipLine(in_);
    EXPECT_EQ(ReadNumber(in_), 9) << word;
    CloseText(in_);
  }
}

TEST_F(TextChannelTest, ReadNumberTokenEndsAt32CharactersOrABlank) {
  OpenWith(std::string(32, '0') +
           "17\x1A"
           "5");
  EXPECT_EQ(ReadNumber(in_), 0);
  EXPECT_EQ(ReadNumber(in_), 17);
  EXPECT_EQ(ReadNumber(in_), 0);  // stops at the Ctrl-Z, without an error
  EXPECT_EQ(ReadChar(in_), '\x1A');
  CloseText(in_);
}

// A text is read in blocks, not a character or a line at a time: at most
// one read for every 64 bytes, and one more that finds the end.
TEST_F(TextChannelTest, ReadsInBlocks) {
  WriteFile(dir_ / "in.txt", std::string(300, 'a'));
  FaultyFiles files;
  OpenTextRead(in_, dir_ / "in.txt");
  EXPECT_EQ(ReadToLineEnd(in_, 255).size(), 255u);
  EXPECT_LE(files.Calls(FileOp::Read), 255 / 64 + 1);
  EXPECT_EQ(ReadToLineEnd(in_).size(), 45u);
  EXPECT_LE(files.Calls(FileOp::Read), 300 / 64 + 2);
  CloseText(in_);
}

// A source text opened with OpenSourceTextRead: UTF-8 is read as code page
// 866, whatever else as it is.
TEST_F(TextChannelTest, SourceTextsInUtf8ReadAsCodePage866) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string cyrillic = "Ёлка №5 ▓\r\n";
  const std::string straddling = std::string(127, 'a') + "Ж\nb";  // Ж across two blocks
  const Case cases[] = {
      {"UTF-8", cyrillic, {Str("Ёлка №5 ▓"_cp866)}},
      {"UTF-8 after a byte order mark", "\xEF\xBB\xBF" + cyrillic, {Str("Ёлка №5 ▓"_cp866)}},
      {"a byte order mark before ASCII",
       "\xEF\xBB\xBF"
       "ab\n",
       {"ab"}},
      {"CP866", Str("Ёлка №5 ▓\r\n"_cp866), {Str("Ёлка №5 ▓"_cp866)}},
      {"CP866 keeps what looks like a byte order mark",
       "\xEF\xBB\xBF" + Str("Пример"_cp866),
       {"\xEF\xBB\xBF" + Str("Пример"_cp866)}},
      {"ASCII", "plain\n", {"plain"}},
      {"UTF-8 broken once is CP866", "Ё\xC3", {"Ё\xC3"}},
      {"a character across two blocks", straddling, {std::string(127, 'a') + "\x86", "b"}},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "in.txt", c.text);
    OpenSourceTextRead(in_, dir_ / "in.txt");
    ASSERT_EQ(TakeIoError(), 0) << c.what;
    EXPECT_EQ(Lines(), c.lines) << c.what;
    EXPECT_FALSE(in_.TookUnmappedCharacter()) << c.what;
    CloseText(in_);
  }
}

TEST_F(TextChannelTest, SourceTextLinesAreCutAfterConversion) {
  std::string line;
  for (int i = 0; i < 300; ++i) line += "ж";
  // The deciding read goes over its first block; a sequence lies across.
  std::string text = std::string(65535, 'x') + "ж\n" + line + "\nend";
  WriteFile(dir_ / "in.txt", text);
  OpenSourceTextRead(in_, dir_ / "in.txt");
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadToLineEnd(in_, 65536), std::string(65535, 'x') + Str("ж"_cp866));
  SkipLine(in_);
  EXPECT_EQ(ReadToLineEnd(in_), std::string(255, Str("ж"_cp866)[0]));
  SkipLine(in_);
  EXPECT_EQ(ReadToLineEnd(in_), "end");
  CloseText(in_);
}

TEST_F(TextChannelTest, ACharacterTheCodePageLacksIsNotedWhenItIsTaken) {
  WriteFile(dir_ / "in.txt", "ok\na — b\n");
  OpenSourceTextRead(in_, dir_ / "in.txt");
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadToLineEnd(in_), "ok");
  SkipLine(in_);  // sees the next line's start, takes none of it
  EXPECT_FALSE(in_.TookUnmappedCharacter());
  EXPECT_EQ(ReadChar(in_), 'a');
  EXPECT_EQ(ReadChar(in_), ' ');
  EXPECT_FALSE(in_.TookUnmappedCharacter());
  EXPECT_EQ(ReadToLineEnd(in_), "? b");
  EXPECT_TRUE(in_.TookUnmappedCharacter());
  CloseText(in_);
  OpenSourceTextRead(in_, dir_ / "in.txt");  // a channel opened again starts afresh
  EXPECT_FALSE(in_.TookUnmappedCharacter());
  CloseText(in_);
}

TEST_F(TextChannelTest, SourceTextThatCannotBeReadThroughIsNotOpened) {
  WriteFile(dir_ / "in.txt", "Ёлка");
  FaultyFiles files;
  files.Fail(FileOp::Read, 1, EIO);
  OpenSourceTextRead(in_, dir_ / "in.txt");
  EXPECT_FALSE(in_.IsOpen());
  EXPECT_EQ(TakeIoError(), EIO);
  OpenSourceTextRead(in_, dir_ / "missing.txt");
  EXPECT_EQ(TakeIoError(), ENOENT);
}

TEST_F(TextChannelTest, MissingFileLeavesTheErrorPendingAndTransfersDoNothing) {
  OpenTextRead(in_, dir_ / "missing.txt");
  EXPECT_FALSE(in_.IsOpen());
  EXPECT_TRUE(AtEndOfText(in_));
  EXPECT_EQ(ReadToLineEnd(in_), "");
  EXPECT_EQ(ReadChar(in_), '\x1A');
  EXPECT_EQ(ReadNumber(in_), 0);
  SkipLine(in_);
  EXPECT_EQ(TakeIoError(), ENOENT);
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(TextChannelTest, PendingErrorSilencesTransfersOnOtherChannels) {
  OpenWith("line\r\n");
  OpenTextWrite(out_, dir_ / "out.txt");
  SetIoError(ENOENT);
  EXPECT_EQ(ReadToLineEnd(in_), "");
  EXPECT_EQ(ReadChar(in_), '\x1A');
  EXPECT_TRUE(AtEndOfText(in_));
  WriteText(out_, "lost");
  WriteNumber(out_, 5, 3);
  WriteLineEnd(out_);
  EXPECT_EQ(TakeIoError(), ENOENT);
  EXPECT_EQ(ReadToLineEnd(in_), "line");  // nothing was consumed meanwhile
  WriteText(out_, "kept");
  CloseText(out_);
  CloseText(in_);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "kept");
}

TEST_F(TextChannelTest, OpenAndCloseArePerformedWhilePendingAndKeepTheCode) {
  WriteFile(dir_ / "in.txt", "x");
  SetIoError(ENOENT);
  OpenTextWrite(out_, dir_ / "new.txt");
  OpenTextRead(in_, dir_ / "in.txt");
  EXPECT_TRUE(out_.IsOpen());
  EXPECT_TRUE(in_.IsOpen());
  CloseText(in_);
  CloseText(out_);
  EXPECT_TRUE(testsupport::FileExists(dir_ / "new.txt"));
  EXPECT_EQ(TakeIoError(), ENOENT);
  CloseText(out_);  // a failure replaces the code
  SetIoError(ENOENT);
  CloseText(out_);
  EXPECT_EQ(TakeIoError(), kErrorNotOpen);
}

TEST_F(TextChannelTest, WrongModeCodes) {
  CloseText(in_);
  EXPECT_EQ(TakeIoError(), kErrorNotOpen);
  EXPECT_EQ(ReadToLineEnd(in_), "");
  EXPECT_EQ(TakeIoError(), kErrorNotForReading);
  WriteText(in_, "x");
  EXPECT_EQ(TakeIoError(), kErrorNotForWriting);
  OpenTextWrite(out_, dir_ / "out.txt");
  EXPECT_TRUE(AtEndOfText(out_));
  EXPECT_EQ(TakeIoError(), kErrorNotForReading);
  OpenWith("x");
  EndWrite(in_);
  EXPECT_EQ(TakeIoError(), kErrorNotForWriting);
  WriteLineEnd(in_);
  EXPECT_EQ(TakeIoError(), kErrorNotForWriting);
  CloseText(out_);
  CloseText(in_);
}

TEST_F(TextChannelTest, WritesWithWidths) {
  OpenTextWrite(out_, dir_ / "out.txt");
  WriteNumber(out_, 5, 3);
  WriteNumber(out_, 1234, 3);
  WriteNumber(out_, 65535, 0);
  WriteNumber(out_, -7, 0);
  WriteChar(out_, 'c', 3);
  WriteChar(out_, 'd', 0);
  WriteText(out_, "ab", 4);
  WriteText(out_, "abcdef", 2);
  WriteText(out_, "", 0);
  EndWrite(out_);
  WriteLineEnd(out_);
  CloseText(out_);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "  5123465535-7  cd  ababcdef\r\n");
}

TEST_F(TextChannelTest, FileKeepsItsBytesUntilTheBufferIsFull) {
  FaultyFiles files;
  OpenTextWrite(out_, dir_ / "out.txt");
  WriteText(out_, std::string(100, 'a'));
  WriteLineEnd(out_);
  EXPECT_EQ(files.Calls(FileOp::Write), 0);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "");
  WriteText(out_, std::string(200, 'b'));
  EXPECT_EQ(files.Calls(FileOp::Write), 2);
  CloseText(out_);
  EXPECT_EQ(files.Calls(FileOp::Write), 3);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), std::string(100, 'a') + "\r\n" + std::string(200, 'b'));
}

TEST_F(TextChannelTest, DeviceIsWrittenAtTheEndOfEveryStatement) {
  FaultyFiles files;
  OpenTextWrite(out_, "/dev/null");
  WriteText(out_, "a");
  WriteNumber(out_, 5);
  EXPECT_EQ(files.Calls(FileOp::Write), 0);
  EndWrite(out_);
  EXPECT_EQ(files.Calls(FileOp::Write), 1);
  WriteLineEnd(out_);
  EXPECT_EQ(files.Calls(FileOp::Write), 2);
  CloseText(out_);
}

TEST_F(TextChannelTest, ShortWriteToAFileIs101) {
  struct Case {
    bool short_write;
    int error;
    std::uint16_t code;
  };
  const Case cases[] = {{true, 0, kErrorDiskFull},
                        {false, ENOSPC, kErrorDiskFull},
                        {false, EIO, EIO},
                        {false, EACCES, EACCES}};
  for (const Case& c : cases) {
    FaultyFiles files;
    OpenTextWrite(out_, dir_ / "out.txt");
    if (c.short_write)
      files.ShortWrite(1, 10);
    else
      files.Fail(FileOp::Write, 1, c.error);
    WriteText(out_, std::string(130, 'x'));
    WriteText(out_, "more");  // nothing while the code is pending
    EXPECT_EQ(TakeIoError(), c.code);
    CloseText(out_);
    EXPECT_EQ(TakeIoError(), 0);
    // What follows the failed write is dropped once the code is pending.
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), c.short_write ? std::string(10, 'x') : "");
  }
}

// Outside the channels a failure is the system's code, or none where a
// rule of text files was broken; taking it leaves nothing pending.
TEST_F(TextChannelTest, AFailureIsTakenAsTheSystemsCode) {
  struct Case {
    std::string text;  // of the file read; none: the file is missing
    bool short_write;
    TextFailure failure;
  };
  const Case cases[] = {{"12", false, {false, 0}},
                        {"twelve", false, {true, 0}},
                        {"", false, {true, ENOENT}},
                        {"12", true, {true, ENOSPC}}};
  for (const Case& c : cases) {
    if (!c.text.empty()) WriteFile(dir_ / "in.txt", c.text);
    OpenTextRead(in_, c.text.empty() ? dir_ / "missing.txt" : dir_ / "in.txt");
    ReadNumber(in_);
    if (c.short_write) {
      FaultyFiles files;
      files.ShortWrite(1, 10);
      OpenTextWrite(out_, dir_ / "out.txt");
      WriteText(out_, std::string(130, 'x'));
    }
    EXPECT_EQ(c.failure.Failed, TextFailurePending()) << c.text;
    TextFailure taken = TakeTextFailure();
    EXPECT_EQ(c.failure.Failed, taken.Failed) << c.text;
    EXPECT_EQ(c.failure.SystemError, taken.SystemError) << c.text;
    EXPECT_FALSE(TextFailurePending());
    CloseText(in_);
    CloseText(out_);
    TakeIoError();
  }
}

TEST_F(TextChannelTest, WritesOnAFileTheCallerOpenedAndReleasesIt) {
  platform::Handle handle = platform::kNoHandle;
  ASSERT_EQ(0, platform::Files().CreateNew(dir_ / "own.txt", &handle));
  OpenTextWriteOn(out_, handle);
  WriteText(out_, "abc");
  WriteLineEnd(out_);
  FaultyFiles files;
  CloseText(out_);
  EXPECT_EQ(files.Calls(FileOp::Close), 1);
  EXPECT_FALSE(out_.IsOpen());
  EXPECT_EQ(ReadFile(dir_ / "own.txt"), "abc\r\n");
}

// The console loses what it cannot write and reports nothing, but keeps
// the first failure for the end of the program.
TEST_F(TextChannelTest, TheConsoleKeepsItsFirstLostWrite) {
  FaultyFiles files;
  OpenTextWrite(ConsoleOut(), "");
  EXPECT_EQ(ConsoleOutputError(), 0);
  files.Fail(FileOp::Write, 1, ENOSPC);
  WriteText(ConsoleOut(), "lost");
  WriteOutConsole();
  files.Fail(FileOp::Write, 1, EIO);
  WriteLineEnd(ConsoleOut());
  WriteOutConsole();
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ConsoleOutputError(), ENOSPC);
  CloseText(ConsoleOut());
  EXPECT_EQ(ConsoleOutputError(), 0);
}

TEST_F(TextChannelTest, CloseWritesOutAndReportsAFailure) {
  FaultyFiles files;
  OpenTextWrite(out_, dir_ / "out.txt");
  WriteText(out_, "abc");
  files.ShortWrite(1, 1);
  CloseText(out_);
  EXPECT_FALSE(out_.IsOpen());
  EXPECT_EQ(TakeIoError(), kErrorDiskFull);
  OpenTextWrite(out_, dir_ / "out.txt");
  files.Fail(FileOp::Close, 1, EIO);
  CloseText(out_);
  EXPECT_FALSE(out_.IsOpen());
  EXPECT_EQ(TakeIoError(), EIO);
}

TEST_F(TextChannelTest, DeviceThatTakesFewerBytesReportsNothing) {
  FaultyFiles files;
  OpenTextWrite(out_, "/dev/null");
  files.ShortWrite(1, 1);
  WriteLineEnd(out_);
  files.Fail(FileOp::Write, 1, EIO);
  WriteLineEnd(out_);
  EXPECT_EQ(TakeIoError(), 0);
  CloseText(out_);
}

TEST_F(TextChannelTest, RefusedReadCountsAsTheEnd) {
  OpenWith("abc\r\n");
  FaultyFiles files;
  files.Fail(FileOp::Read, 1, EIO);
  EXPECT_TRUE(AtEndOfText(in_));
  EXPECT_EQ(TakeIoError(), EIO);
  EXPECT_EQ(ReadToLineEnd(in_), "abc");
  CloseText(in_);
}

TEST_F(TextChannelTest, ReopeningClosesFirst) {
  OpenTextWrite(out_, dir_ / "one.txt");
  WriteText(out_, "first");
  OpenTextWrite(out_, dir_ / "two.txt");
  WriteText(out_, "second");
  {
    TextChannel scoped;
    OpenTextWrite(scoped, dir_ / "three.txt");
    WriteText(scoped, "third");
  }
  CloseText(out_);
  EXPECT_EQ(ReadFile(dir_ / "one.txt"), "first");
  EXPECT_EQ(ReadFile(dir_ / "two.txt"), "second");
  EXPECT_EQ(ReadFile(dir_ / "three.txt"), "third");
}

TEST_F(TextChannelTest, WriteOpenEmptiesAnExistingFileButNotAReadOnlyOne) {
  WriteFile(dir_ / "out.txt", "old contents");
  OpenTextWrite(out_, dir_ / "out.txt");
  CloseText(out_);
  EXPECT_EQ(ReadFile(dir_ / "out.txt"), "");
  WriteFile(dir_ / "ro.txt", "keep");
  ASSERT_EQ(::chmod((dir_ / "ro.txt").c_str(), 0444), 0);
  OpenTextWrite(out_, dir_ / "ro.txt");
  EXPECT_FALSE(out_.IsOpen());
  EXPECT_EQ(TakeIoError(), EACCES);
  EXPECT_EQ(ReadFile(dir_ / "ro.txt"), "keep");
  OpenTextRead(in_, dir_ / "ro.txt");  // reading it is fine
  EXPECT_EQ(ReadToLineEnd(in_), "keep");
  CloseText(in_);
}

TEST_F(TextChannelTest, NamesAreUsedWhole) {
  std::string name(200, 'n');
  OpenTextWrite(out_, dir_ / name);
  WriteText(out_, "z");
  CloseText(out_);
  EXPECT_EQ(ReadFile(dir_ / name), "z");
}

// The look at a text's charset reads on only while the text may still be
// UTF-8: a code-page text is told by its first block, a UTF-8 one is read
// to its end first.
TEST_F(TextChannelTest, TheCharsetIsToldWithoutReadingFurtherThanNeeded) {
  const std::string cp866 = "\x8A\xAE\xE2\r\n";  // "Кот" in code page 866
  const std::string utf8 = "Кот\r\n";
  struct Case {
    std::string text;
    int reads;  // of the look
    std::string first_line;
  };
  const Case cases[] = {
      {cp866 + std::string(300000, 'a'), 1, "\x8A\xAE\xE2"},
      {utf8 + std::string(300000, 'a'), 6, "\x8A\xAE\xE2"},  // 5 blocks, then the end
      {std::string(300000, 'a') + cp866, 5, std::string(kMaxText, 'a')},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "in.txt", c.text);
    FaultyFiles files;
    OpenSourceTextRead(in_, dir_ / "in.txt");
    ASSERT_EQ(TakeIoError(), 0);
    EXPECT_EQ(files.Calls(FileOp::Read), c.reads) << c.reads;
    EXPECT_EQ(ReadToLineEnd(in_), c.first_line);
    CloseText(in_);
  }
}

// A long source text is read in large requests: far fewer than one for
// each 128-byte block (1563 here), and the end costs one more.
TEST_F(TextChannelTest, SourceTextReadRequestsGrowToTheLargeBuffer) {
  WriteFile(dir_ / "in.txt", std::string(200000, 'a') + "\n");
  OpenSourceTextRead(in_, dir_ / "in.txt");
  ASSERT_EQ(TakeIoError(), 0);
  FaultyFiles files;
  EXPECT_EQ(ReadToLineEnd(in_, 300000), std::string(200000, 'a'));
  const int reads = files.Calls(FileOp::Read);
  EXPECT_LE(reads, 200001 / 8192 + 2);
  SkipLine(in_);
  EXPECT_TRUE(AtEndOfText(in_));
  EXPECT_LE(files.Calls(FileOp::Read), reads + 1);
  CloseText(in_);
}

// The lines of `text` by the rules of ReadToLineEnd and SkipLine, one
// character at a time.
std::vector<std::string> LinesOneByOne(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  auto stop = [&] { return text[at] == '\r' || text[at] == '\n' || text[at] == kCtrlZ; };
  while (at < text.size() && text[at] != kCtrlZ) {
    std::string line;
    for (; at < text.size() && !stop(); ++at) {
      if (line.size() < kMaxText) line += text[at];
    }
    lines.push_back(line);
    if (at == text.size() || text[at] == kCtrlZ) break;
    if (text[at++] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

TEST_F(TextChannelTest, SourceTextLinesAreTheSameOnEitherSideOfEveryBufferEnd) {
  // Lines of every length up to 600, with every kind of line end, so that
  // line ends, CR LF pairs and too-long lines fall on the buffer ends.
  const char* ends[] = {"\r\n", "\r", "\n", "\n\r"};
  std::string text;
  for (std::size_t i = 0; text.size() < 300000; ++i) {
    text += std::string(i * 37 % 601, static_cast<char>('a' + i % 26));
    text += Str("Ж"_cp866);
    text += ends[i % 4];
  }
  std::string ended = text + "\x1A" + "after\r\n";
  for (const std::string* t : {&text, &ended}) {
    WriteFile(dir_ / "in.txt", *t);
    for (bool source : {false, true}) {
      source ? OpenSourceTextRead(in_, dir_ / "in.txt") : OpenTextRead(in_, dir_ / "in.txt");
      ASSERT_EQ(TakeIoError(), 0);
      std::vector<std::string> lines;
      while (!AtEndOfText(in_)) {
        lines.push_back(ReadToLineEnd(in_));
        SkipLine(in_);
      }
      EXPECT_EQ(lines, LinesOneByOne(*t)) << source;
      CloseText(in_);
    }
  }
}

TEST_F(TextChannelTest, ACharacterTheCodePageLacksFarIntoATextIsNotedWhenItIsTaken) {
  std::string text = std::string(100000, 'x') + "\n" + std::string(70000, 'y') + "ж — b\n";
  WriteFile(dir_ / "in.txt", text);
  OpenSourceTextRead(in_, dir_ / "in.txt");
  ASSERT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadToLineEnd(in_, 200000), std::string(100000, 'x'));
  SkipLine(in_);
  EXPECT_EQ(ReadToLineEnd(in_, 70001), std::string(70000, 'y') + Str("ж"_cp866));
  EXPECT_EQ(ReadChar(in_), ' ');
  EXPECT_FALSE(in_.TookUnmappedCharacter());
  SkipLine(in_);  // the rest of the line, the unmapped character with it
  EXPECT_TRUE(in_.TookUnmappedCharacter());
  EXPECT_TRUE(AtEndOfText(in_));
  CloseText(in_);
}

// A long UTF-8 text is converted ahead of its reading on a helper: it
// reads as its CP866 twin does, with letters of two and three bytes on
// either side of every block end and a character the code page lacks
// noted when it is taken; its end stays the end, and closing it halfway
// stops the helper.
TEST_F(TextChannelTest, ALongUtf8TextReadsAsItsCodePageTwin) {
  std::string twin;
  for (std::size_t i = 0; twin.size() < (5u << 20); ++i) {
    twin += std::string(i * 31 % 301, static_cast<char>('a' + i % 26));
    twin += Str(i % 3 == 0 ? "Жж"_cp866 : "▓"_cp866);
    twin += i % 2 == 0 ? "\r\n" : "\n";
  }
  const std::string utf8 = "\xEF\xBB\xBF" + Cp866ToUtf8(twin) + "x \xE2\x80\x94 y\r\n";
  twin += "x ? y\r\n";
  WriteFile(dir_ / "twin.txt", twin);
  WriteFile(dir_ / "utf8.txt", utf8);
  for (const char* name : {"twin.txt", "utf8.txt"}) {
    SCOPED_TRACE(name);
    OpenSourceTextRead(in_, dir_ / name);
    ASSERT_EQ(TakeIoError(), 0);
    std::vector<std::string> lines;
    while (!AtEndOfText(in_)) {
      lines.push_back(ReadToLineEnd(in_));
      SkipLine(in_);
    }
    EXPECT_TRUE(lines == LinesOneByOne(twin));
    EXPECT_EQ(in_.TookUnmappedCharacter(), name == std::string("utf8.txt"));
    EXPECT_TRUE(AtEndOfText(in_));
    EXPECT_EQ(ReadChar(in_), kCtrlZ);
    CloseText(in_);
    OpenSourceTextRead(in_, dir_ / name);
    EXPECT_EQ(ReadToLineEnd(in_), LinesOneByOne(twin)[0]);
    CloseText(in_);
    EXPECT_EQ(TakeIoError(), 0);
  }
}

}  // namespace
}  // namespace kelvor::textutil
