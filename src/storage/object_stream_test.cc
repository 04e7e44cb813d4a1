/*
 * Checks the stored forms byte for byte, and the registry behind them. The fixture writes through
 * a real buffered file stream and compares the file's bytes, or puts given bytes into a file and
 * reads them back, so both directions are held to the same layout. The error tests rely on a
 * stream that, once in error, gives zeros and writes nothing. The registry belongs to the process,
 * so what one test registers is still there for the next.
 */
#include "storage/object_stream.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "storage/file_stream.h"
#include "storage/stream_registry.h"
#include "support/storage_records.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using test_types::Blob;
using test_types::BlobBytes;
using test_types::kBlobTypeId;
using test_types::Stranger;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;

class ObjectStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { test_types::RegisterBlob(); }

  // What `write` puts into a new file.
  template <typename Write>
  std::string Written(Write write) {
    {
      // The inner scope ends the stream before the file is read back, since no writer passed in
      // flushes; its status has to be copied out before that.
      BufferedFileStream stream(name_, OpenMode::ModeCreate, kLibraryBufferSize);
      write(stream);
      status_ = stream.Status();
    }
    return ReadFile(name_);
  }
  std::unique_ptr<BufferedFileStream> Reading(const std::string& bytes) {
    WriteFile(name_, bytes);
    return std::make_unique<BufferedFileStream>(name_, OpenMode::ModeOpenReadWrite,
                                                kLibraryBufferSize);
  }

  TempDir dir_;
  std::string name_ = dir_ / "records";
  StreamStatus status_ = StreamStatus::StatusOk;
};

TEST_F(ObjectStreamTest, NoObjectIsTheTypeIdZero) {
  EXPECT_EQ(Hex("00 00"), Written([](ObjectStream& s) { s.WriteObject(nullptr); }));
  // The bytes after the zero id would pass for the start of a Blob record; position 2 shows that
  // they were left alone.
  auto stream = Reading(Hex("00 00 0B 0B"));
  EXPECT_EQ(nullptr, stream->ReadObject());
  EXPECT_EQ(StreamStatus::StatusOk, stream->Status());
  EXPECT_EQ(2, stream->Position());
}

TEST_F(ObjectStreamTest, TypedRecordIsTheTypeIdThenTheBody) {
  const Blob blob("hi");
  const std::string bytes = Written([&](ObjectStream& s) { s.WriteObject(&blob); });
  // The type id 0B 0B, the length 02, then the two letters; the record itself does not store its
  // whole size.
  EXPECT_EQ(Hex("0B 0B 02 68 69"), bytes) << ShowHex(bytes);
  auto stream = Reading(bytes);
  EXPECT_EQ("hi", BlobBytes(stream->ReadObject()));
  EXPECT_EQ(StreamStatus::StatusOk, stream->Status());
}

TEST_F(ObjectStreamTest, UnregisteredClassWritesNothingAndStopsTheStream) {
  const Stranger stranger;
  const Blob blob("x");
  const std::string bytes = Written([&](ObjectStream& s) {
    s.WriteObject(&stranger);
    // Blob is registered, so only the error left by the object before it keeps this one out of the
    // file.
    s.WriteObject(&blob);
  });
  EXPECT_EQ(StreamStatus::StatusUnregisteredType, status_);
  EXPECT_EQ("", bytes);
}

TEST_F(ObjectStreamTest, UnregisteredClassIsRecordedEvenOnAStreamInError) {
  auto stream = Reading("");
  stream->Error(StreamStatus::StatusReadPastEnd, 0);
  const Stranger stranger;
  // The class lookup comes before any write and Error overwrites, so the newer failure replaces
  // the read past the end.
  stream->WriteObject(&stranger);
  EXPECT_EQ(StreamStatus::StatusUnregisteredType, stream->Status());
}

TEST_F(ObjectStreamTest, UnknownTypeIdGivesNoObjectAndStopsTheStream) {
  auto stream = Reading(Hex("34 12 02 68 69"));
  EXPECT_EQ(nullptr, stream->ReadObject());
  EXPECT_EQ(StreamStatus::StatusUnknownType, stream->Status());
  // The info carries the unknown id, low byte first in the file: 34 12 is 0x1234.
  EXPECT_EQ(0x1234, stream->StatusInfo());
  // The next byte in the file is 02, so the 0 comes from the error and not from the data.
  EXPECT_EQ(0, stream->ReadByte());
}

TEST_F(ObjectStreamTest, BodyCutShortIsCompletedWithZeros) {
  auto stream = Reading(Hex("0B 0B 03 61"));
  // The length says 3 and one byte is left. The whole read fails, so the result is three zeros and
  // not the letter a followed by two.
  EXPECT_EQ(std::string(3, '\0'), BlobBytes(stream->ReadObject()));
  EXPECT_EQ(StreamStatus::StatusReadPastEnd, stream->Status());
}

