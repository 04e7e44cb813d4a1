// The pack's check of a variant's record in memory against reading the
// record as an object from the file, on records damaged in every way the
// verdict can go.
#include "model/variant_extent.h"

#include <cctype>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "model/variant.h"
#include "storage/file_stream.h"
#include "storage/record_check.h"
#include "storage/stream_registry.h"
#include "storage/variant_library.h"
#include "support/temp_dir.h"

namespace kelvor::model {
namespace {

using storage::BufferedFileStream;
using storage::StreamStatus;
using storage::VariantLibrary;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Long(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// The worked variant: one example "Cat" without marks, graded, number 7,
// note "ab".
const std::string kWhole = Hex("30 1B 01 00 0A 00 05 00 03 43 61 74 00 01 07 00 02 61 62");

struct Case {
  const char* name;
  std::string record;
  std::int32_t size;  // what the entry says; 0: the record's own length
  StreamStatus status;
  std::int16_t info;
  bool decided;  // by the entry's bytes alone, without reading the file
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<Case>& Cases() {
  using enum StreamStatus;
  static const std::vector<Case> cases = {
      {"whole variant", kWhole, 0, StatusOk, 0, true},
      {"no object", Hex("00 00"), 0, StatusOk, 0, true},
      {"no object and a byte more", Hex("00 00 00"), 0, StatusOpenError, 0, true},
      {"unknown type id", Hex("34 92 00 00"), 0, StatusUnknownType, -0x6DCC, true},
      {"body ends before the entry", kWhole + Hex("00"), 0, StatusOpenError, 0, true},
      {"negative example count", Hex("30 1B FF FF 0A 00 05 00 01 07 00 00"), 0, StatusReadPastEnd,
       0, true},
      {"more examples than the capacity", Hex("30 1B 02 00 01 00 05 00 00 00 00 00 01 07 00 00"), 0,
       StatusReadPastEnd, 0, true},
      {"capacity beyond the most items", Hex("30 1B FD 3F FF 7F 05 00 00 00 01 07 00 00"), 0,
       StatusReadPastEnd, 0, true},
      {"negative capacity, no examples", Hex("30 1B 00 00 FF FF 05 00 01 07 00 00"), 0, StatusOk, 0,
       true},
      {"an entry a byte short", kWhole, 18, StatusOpenError, 0, false},
      {"counts beyond the entry", Hex("30 1B 00 00"), 0, StatusOpenError, 0, false},
      {"an example beyond the entry", Hex("30 1B 01 00 0A 00 05 00 03 43"), 0, StatusOpenError, 0,
       false},
      {"a note beyond the file's end", Hex("30 1B 00 00 00 00 05 00 01 07 00 FF"), 0,
       StatusReadPastEnd, 0, false},
  };
  return cases;
}

class VariantExtentTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (storage::FindStreamType(VariantTypeId) == nullptr) {
      storage::RegisterStreamType(VariantRegistration());
    }
    const Case& c = GetParam();
    size_ = c.size != 0 ? c.size : static_cast<std::int32_t>(c.record.size());
    WriteFile(name_, LibraryOf(c.record, size_));
  }
  // `record` under Var1, its entry saying `size` bytes, then the whole
  // variant under Var2.
  static std::string LibraryOf(const std::string& record, std::int32_t size) {
    const auto second = static_cast<std::int32_t>(12 + record.size());
    const std::int32_t index = second + static_cast<std::int32_t>(kWhole.size());
    const std::string entries = Hex("02 00 02 00 08 00") + Long(12) + Long(size) + "\x04Var1" +
                                Long(second) + Long(static_cast<std::int32_t>(kWhole.size())) +
                                "\x04Var2" + std::string(1, '\0');
    const auto end = static_cast<std::int32_t>(index + entries.size());
    return "FBPR" + Long(end) + Long(index) + record + kWhole + entries + "FBBL" + Long(end + 8);
  }
  std::unique_ptr<VariantLibrary> Open(const std::string& name) {
    return std::make_unique<VariantLibrary>(std::make_unique<BufferedFileStream>(
        name, storage::OpenMode::ModeOpenReadWrite, storage::kLibraryBufferSize));
  }

  TempDir dir_;
  std::string name_ = dir_ / "LIB.VAR";
  std::int32_t size_ = 0;
};

// What reading Var1's record as an object leaves: its own status, or a
// damaged library when it ends elsewhere than its entry says.
TEST_P(VariantExtentTest, ReadingTheRecordAsAnObjectGivesTheVerdict) {
  auto library = Open(name_);
  ASSERT_EQ(storage::StreamStatus::StatusOk, library->Status());
  storage::ObjectStream& stream = *library->SeekRecord(0);
  stream.ReadObject().reset();
  StreamStatus status = stream.Status();
  if (status == storage::StreamStatus::StatusOk && stream.Position() != 12 + size_) {
    status = storage::StreamStatus::StatusOpenError;
  }
  EXPECT_EQ(GetParam().status, status);
  EXPECT_EQ(GetParam().info, stream.StatusInfo());
}

TEST_P(VariantExtentTest, PackingGivesTheVerdictOfTheObjectRead) {
  const Case& c = GetParam();
  auto library = Open(name_);
  const std::string packed = dir_ / "packed";
  auto previous = library->SwitchStream(
      std::make_unique<BufferedFileStream>(packed, storage::OpenMode::ModeCreate, 2048), true);
  EXPECT_EQ(c.status, previous->Status());
  EXPECT_EQ(c.info, previous->StatusInfo());
  previous.reset();
  const bool copied = c.status == storage::StreamStatus::StatusOk;
  EXPECT_EQ(copied ? 12 + size_ + static_cast<std::int32_t>(kWhole.size()) : 12,
            library->IndexOffset());
  library->Close();
  const std::string bytes = ReadFile(packed);
  if (!copied) return;
  EXPECT_EQ(c.record + kWhole, bytes.substr(12, c.record.size() + kWhole.size()));
  EXPECT_EQ(2, Open(packed)->Count()) << ShowHex(bytes);
}

// Where the entry's bytes tell, they give the same verdict; the rest is
// left to the read from the file.
TEST_P(VariantExtentTest, TheEntrysBytesDecideWhereTheyTell) {
  const Case& c = GetParam();
  const std::string bytes = ReadFile(name_).substr(12, static_cast<std::size_t>(size_));
  const storage::RecordCheck check =
      storage::CheckRecord({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  using Verdict = storage::RecordCheck::Verdict;
  ASSERT_EQ(c.decided, check.Outcome != Verdict::Undecided);
  if (!c.decided) return;
  EXPECT_EQ(c.status == storage::StreamStatus::StatusOk, check.Outcome == Verdict::Ends);
  if (check.Outcome == Verdict::Ends) return;
  EXPECT_EQ(c.status, check.Status);
  EXPECT_EQ(c.info, check.Info);
}

INSTANTIATE_TEST_SUITE_P(DamagedRecords, VariantExtentTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A record longer than one read request is read into memory in pieces; one
// longer than a whole batch goes through the streams. Either way it is
// copied whole between records that do not.
TEST(PackCopyTest, LongRecordsAmongShortOnesAreCopiedWhole) {
  if (storage::FindStreamType(VariantTypeId) == nullptr) {
    storage::RegisterStreamType(VariantRegistration());
  }
  // Examples of 152 bytes: 45600 and 1094400 bytes.
  for (int examples : {300, 7200}) {
    SCOPED_TRACE(examples);
    TempDir dir;
    const std::string name = dir / "LIB.VAR";
    const std::string packed = dir / "packed";
    auto stream_on = [](const std::string& file, storage::OpenMode mode) {
      return std::make_unique<BufferedFileStream>(file, mode, storage::kLibraryBufferSize);
    };
    {
      VariantLibrary library(stream_on(name, storage::OpenMode::ModeCreate));
      for (std::uint16_t n = 1; n <= 3; ++n) {
        Variant variant("note", n, 0);
        for (int e = 0; e < (n == 2 ? examples : 2); ++e) {
          variant.AddExample(std::string(150, static_cast<char>('a' + e % 26)), "m");
        }
        library.Put(&variant, VariantKey(n));
      }
      ASSERT_EQ(storage::StreamStatus::StatusOk, library.Close());
    }
    {
      VariantLibrary library(stream_on(name, storage::OpenMode::ModeOpenReadWrite));
      EXPECT_EQ(
          storage::StreamStatus::StatusOk,
          library.SwitchStream(stream_on(packed, storage::OpenMode::ModeCreate), true)->Status());
      ASSERT_EQ(storage::StreamStatus::StatusOk, library.Close());
    }
    // Nothing was dead: the packed file is the library itself.
    EXPECT_TRUE(ReadFile(name) == ReadFile(packed));
  }
}

}  // namespace
}  // namespace kelvor::model
