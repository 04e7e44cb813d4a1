/*
 * Drives BufferedFileStream over real files in a temporary directory and compares what the stream
 * reports with the bytes that reached the disk. The fixture opens the file under test, and the
 * tests read it back by name, often while the stream is still open, to tell waiting bytes from
 * written ones. Where the destructor has to write out or close first, the stream is reset or its
 * scope ends before the file is read. FaultyFiles, alive for part of a test, counts the system
 * requests or makes a chosen one fail.
 */
#include "storage/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "support/faulty_files.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using testsupport::FaultyFiles;
using testsupport::FileOp;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The buffer of these tests: small enough that a few thousand bytes span
// several of them.
constexpr std::uint16_t kSmallBuffer = 2048;

// Bytes 0, 1, 2, ... 255, 0, 1, ... so that every position is recognisable.
std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i & 0xFF);
  return bytes;
}

std::string ReadBytes(ObjectStream& stream, std::size_t count) {
  // Filled with a byte other than zero, so that zeros in the result can only come from Read itself
  // and not from a destination it left alone.
  std::string bytes(count, '\x55');
  stream.Read(bytes.data(), count);
  return bytes;
}

class FileStreamTest : public ::testing::Test {
 protected:
  std::unique_ptr<BufferedFileStream> Open(OpenMode mode = OpenMode::ModeOpenReadWrite,
                                           std::uint16_t buffer = kSmallBuffer) {
    return std::make_unique<BufferedFileStream>(name_, mode, buffer);
  }
  std::unique_ptr<BufferedFileStream> OpenWith(const std::string& bytes) {
    // The file has to be there first, because ModeOpenReadWrite does not create a missing one.
    WriteFile(name_, bytes);
    return Open();
  }

  // Stands before name_, whose initialiser uses it: members are initialised in the order of their
  // declaration.
  TempDir dir_;
  std::string name_ = dir_ / "data.var";
};

TEST_F(FileStreamTest, MissingFileIsAnOpenErrorWithTheSystemCodeAndReadsZeros) {
  auto stream = Open();
  EXPECT_EQ(StreamStatus::StatusOpenError, stream->Status());
  EXPECT_EQ(ENOENT, stream->StatusInfo());
  EXPECT_EQ(platform::kNoHandle, stream->SystemHandle());
  EXPECT_EQ(std::string(6, '\0'), ReadBytes(*stream, 6));
  EXPECT_EQ(-1, stream->Position());
  EXPECT_EQ(-1, stream->Size());
}

TEST_F(FileStreamTest, BufferSizeZeroIsAnOpenErrorWithInfoZero) {
  WriteFile(name_, "abc");
  auto stream = Open(OpenMode::ModeOpenReadWrite, 0);
  EXPECT_EQ(StreamStatus::StatusOpenError, stream->Status());
  EXPECT_EQ(0, stream->StatusInfo());
  // The stream is already in error, so this byte is dropped; the file is checked after the
  // destructor has run, the last moment at which it could have gone out.
  stream->Write("x", 1);
  stream.reset();
  EXPECT_EQ("abc", ReadFile(name_));
}

TEST_F(FileStreamTest, CreateEmptiesAnExistingFileAndOpenKeepsIt) {
  WriteFile(name_, "old");
  // The temporary stream is destroyed at the end of this statement, so the file is closed again
  // before it is read and then created anew.
  EXPECT_EQ(StreamStatus::StatusOk, Open()->Status());
  EXPECT_EQ("old", ReadFile(name_));
  auto stream = Open(OpenMode::ModeCreate);
  EXPECT_EQ(StreamStatus::StatusOk, stream->Status());
  EXPECT_EQ(0, stream->Size());
  EXPECT_EQ("", ReadFile(name_));
}

TEST_F(FileStreamTest, LongFileNameIsUsedWhole) {
  const std::string name = dir_ / (std::string(200, 'n') + ".var");
  {
    // The scope ends the stream, whose destructor writes out the two bytes; they are far fewer
    // than a buffer and would otherwise still be waiting.
    BufferedFileStream stream(name, OpenMode::ModeCreate, kLibraryBufferSize);
    stream.Write("ok", 2);
  }
  EXPECT_EQ("ok", ReadFile(name));
}