TEST_F(ObjectStreamTest, StringsAreLengthPrefixed) {
  struct Case {
    std::string text;
    std::string stored;
  };
  // 255 is the longest text stored whole; the one of 300 gets the same length byte and loses its
  // last 45 characters.
  const Case cases[] = {
      {"", Hex("00")},
      {"abc", Hex("03 61 62 63")},
      {std::string(255, 'z'), "\xFF" + std::string(255, 'z')},
      {std::string(300, 'y'), "\xFF" + std::string(255, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(c.stored, Written([&](ObjectStream& s) { s.WriteString(c.text); }));
    auto stream = Reading(c.stored);
    EXPECT_EQ(c.text.substr(0, 255), stream->ReadString());
    EXPECT_EQ(StreamStatus::StatusOk, stream->Status());
  }
}

TEST_F(ObjectStreamTest, NumbersAreLittleEndian) {
  const std::string bytes = Written([](ObjectStream& s) {
    s.WriteByte(0xAB);
    s.WriteInt16(-2);
    s.WriteUint16(65535);
    s.WriteInt32(-2);
    s.WriteInt32(0x12345678);
  });
  // In turn: AB, then -2 as FE FF, 65535 as FF FF, -2 as FE FF FF FF, and 0x12345678 with its
  // lowest byte first.
  EXPECT_EQ(Hex("AB FE FF FF FF FE FF FF FF 78 56 34 12"), bytes) << ShowHex(bytes);
  auto stream = Reading(bytes);
  EXPECT_EQ(0xAB, stream->ReadByte());
  EXPECT_EQ(-2, stream->ReadInt16());
  EXPECT_EQ(65535, stream->ReadUint16());
  EXPECT_EQ(-2, stream->ReadInt32());
  EXPECT_EQ(0x12345678, stream->ReadInt32());
}

TEST_F(ObjectStreamTest, ReadingFromAStreamInErrorGivesZerosAndAbsentStrings) {
  auto stream = Reading(Hex("03 61 62 63 05 00"));
  // The file starts with a well-formed "abc", so the empty results below come from the status
  // alone. The type id reads as 0, which is no object and not an unknown type, so the first error
  // stays recorded.
  stream->Error(StreamStatus::StatusSystemError, 5);
  EXPECT_EQ("", stream->ReadString());
  EXPECT_EQ(0, stream->ReadInt32());
  EXPECT_EQ(nullptr, stream->ReadObject());
  EXPECT_EQ(StreamStatus::StatusSystemError, stream->Status());
}

// ---- the registry ----

TEST(StreamRegistry, FindsRegistrationsByTypeIdAndByExactClass) {
  test_types::RegisterBlob();
  EXPECT_EQ(&test_types::BlobRegistration(), FindStreamType(kBlobTypeId));
  EXPECT_EQ(&test_types::BlobRegistration(), FindStreamClass(typeid(Blob)));
  // Holds only while Stranger has no registration; the next test adds one that stays for the rest
  // of the process.
  EXPECT_EQ(nullptr, FindStreamClass(typeid(Stranger)));
  EXPECT_EQ(nullptr, FindStreamType(0x7777));
}

TEST(StreamRegistry, NewestRegistrationComesFirst) {
  test_types::RegisterBlob();
  // Static, because the registry goes on pointing to it after the test has ended.
  static StreamRegistration later{0x0C0C, &typeid(Stranger), test_types::LoadBlob,
                                  test_types::StoreBlob, nullptr};
  // A second registration is a fatal stop, so a repeated run in the same process must skip it.
  if (FindStreamType(0x0C0C) == nullptr) RegisterStreamType(later);
  EXPECT_EQ(&later, FindStreamType(0x0C0C));
  // Blob was registered before, so the newer entry has an older one to link to.
  EXPECT_NE(nullptr, later.Next);
}

using StreamRegistryDeathTest = ::testing::Test;

// Three refusals: the type id 0, an id already taken by another class, and the same registration
// twice. Each statement runs in a child process, so nothing it registers reaches the other tests;
// that is why Blob is registered inside the statements that need it.
TEST_F(StreamRegistryDeathTest, RefusedRegistrationIsTheFatalStop212) {
  static StreamRegistration zero{0, &typeid(Blob), test_types::LoadBlob, test_types::StoreBlob,
                                 nullptr};
  static StreamRegistration twin{kBlobTypeId, &typeid(Stranger), test_types::LoadBlob,
                                 test_types::StoreBlob, nullptr};
  EXPECT_EXIT(RegisterStreamType(zero), ::testing::ExitedWithCode(212), "");
  EXPECT_EXIT(
      {
        test_types::RegisterBlob();
        RegisterStreamType(twin);
      },
      ::testing::ExitedWithCode(212), "");
  EXPECT_EXIT(
      {
        test_types::RegisterBlob();
        RegisterStreamType(test_types::BlobRegistration());
      },
      ::testing::ExitedWithCode(212), "");
}

}  // namespace
}  // namespace kelvor::storage