TEST_F(FileStreamTest, ReadingPastTheEndGivesOnlyZerosAndStopsTheStream) {
  auto stream = OpenWith("abcdefgh");
  EXPECT_EQ("abcd", ReadBytes(*stream, 4));
  // Four bytes are left and ten are asked for. The read is not served in part: "efgh" is not
  // handed over, and the whole destination is zeros.
  EXPECT_EQ(std::string(10, '\0'), ReadBytes(*stream, 10));
  EXPECT_EQ(StreamStatus::StatusReadPastEnd, stream->Status());
  EXPECT_EQ(0, stream->StatusInfo());
  EXPECT_EQ(std::string(2, '\0'), ReadBytes(*stream, 2));
}

TEST_F(FileStreamTest, ReadsSpanningSeveralBuffersComeWhole) {
  const std::string bytes = Pattern(5000);
  auto stream = OpenWith(bytes);
  EXPECT_EQ(bytes.substr(0, 100), ReadBytes(*stream, 100));
  // Starts in the middle of a buffer: 1948 bytes come from the first fill, then 2048 and 904 from
  // the two that follow.
  EXPECT_EQ(bytes.substr(100, 4900), ReadBytes(*stream, 4900));
  EXPECT_EQ(5000, stream->Position());
  EXPECT_EQ(StreamStatus::StatusOk, stream->Status());
}

// A transfer is not bound to what a 16-bit count can say: one write and
// one read of more bytes than that go through the buffer whole.
TEST_F(FileStreamTest, OneWriteAndOneReadTakeMoreThan65535Bytes) {
  // 70000 is 65536 + 4464, so a count cut to 16 bits anywhere on the way would move only 4464
  // bytes and show in the position and in the contents.
  const std::string bytes = Pattern(70000);
  auto stream = Open(OpenMode::ModeCreate);
  stream->Write(bytes.data(), bytes.size());
  EXPECT_EQ(70000, stream->Position());
  stream->Seek(0);
  EXPECT_EQ(bytes, ReadBytes(*stream, bytes.size()));
  EXPECT_EQ(StreamStatus::StatusOk, stream->Status());
  stream.reset();
  EXPECT_EQ(bytes, ReadFile(name_));
}

TEST_F(FileStreamTest, WriteReachesTheFileAFullBufferAtATime) {
  const std::string bytes = Pattern(3000);
  auto stream = Open(OpenMode::ModeCreate);
  stream->Write(bytes.data(), 3000);
  // Read while the stream is open: one full buffer has gone out, and the other 3000 - 2048 = 952
  // bytes still wait, though Position counts them already.
  EXPECT_EQ(bytes.substr(0, 2048), ReadFile(name_));
  EXPECT_EQ(3000, stream->Position());
  EXPECT_EQ(952, stream->BufferPos());
  stream.reset();
  EXPECT_EQ(bytes, ReadFile(name_));
}

TEST_F(FileStreamTest, FlushAndSizeWriteOutWaitingBytes) {
  struct Case {
    const char* name;
    void (*act)(BufferedFileStream&);
  };
  // Each action must push out the 952 bytes that Write leaves waiting. The read then meets the end
  // of the file and fails, but only after the waiting bytes were written.
  const Case cases[] = {
      {"Flush", [](BufferedFileStream& s) { s.Flush(); }},
      {"Size", [](BufferedFileStream& s) { EXPECT_EQ(3000, s.Size()); }},
      {"Seek", [](BufferedFileStream& s) { s.Seek(0); }},
      {"Read", [](BufferedFileStream& s) { ReadBytes(s, 1); }},
  };
  const std::string bytes = Pattern(3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the file for each case, so the bytes written by the case before cannot make this one
    // pass.
    auto stream = Open(OpenMode::ModeCreate);
    stream->Write(bytes.data(), 3000);
    c.act(*stream);
    EXPECT_EQ(bytes, ReadFile(name_));
  }
}

TEST_F(FileStreamTest, SeekInsideTheReadBufferMovesOnlyTheBufferPosition) {
  const std::string bytes = Pattern(5000);
  auto stream = OpenWith(bytes);
  FaultyFiles files;
  ReadBytes(*stream, 10);
  // Taken after the first fill, so that an unchanged count further down proves the seek and the
  // second read were served from the buffer alone.
  const int reads = files.Calls(FileOp::Read);
  stream->Seek(3);
  EXPECT_EQ(3, stream->BufferPos());
  EXPECT_EQ(2048, stream->BufferEnd());
  EXPECT_EQ(bytes.substr(3, 20), ReadBytes(*stream, 20));
  EXPECT_EQ(reads, files.Calls(FileOp::Read));
  EXPECT_EQ(23, stream->Position());
}

TEST_F(FileStreamTest, SeekOutsideTheBufferRereadsFromTheTarget) {
  const std::string bytes = Pattern(5000);
  auto stream = OpenWith(bytes);
  ReadBytes(*stream, 10);
  // The first fill holds bytes 0 to 2047, so this target lies outside the buffer and the next read
  // has to ask the system.
  stream->Seek(4000);
  EXPECT_EQ(bytes.substr(4000, 10), ReadBytes(*stream, 10));
  stream->Seek(2048);  // just behind the bytes read ahead: not in the buffer
  EXPECT_EQ(bytes.substr(2048, 10), ReadBytes(*stream, 10));
}

// A seek away from the buffer moves nothing in the system: the next read
// asks for the bytes at the target, and a write after it still lands at
// the stream's position.
TEST_F(FileStreamTest, SeekAwayFromTheBufferAsksTheSystemOnlyAtTheNextTransfer) {
  const std::string bytes = Pattern(5000);
  auto stream = OpenWith(bytes);
  ReadBytes(*stream, 10);
  // Without this call the position would still be unknown, and the seek below would have to ask
  // the system for it, which breaks the count of zero seeks.
  EXPECT_EQ(10, stream->Position());  // now known to the stream
  FaultyFiles files;
  stream->Seek(4000);
  EXPECT_EQ(bytes.substr(4000, 10), ReadBytes(*stream, 10));
  stream->Seek(100);
  EXPECT_EQ(bytes.substr(100, 10), ReadBytes(*stream, 10));
  EXPECT_EQ(0, files.Calls(FileOp::Seek));
  EXPECT_EQ(2, files.Calls(FileOp::Read));
  // The stream stands at 100 + 10 = 110, while the buffer holds bytes read ahead beyond that. They
  // are dropped, and the two bytes replace 110 and 111.
  stream->Write("XY", 2);
  EXPECT_EQ(112, stream->Position());
  stream.reset();
  std::string expected = bytes;
  expected.replace(110, 2, "XY");
  EXPECT_EQ(expected, ReadFile(name_));
}

TEST_F(FileStreamTest, RefusedReadAfterASeekIsASystemError) {
  auto stream = OpenWith(Pattern(5000));
  ReadBytes(*stream, 10);
  stream->Seek(4000);
  // Created after the seek, so the first read it sees is the one that fetches the bytes at 4000.
  FaultyFiles files;
  files.Fail(FileOp::Read, 1, EIO);
  EXPECT_EQ(std::string(10, '\0'), ReadBytes(*stream, 10));
  EXPECT_EQ(StreamStatus::StatusSystemError, stream->Status());
  EXPECT_EQ(EIO, stream->StatusInfo());
}

TEST_F(FileStreamTest, NegativeSeekPositionsAtTheStart) {
  auto stream = OpenWith("abcdef");
  // Moves away from the start first; otherwise a negative seek that did nothing would pass as
  // well.
  stream->Seek(4);
  stream->Seek(-5);
  EXPECT_EQ(0, stream->Position());
  EXPECT_EQ("ab", ReadBytes(*stream, 2));
}

TEST_F(FileStreamTest, SizeCountsBufferedBytesAndKeepsThePosition) {
  auto stream = OpenWith("0123456789");
  stream->Seek(10);
  stream->Write("abc", 3);
  // The file itself still has 10 bytes here; the three written at its end wait in the buffer and
  // are part of both position and size.
  EXPECT_EQ(13, stream->Position());
  EXPECT_EQ(13, stream->Size());
  EXPECT_EQ(13, stream->Position());
  stream->Seek(2);
  EXPECT_EQ(13, stream->Size());
  EXPECT_EQ(2, stream->Position());
}

TEST_F(FileStreamTest, WriteAfterReadLandsAtTheStreamPosition) {
  auto stream = OpenWith(Pattern(3000));
  ReadBytes(*stream, 10);
  // Reading 10 bytes has filled a buffer of 2048, so the system's position is well past the
  // stream's. The write must go back over the unread bytes to land at 10.
  stream->Write("XY", 2);
  EXPECT_EQ(12, stream->Position());
  EXPECT_EQ(Pattern(3000).substr(12, 4), ReadBytes(*stream, 4));
  stream.reset();
  std::string expected = Pattern(3000);
  expected.replace(10, 2, "XY");
  EXPECT_EQ(expected, ReadFile(name_));
}

TEST_F(FileStreamTest, ReadAfterWriteSeesTheWrittenBytes) {
  auto stream = OpenWith("0123456789");
  stream->Seek(2);
  stream->Write("ab", 2);
  // The read goes on at 4, behind the two written bytes, which have to leave the buffer before it
  // can be filled.
  EXPECT_EQ("4567", ReadBytes(*stream, 4));
  stream->Seek(0);
  EXPECT_EQ("01ab4567", ReadBytes(*stream, 8));
}

TEST_F(FileStreamTest, TruncateCutsAtTheStreamPosition) {
  auto stream = OpenWith("0123456789");
  stream->Seek(4);
  stream->Truncate();
  EXPECT_EQ(4, stream->Size());
  stream.reset();
  EXPECT_EQ("0123", ReadFile(name_));
}

TEST_F(FileStreamTest, StreamInErrorDoesNothingMore) {
  auto stream = OpenWith("abc");
  ReadBytes(*stream, 8);
  ASSERT_EQ(StreamStatus::StatusReadPastEnd, stream->Status());
  stream->Error(StreamStatus::StatusReadPastEnd, 0);
  // None of these four calls may reach the file: a seek to 0 followed by the write or the
  // truncation would change "abc".
  stream->Seek(0);
  stream->Write("zzz", 3);
  stream->Truncate();
  stream->Flush();
  EXPECT_EQ(-1, stream->Position());
  EXPECT_EQ(-1, stream->Size());
  stream.reset();
  EXPECT_EQ("abc", ReadFile(name_));
}

TEST_F(FileStreamTest, ErrorOverwritesTheRecordedFailure) {
  auto stream = OpenWith("abc");
  stream->Error(StreamStatus::StatusSystemError, 5);
  stream->Error(StreamStatus::StatusUnknownType, 77);
  EXPECT_EQ(StreamStatus::StatusUnknownType, stream->Status());
  EXPECT_EQ(77, stream->StatusInfo());
}

TEST_F(FileStreamTest, BufferedBytesAreDroppedOnceTheStreamIsInError) {
  auto stream = OpenWith("");
  stream->Write("lost", 4);
  // The four bytes were only in the buffer, and the destructor must not write them out once an
  // error is recorded.
  stream->Error(StreamStatus::StatusSystemError, EIO);
  stream.reset();
  EXPECT_EQ("", ReadFile(name_));
}

// ---- failures of the system ----

struct WriteFault {
  // Also becomes the ending of the test's name, where GoogleTest takes only letters, digits and
  // underscores.
  const char* name;
  void (*inject)(FaultyFiles&);
  StreamStatus status;
  std::int16_t info;
  std::size_t stored;  // bytes of the failed write that reach the file
};

class FileStreamWriteFaultTest : public FileStreamTest,
                                 public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FileStreamWriteFaultTest, FailedWriteIsRecordedAndLaterWritesAreDropped) {
  const WriteFault& fault = GetParam();
  // 2500 bytes exceed the buffer of 2048 by 452, so this one call triggers the write that fails.
  const std::string bytes = Pattern(2500);
  auto stream = Open(OpenMode::ModeCreate);
  {
    FaultyFiles files;
    fault.inject(files);
    stream->Write(bytes.data(), 2500);  // the full buffer goes out here
  }
  EXPECT_EQ(fault.status, stream->Status());
  EXPECT_EQ(fault.info, stream->StatusInfo());
  EXPECT_EQ(0, stream->BufferPos());
  // The faults ended with the scope above, so the system would accept this write; it is the
  // stream's recorded status that holds it back.
  stream->Write("more", 4);
  stream->Flush();
  EXPECT_EQ(-1, stream->Position());
  stream.reset();
  EXPECT_EQ(bytes.substr(0, fault.stored), ReadFile(name_));
}

// A full disk and a short write both come out as StatusWriteShort with info 0; only the other
// refusal keeps the system's code. In the short case the first 100 bytes stay in the file.
INSTANTIATE_TEST_SUITE_P(
    Faults, FileStreamWriteFaultTest,
    ::testing::Values(WriteFault{"DiskFullNothingStored",
                                 [](FaultyFiles& f) { f.Fail(FileOp::Write, 1, ENOSPC); },
                                 StreamStatus::StatusWriteShort, 0, 0},
                      WriteFault{"ShortWrite", [](FaultyFiles& f) { f.ShortWrite(1, 100); },
                                 StreamStatus::StatusWriteShort, 0, 100},
                      WriteFault{"Refused", [](FaultyFiles& f) { f.Fail(FileOp::Write, 1, EIO); },
                                 StreamStatus::StatusSystemError, EIO, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(FileStreamTest, RefusedReadIsASystemErrorAndGivesZeros) {
  auto stream = OpenWith("abcdef");
  FaultyFiles files;
  files.Fail(FileOp::Read, 1, EIO);
  EXPECT_EQ(std::string(3, '\0'), ReadBytes(*stream, 3));
  EXPECT_EQ(StreamStatus::StatusSystemError, stream->Status());
  EXPECT_EQ(EIO, stream->StatusInfo());
}

TEST_F(FileStreamTest, ReadFailingInItsSecondBufferZerosTheWholeDestination) {
  auto stream = OpenWith(Pattern(3000));
  FaultyFiles files;
  // The first fill brings 2048 bytes and the second is refused. The good bytes are not passed on,
  // so a caller never gets a mix of data and zeros.
  files.Fail(FileOp::Read, 2, EIO);
  EXPECT_EQ(std::string(2500, '\0'), ReadBytes(*stream, 2500));
  EXPECT_EQ(StreamStatus::StatusSystemError, stream->Status());
}

TEST_F(FileStreamTest, RefusedMoveIsASystemError) {
  struct Case {
    const char* name;
    void (*act)(BufferedFileStream&);
  };
  const Case cases[] = {
      {"Position", [](BufferedFileStream& s) { EXPECT_EQ(-1, s.Position()); }},
      {"Seek", [](BufferedFileStream& s) { s.Seek(1); }},
      {"Size", [](BufferedFileStream& s) { EXPECT_EQ(-1, s.Size()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = OpenWith("abcdef");
    FaultyFiles files;
    // Works for all three actions because a new stream does not know its position yet and has to
    // ask. Once it is known, a seek makes no request that could fail.
    files.Fail(FileOp::Seek, 1, EBADF);
    c.act(*stream);
    EXPECT_EQ(StreamStatus::StatusSystemError, stream->Status());
    EXPECT_EQ(EBADF, stream->StatusInfo());
  }
}

TEST_F(FileStreamTest, FailedMoveBackBeforeAWriteStopsTheStream) {
  auto stream = OpenWith(Pattern(100));
  ReadBytes(*stream, 10);
  {
    FaultyFiles files;
    // The read took in all 100 bytes, so the system stands at the end of the file. If the way back
    // to 10 is refused, the two bytes must not be written there instead.
    files.Fail(FileOp::Seek, 1, EIO);
    stream->Write("XY", 2);
  }
  EXPECT_EQ(StreamStatus::StatusSystemError, stream->Status());
  stream.reset();
  EXPECT_EQ(Pattern(100), ReadFile(name_));
}

TEST_F(FileStreamTest, RefusedTruncateIsASystemError) {
  auto stream = OpenWith("abcdef");
  FaultyFiles files;
  files.Fail(FileOp::Truncate, 1, EPERM);
  stream->Truncate();
  EXPECT_EQ(StreamStatus::StatusSystemError, stream->Status());
  EXPECT_EQ(EPERM, stream->StatusInfo());
}

TEST_F(FileStreamTest, RefusedOpenAndCreateKeepTheSystemCode) {
  FaultyFiles files;
  files.Fail(FileOp::Create, 1, EACCES);
  auto created = Open(OpenMode::ModeCreate);
  EXPECT_EQ(StreamStatus::StatusOpenError, created->Status());
  EXPECT_EQ(EACCES, created->StatusInfo());
  // The refused create left no file, and opening a missing one would fail by itself; with the file
  // present, only the injected code can explain the failure.
  WriteFile(name_, "x");
  files.Fail(FileOp::Open, 1, EMFILE);
  auto opened = Open();
  EXPECT_EQ(StreamStatus::StatusOpenError, opened->Status());
  EXPECT_EQ(EMFILE, opened->StatusInfo());
}

TEST_F(FileStreamTest, DestructorClosesTheFile) {
  FaultyFiles files;
  { auto stream = OpenWith("abc"); }
  EXPECT_EQ(1, files.Calls(FileOp::Close));
  {
    auto missing =
        std::make_unique<BufferedFileStream>(dir_ / "none", OpenMode::ModeOpenReadWrite, 16);
  }
  // Still one: a stream whose open failed holds no handle, so its destructor has nothing to close.
  EXPECT_EQ(1, files.Calls(FileOp::Close));
}

TEST_F(FileStreamTest, CopyBytesMovesBytesBetweenStreams) {
  const std::string bytes = Pattern(5000);
  auto source = OpenWith(bytes);
  BufferedFileStream target(dir_ / "copy", OpenMode::ModeCreate, kLibraryBufferSize);
  source->Seek(100);
  target.CopyBytes(*source, 4000);
  EXPECT_EQ(4100, source->Position());
  EXPECT_EQ(4000, target.Position());
  // 4000 bytes fit into the target's buffer of 32768, so nothing need have reached the copy before
  // this.
  target.Flush();
  EXPECT_EQ(bytes.substr(100, 4000), ReadFile(dir_ / "copy"));
}

TEST_F(FileStreamTest, CopyBytesPastTheSourceEndWritesOnlyWhatWasRead) {
  auto source = OpenWith(Pattern(1500));
  BufferedFileStream target(dir_ / "copy", OpenMode::ModeCreate, kLibraryBufferSize);
  target.CopyBytes(*source, 3000);
  EXPECT_EQ(StreamStatus::StatusReadPastEnd, source->Status());
  // The failure is recorded only on the stream it happened on, so a caller of CopyBytes has to
  // look at the source's status too.
  EXPECT_EQ(StreamStatus::StatusOk, target.Status());
  target.Flush();
  // The first 1024-byte piece was read whole; the second met the end and
  // came as zeros; the third read nothing and wrote zeros again.
  EXPECT_EQ(3000u, ReadFile(dir_ / "copy").size());
  EXPECT_EQ(Pattern(1024), ReadFile(dir_ / "copy").substr(0, 1024));
}

// Each megabyte written in one run is handed to the system's writeback; a
// system that cannot do that loses nothing of what is written.
TEST(FileStreamWritebackTest, WritebackIsAskedForAndItsRefusalIsHarmless) {
  for (const int refusal : {0, ENOSYS, EINVAL}) {
    SCOPED_TRACE(refusal);
    TempDir dir;
    const std::string name = dir / "big.var";
    // Three full runs of 1 << 20 bytes and 100 more; the rest is too short for a run, which gives
    // the three requests expected below.
    const std::string bytes = Pattern(3 * 1024 * 1024 + 100);
    FaultyFiles files;
    if (refusal != 0) files.FailFrom(FileOp::StartWriteback, 1, refusal);
    {
      BufferedFileStream stream(name, OpenMode::ModeCreate, kLibraryBufferSize);
      // Runs are followed only from the first known position, so without this call the count below
      // would not hold.
      EXPECT_EQ(0, stream.Position());  // as the library asks first
      for (std::size_t at = 0; at < bytes.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, bytes.size() - at);
        stream.Write(bytes.data() + at, n);
      }
      EXPECT_EQ(StreamStatus::StatusOk, stream.Status());
    }
    // The same count with and without refusals: a refused request is not repeated, and it does not
    // keep later runs from being handed over.
    EXPECT_EQ(3, files.Calls(FileOp::StartWriteback));
    EXPECT_EQ(bytes, ReadFile(name));
  }
}

}  // namespace
}  // namespace kelvor::storage
