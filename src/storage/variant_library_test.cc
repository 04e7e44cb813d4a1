/*
 * Checks the library on files in a temporary directory, by what its methods give and often by the
 * exact bytes it leaves. Many tests let the library build a good file, patch or prefix its bytes,
 * reopen it and look at status, keys and records; others count file calls or make chosen ones
 * fail. The sums used as offsets rest on one layout: a header of 12 bytes, records made of a
 * 2-byte type id, a length byte and the body, then the index and the back link. A library is
 * closed or destroyed before its finished file is read, since until then records may sit in a
 * buffer.
 */
#include "storage/variant_library.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "storage/file_stream.h"
#include "support/faulty_files.h"
#include "support/storage_records.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using test_types::Blob;
using test_types::BlobBytes;
using testsupport::FaultyFiles;
using testsupport::FileOp;
using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;

using Records = std::vector<std::pair<std::string, std::string>>;  // key, blob body

// Little-endian bytes of a 16-bit and a 32-bit number.
std::string Word(int value) {
  // The list makes a string of exactly two bytes, so a zero byte is kept: 528 (0x0210) gives 10
  // 02, and -1 gives FF FF.
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
// Goes through unsigned so that a negative number splits into two plain halves: -5 is 0xFFFFFFFB
// and gives FB FF FF FF. The damage cases use this for negative offsets and sizes.
std::string Long(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return Word(static_cast<int>(bits & 0xFFFF)) + Word(static_cast<int>(bits >> 16));
}

// The start of an executable image of `pages` pages, `last` bytes in the last.
std::string ImageHeader(int last, int pages) {
  // Only the six bytes that give the image's length; a test pads the rest itself.
  return "MZ" + Word(last) + Word(pages);
}

// The fixture for all tests here. The file under test is name_; LibraryOf works on a file of its
// own, so it can be called while a library on name_ is open.
class LibraryTest : public ::testing::Test {
 protected:
  // Get can make an object only of a registered type; without this every Get of a blob would end
  // in StatusUnknownType.
  void SetUp() override { test_types::RegisterBlob(); }

  // The default mode needs an existing file, which is why tests write at least an empty one first.
  // Targets of SwitchStream are opened with ModeCreate instead.
  static std::unique_ptr<ObjectStream> StreamOn(const std::string& name,
                                                OpenMode mode = OpenMode::ModeOpenReadWrite) {
    return std::make_unique<BufferedFileStream>(name, mode, kLibraryBufferSize);
  }
  std::unique_ptr<VariantLibrary> Open() {
    return std::make_unique<VariantLibrary>(StreamOn(name_));
  }
  std::unique_ptr<VariantLibrary> OpenWith(const std::string& bytes) {
    WriteFile(name_, bytes);
    return Open();
  }
  // Each blob lives only for its own Put, which is enough because the object stays the caller's
  // and its record is written during the call.
  static void PutAll(VariantLibrary& library, const Records& records) {
    for (const auto& [key, body] : records) {
      const Blob blob(body);
      library.Put(&blob, key);
    }
  }
  // The bytes of a new library holding `records`.
  std::string LibraryOf(const Records& records) {
    const std::string scratch = dir_ / "scratch";
    WriteFile(scratch, "");
    {
      // The inner scope ends the library, whose destructor closes it, before the file is read;
      // without it the bytes returned could lack records, index and header.
      VariantLibrary library(StreamOn(scratch));
      PutAll(library, records);
    }
    return ReadFile(scratch);
  }
  // Goes by position, so the result shows the order of the index and not the order of the puts.
  std::vector<std::string> Keys(const VariantLibrary& library) {
    std::vector<std::string> keys;
    for (std::int16_t i = 0; i < library.Count(); ++i) keys.push_back(library.IndexKey(i));
    return keys;
  }
  std::string File() const { return ReadFile(name_); }
  // A library whose one record, in its place, holds a string that claims
  // 255 bytes and so runs over the index and off the end of the file.
  std::string RecordRunningOffTheFile() {
    std::string bytes = LibraryOf({{"a", "first"}});
    // Behind the 12 bytes of the header and the 2 of the type id lies the length byte of the
    // string. Its 5 becomes 255, while the entry still says 8 bytes, so opening finds nothing
    // wrong and only reading the record does.
    const std::size_t string_length = 12 + 2;
    bytes[string_length] = '\xFF';
    return bytes;
  }

  // Must stay declared before name_, whose initializer uses it: members are initialized in the
  // order of their declaration.
  TempDir dir_;
  std::string name_ = dir_ / "lib.var";
};

TEST_F(LibraryTest, EmptyFileIsANewLibraryAndStaysEmptyWhenNothingIsPut) {
  auto library = OpenWith("");
  EXPECT_EQ(StreamStatus::StatusOk, library->Status());
  EXPECT_EQ(0, library->Count());
  EXPECT_EQ(0, library->BaseOffset());
  // With no records the index would start right behind the 12 bytes of the header, although
  // nothing of either is in the file yet.
  EXPECT_EQ(12, library->IndexOffset());
  EXPECT_FALSE(library->Modified());
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  EXPECT_EQ("", File());
}

TEST_F(LibraryTest, OneRecordGivesHeaderRecordIndexAndBackLink) {
  auto library = OpenWith("");
  const Blob blob("hi");
  library->Put(&blob, "K");
  EXPECT_TRUE(library->Modified());
  EXPECT_EQ(17, library->IndexOffset());
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  // X is 12 + 5, the end of the only record. The index takes 6 bytes of counts, 10 for the entry
  // (4 + 4 + 1 + 1) and 1 for the flag, so it ends at 17 + 17 = 34. The back link's 8 bytes bring
  // the file to 42, the number stored in the link; D is 8 less.
  const std::string expected =
      Hex("46 42 50 52 22 00 00 00 11 00 00 00"  // FBPR, D = 34, X = 17
          "0B 0B 02 68 69"                       // the record
          "01 00 08 00 08 00"                    // Count 1, Capacity 8, GrowBy 8
          "0C 00 00 00 05 00 00 00 01 4B"        // Position 12, Size 5, key K
          "00"                                   // AllowEqualKeys
          "46 42 42 4C 2A 00 00 00");            // FBBL, 42
  EXPECT_EQ(expected, File()) << ShowHex(File());
}

TEST_F(LibraryTest, RecordsComeBackByKeyAfterReopening) {
  WriteFile(name_, LibraryOf({{"Var2", "two"}, {"Var10", "ten"}, {"Var1", "one"}}));
  auto library = Open();
  EXPECT_EQ(StreamStatus::StatusOk, library->Status());
  EXPECT_EQ(3, library->Count());
  EXPECT_TRUE(library->Contains("Var10"));
  EXPECT_FALSE(library->Contains("Var3"));
  EXPECT_EQ("ten", BlobBytes(library->Get("Var10")));
  EXPECT_EQ("one", BlobBytes(library->Get("Var1")));
  // An absent key is no error: the status checked next must still be StatusOk, unlike after a
  // record that fails to read.
  EXPECT_EQ("<none>", BlobBytes(library->Get("Var3")));
  EXPECT_EQ(StreamStatus::StatusOk, library->Status());
}

// A key just looked up is found again as the index now stands: after it
// was put, taken out, or the library closed.
TEST_F(LibraryTest, LookupsFollowEveryChangeOfTheIndex) {
  auto library = OpenWith("");
  // Asked before the key exists, so that a miss remembered from here would show as a failure after
  // the put.
  EXPECT_FALSE(library->Contains("Var2"));
  PutAll(*library, {{"Var2", "two"}});
  EXPECT_TRUE(library->Contains("Var2"));
  EXPECT_FALSE(library->Contains("Var1"));
  PutAll(*library, {{"Var1", "one"}});
  EXPECT_EQ("two", BlobBytes(library->Get("Var2")));  // its entry moved up one
  EXPECT_TRUE(library->Contains("Var1"));
  library->Delete("Var1");
  EXPECT_FALSE(library->Contains("Var1"));
  EXPECT_EQ("two", BlobBytes(library->Get("Var2")));
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  // Close releases the index, so the closed library finds nothing, though the reopened file still
  // lists the key.
  EXPECT_FALSE(library->Contains("Var2"));
  EXPECT_EQ((std::vector<std::string>{"Var2"}), Keys(*Open()));
}

TEST_F(LibraryTest, KeysAreListedInByteOrder) {
  auto library = OpenWith("");
  PutAll(*library, {{"Var2", "b"}, {"Var10", "c"}, {"Var1", "a"}});
  // Bytes are compared, not numbers: Var1 is a prefix of Var10 and comes first, and Var10 precedes
  // Var2 because '1' is less than '2'.
  EXPECT_EQ((std::vector<std::string>{"Var1", "Var10", "Var2"}), Keys(*library));
  library->Close();
  EXPECT_EQ((std::vector<std::string>{"Var1", "Var10", "Var2"}), Keys(*Open()));
}

// Where the index's own binary search puts each new key, even in an index
// whose keys do not ascend (a file written elsewhere): the place next to
// the key placed last is taken only where that search finds it too.
TEST_F(LibraryTest, NewKeysGoWhereTheSearchOfTheIndexPutsThem) {
  std::vector<std::string> upwards;
  std::vector<std::string> downwards;
  for (int n = 1; n <= 300; ++n) {
    upwards.push_back("Var" + std::to_string(n));
    // Runs from Var300 down to Var1. Neither list is monotonic in byte order, since Var10 belongs
    // before Var2, so the place of a new key keeps jumping.
    downwards.push_back("Var" + std::to_string(301 - n));
  }
  // Var1 .. Var9 with the keys of the third and seventh entry swapped.
  Records nine;
  for (int n = 1; n <= 9; ++n) nine.push_back({"Var" + std::to_string(n), "b"});
  std::string swapped = LibraryOf(nine);
  // Both places are looked up before either is changed; afterwards the search for Var3 would find
  // the seventh entry. The keys have equal length, so the replacements shift nothing.
  const std::size_t third = swapped.rfind("Var3");
  const std::size_t seventh = swapped.rfind("Var7");
  swapped.replace(third, 4, "Var7").replace(seventh, 4, "Var3");
  const struct {
    std::string file;
    std::vector<std::string> puts;
  } cases[] = {
      {"", upwards},
      {"", downwards},
      {"", {"Var5", "Var50", "Var6", "Var51", "Var49", "Var500", "Var501"}},
      {LibraryOf(nine), {"Var10", "Var11", "Var55", "Var56", "Var0"}},
      {swapped, {"Var35", "Var4a", "Var4b", "Var36", "Var0"}},
  };
  // Taken by reference because the check against cases[4] below compares addresses: a copy would
  // never match. The case with swapped keys must keep that position in the array.
  for (const auto& c : cases) {
    auto library = OpenWith(c.file);
    std::vector<std::string> expected = Keys(*library);
    for (const std::string& key : c.puts) {
      // A plain vector serves as the model: the same search runs over it and gives the place where
      // the library must insert. Every key put here is new to its case, so the model always grows
      // by one.
      const FindResult place = SearchSorted(static_cast<int>(expected.size()), false, [&](int i) {
        return CompareKeys(expected[static_cast<std::size_t>(i)], key);
      });
      expected.insert(expected.begin() + place.Index, key);
      PutAll(*library, {{key, "x"}});
    }
    EXPECT_EQ(expected, Keys(*library)) << c.puts.front();
    // Keys out of order lead a lookup astray, as they always did.
    if (&c == &cases[4]) continue;
    for (const std::string& key : c.puts) EXPECT_EQ("x", BlobBytes(library->Get(key))) << key;
  }
}

TEST_F(LibraryTest, ReplacingAKeyLeavesDeadBytesAndOneEntry) {
  auto library = OpenWith("");
  PutAll(*library, {{"Var7", "old"}, {"Var7", "new!"}});
  EXPECT_EQ(1, library->Count());
  const IndexEntry entry = library->Index().EntryAt(0);
  // The second record goes behind the first instead of over it, even though the key is the same;
  // the entry then points at the new one, 2 + 1 + 4 = 7 bytes long.
  EXPECT_EQ(12 + 6, entry.Position);  // behind the first record of 6 bytes
  EXPECT_EQ(7, entry.Size);
  library->Close();
  const std::string bytes = File();
  EXPECT_EQ(Hex("0B 0B 03 6F 6C 64"), bytes.substr(12, 6)) << ShowHex(bytes);
  EXPECT_EQ(std::string("\x0B\x0B\x04new!", 7), bytes.substr(18, 7));
  // The header's X counts dead bytes too: 12 + 6 + 7 = 25.
  EXPECT_EQ(Long(25), bytes.substr(8, 4));
  EXPECT_EQ("new!", BlobBytes(Open()->Get("Var7")));
}

TEST_F(LibraryTest, DeletingKeepsTheFileLengthAndTheRecordBytes) {
  WriteFile(name_, LibraryOf({{"a", "first"}, {"b", "second"}}));
  const std::string before = File();
  auto library = Open();
  library->Delete("a");
  EXPECT_EQ(1, library->Count());
  EXPECT_FALSE(library->Contains("a"));
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  const std::string after = File();
  // The index is shorter by one entry, 10 bytes here, but the file is not cut to match.
  EXPECT_EQ(before.size(), after.size());
  EXPECT_EQ(before.substr(0, 4), after.substr(0, 4));
  // The records take 8 and 9 bytes, 17 together; the deleted one is still there byte for byte.
  EXPECT_EQ(before.substr(12, 17), after.substr(12, 17));  // both records
  EXPECT_EQ("second", BlobBytes(Open()->Get("b")));
}

TEST_F(LibraryTest, DeletingAnAbsentKeyWritesNothing) {
  WriteFile(name_, LibraryOf({{"a", "x"}}));
  const std::string before = File();
  // Made after the file is written, so that the count below covers the work of the library alone.
  FaultyFiles files;
  auto library = Open();
  library->Delete("b");
  EXPECT_FALSE(library->Modified());
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  EXPECT_EQ(0, files.Calls(FileOp::Write));
  EXPECT_EQ(before, File());
}

TEST_F(LibraryTest, LibraryBehindAnExecutableImageCountsFromItsBase) {
  struct Case {
    const char* name;
    int last;
    int pages;
    std::size_t image_length;
  };
  // Pages have 512 bytes. With 16 in the last of 2 pages the image is 512 + 16 = 528 long; a last
  // count of 0 means a full page, so 3 pages make 1536.
  const Case cases[] = {{"partial last page", 16, 2, 528}, {"whole pages", 0, 3, 1536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image = ImageHeader(c.last, c.pages);
    image.resize(c.image_length, '\x90');
    WriteFile(name_, image + LibraryOf({{"Var1", "one"}}));
    auto library = Open();
    ASSERT_EQ(StreamStatus::StatusOk, library->Status());
    EXPECT_EQ(static_cast<std::int32_t>(c.image_length), library->BaseOffset());
    EXPECT_EQ("one", BlobBytes(library->Get("Var1")));
    PutAll(*library, {{"Var2", "two"}});
    EXPECT_EQ(StreamStatus::StatusOk, library->Close());
    const std::string bytes = File();
    EXPECT_EQ(image, bytes.substr(0, c.image_length));
    // The flush after the second put must place the header at the base, not at the start of the
    // file, where it would overwrite the image.
    EXPECT_EQ("FBPR", bytes.substr(c.image_length, 4));
    auto reopened = Open();
    EXPECT_EQ("two", BlobBytes(reopened->Get("Var2")));
    EXPECT_EQ("one", BlobBytes(reopened->Get("Var1")));
  }
}

TEST_F(LibraryTest, LibraryStartsAtTheStreamPosition) {
  const std::string lead(100, 'L');
  WriteFile(name_, lead + LibraryOf({{"k", "v"}}));
  auto stream = StreamOn(name_);
  // The header search begins at the stream's position. From position 0 it would meet the letters
  // of the lead, which are no library, and refuse the file.
  stream->Seek(100);
  VariantLibrary library(std::move(stream));
  ASSERT_EQ(StreamStatus::StatusOk, library.Status());
  EXPECT_EQ(100, library.BaseOffset());
  EXPECT_EQ("v", BlobBytes(library.Get("k")));
}

TEST_F(LibraryTest, EmptyRestOfTheStreamIsANewLibraryAtItsPosition) {
  WriteFile(name_, "lead");
  auto stream = StreamOn(name_);
  // Position 4 is the end of the file, so the rest is empty and a new library starts there.
  stream->Seek(4);
  {
    VariantLibrary library(std::move(stream));
    ASSERT_EQ(StreamStatus::StatusOk, library.Status());
    PutAll(library, {{"k", "v"}});
  }
  const std::string bytes = File();
  EXPECT_EQ("leadFBPR", bytes.substr(0, 8));
  // Equal to a library that starts at 0, which shows that the offsets stored in the file count
  // from the base and not from the start of the file.
  EXPECT_EQ(LibraryOf({{"k", "v"}}), bytes.substr(4));
}

TEST_F(LibraryTest, BlocksOfOtherKindsAreSkipped) {
  const std::string block = "FBXX" + Long(20) + std::string(20, 'b');
  WriteFile(name_, block + block + LibraryOf({{"k", "v"}}));
  auto library = Open();
  ASSERT_EQ(StreamStatus::StatusOk, library->Status());
  // Each block is 8 bytes of kind and length plus the 20 the length counts, so two of them end at
  // 56.
  EXPECT_EQ(56, library->BaseOffset());
  EXPECT_EQ("v", BlobBytes(library->Get("k")));
}

TEST_F(LibraryTest, FilesThatAreNoLibraryAreRefusedAndNeverWritten) {
  std::string image = ImageHeader(0, 1);
  // Exactly the one page the header claims, so that nothing lies behind the image. An empty rest
  // starts a new library only at the stream's own position, not after something was skipped.
  image.resize(512, 'x');
  const std::pair<const char*, std::string> cases[] = {
      {"text", "Hello, this is a text file\r\n"},
      {"short text", "abc"},
      {"executable alone", image},
      {"executable with a text behind", image + "some text here"},
      {"skipped block alone", "FBXX" + Long(4) + "abcd"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto library = OpenWith(bytes);
    EXPECT_EQ(StreamStatus::StatusOpenError, library->Status());
    // The refusal is the library's own finding and carries no system error number, unlike a file
    // that could not be opened.
    EXPECT_EQ(0, library->StatusInfo());
    EXPECT_EQ(0, library->Count());
    // A put on a refused library must not reach the file, neither now nor when Close flushes.
    PutAll(*library, {{"Var1", "x"}});
    library->Close();
    EXPECT_EQ(bytes, File());
  }
}

// Damaged files, each made from a good library of two records.
TEST_F(LibraryTest, DamagedFilesAreRefusedAndNeverWritten) {
  // The index starts at x = 29 with its 6 bytes of counts. The entry of a is at x + 6 = 35 and
  // that of b at x + 16 = 45, each with Position at +0, Size at +4 and the key's length at +8.
  const std::string good = LibraryOf({{"a", "first"}, {"b", "second"}});
  const std::int32_t x = 12 + 8 + 9;  // two records
  // Overwrites bytes without changing the length, so each case has one wrong spot and all other
  // offsets still hold.
  auto with = [&](std::size_t at, const std::string& bytes) {
    std::string damaged = good;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  // Each value just misses a rule. A block of size -8 steps 8 - 8 = 0 bytes and would be met again
  // forever; 0x7FFFFFF8 + 8 no longer fits a signed 32-bit number. Record b at 20 with size 10
  // would end at 30, one byte into the index. In the cases with a bad image or block a good
  // library follows, which must not be found.
  const std::pair<const char*, std::string> cases[] = {
      {"image of length 0", ImageHeader(0, 0) + std::string(8, 'x') + good},
      {"image of negative length", ImageHeader(0x1FF, 0) + std::string(8, 'x') + good},
      {"page count 32768 or more", ImageHeader(0, 0x8000) + std::string(8, 'x') + good},
      {"block of size -8", "FBXX" + Long(-8) + good},
      {"block going backwards", "FBXX" + Long(-100) + good},
      {"block beyond 32-bit reach", "FBXX" + Long(0x7FFFFFF8) + good},
      {"index offset negative", with(8, Long(-5))},
      {"index offset inside the header", with(8, Long(4))},
      {"index offset behind the file", with(8, Long(5000))},
      {"index count negative", with(x, Word(-1))},
      {"index count above capacity", with(x, Word(9))},
      {"index count above the maximum", with(x, Word(20000) + Word(20000))},
      {"entries past the end", with(x, Word(7))},
      {"index cut inside an entry", good.substr(0, x + 6 + 4)},
      {"key past the end", with(x + 6 + 8, "\xF0")},
      {"record before the header", with(x + 6, Long(4))},
      {"record overlapping the index", with(x + 16 + 4, Long(10))},
      {"record inside the index", with(x + 16, Long(x))},
      {"record past the end", with(x + 16, Long(5000))},
      {"record size that wraps", with(x + 16 + 4, Long(0x7FFFFFFF))},
      {"record of negative size", with(x + 16 + 4, Long(-1))},
      {"record too short for a type id", with(x + 16 + 4, Long(1))},
      {"record beyond 32-bit reach of a base behind a block",
       "FBXX" + Long(4) + "abcd" + with(x + 16, Long(0x7FFFFFFF))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto library = OpenWith(bytes);
    EXPECT_EQ(StreamStatus::StatusOpenError, library->Status());
    // Refusing also empties the index, so no entry of a damaged file can be looked up.
    EXPECT_EQ(0, library->Count());
    EXPECT_EQ("<none>", BlobBytes(library->Get("a")));
    PutAll(*library, {{"c", "x"}});
    library->Close();
    EXPECT_EQ(bytes, File());
  }
}

TEST_F(LibraryTest, RecordOfAnUnregisteredTypeYieldsNothingAndStopsWriting) {
  std::string bytes = LibraryOf({{"a", "first"}, {"b", "second"}});
  // Offset 12 is the type id of the first record. Its length stays right, so the library opens and
  // the fault appears only when the record is read.
  bytes.replace(12, 2, Word(0x4444));
  auto library = OpenWith(bytes);
  ASSERT_EQ(StreamStatus::StatusOk, library->Status());
  EXPECT_EQ("<none>", BlobBytes(library->Get("a")));
  EXPECT_EQ(StreamStatus::StatusUnknownType, library->Status());
  EXPECT_EQ(0x4444, library->StatusInfo());
  // The record of b is intact, but the stream is already in error, and that stops later reads as
  // well.
  EXPECT_EQ("<none>", BlobBytes(library->Get("b")));
  // Changes the index in memory only: Close must report the first error and leave the file as it
  // was.
  library->Delete("b");
  EXPECT_EQ(StreamStatus::StatusUnknownType, library->Close());
  EXPECT_EQ(bytes, File());
}

TEST_F(LibraryTest, RecordThatCannotBeReadWholeYieldsNothing) {
  auto library = OpenWith(RecordRunningOffTheFile());
  ASSERT_EQ(StreamStatus::StatusOk, library->Status());
  EXPECT_EQ("<none>", BlobBytes(library->Get("a")));
  EXPECT_NE(StreamStatus::StatusOk, library->Status());
  // Taken after the failed read and compared after Close, so the check covers what closing does to
  // the file.
  const std::string before = File();
  library->Close();
  EXPECT_EQ(before, File());
}

TEST_F(LibraryTest, NoObjectIsStoredAsTheTypeIdZero) {
  auto library = OpenWith("");
  library->Put(nullptr, "empty");
  // The record is the type id alone, 2 bytes with no body. Reading it back gives no object but
  // leaves the status at StatusOk, which tells it from a failed read.
  EXPECT_EQ(2, library->Index().EntryAt(0).Size);
  library->Close();
  auto reopened = Open();
  EXPECT_EQ(nullptr, reopened->Get("empty"));
  EXPECT_EQ(StreamStatus::StatusOk, reopened->Status());
}

TEST_F(LibraryTest, MissingFileKeepsTheOpenErrorOfTheStream) {
  VariantLibrary library(StreamOn(dir_ / "missing"));
  EXPECT_EQ(StreamStatus::StatusOpenError, library.Status());
  // The constructor must keep the stream's first error with its errno; a refusal of its own would
  // show 0 here.
  EXPECT_EQ(ENOENT, library.StatusInfo());
  EXPECT_EQ(StreamStatus::StatusOpenError, library.Close());
  EXPECT_FALSE(testsupport::FileExists(dir_ / "missing"));
}

TEST_F(LibraryTest, ReadErrorWhileOpeningIsASystemError) {
  WriteFile(name_, LibraryOf({{"a", "first"}}));
  const std::string before = File();
  FaultyFiles files;
  files.Fail(FileOp::Read, 2, EIO);  // the index
  auto library = Open();
  // A failing read must not be mistaken for a damaged library, which would be StatusOpenError.
  EXPECT_EQ(StreamStatus::StatusSystemError, library->Status());
  EXPECT_EQ(EIO, library->StatusInfo());
  EXPECT_EQ(0, library->Count());
  library->Close();
  EXPECT_EQ(before, File());
}

TEST_F(LibraryTest, WriteFailuresAreReportedByClose) {
  struct Case {
    const char* name;
    void (*inject)(FaultyFiles&);
    StreamStatus status;
  };
  // A full disk and a short write both become StatusWriteShort, other errors StatusSystemError.
  // The last case lets the first write through and fails the second, so an error late in the flush
  // has to surface too.
  const Case cases[] = {
      {"disk full", [](FaultyFiles& f) { f.Fail(FileOp::Write, 1, ENOSPC); },
       StreamStatus::StatusWriteShort},
      {"short write", [](FaultyFiles& f) { f.ShortWrite(1, 10); }, StreamStatus::StatusWriteShort},
      {"refused", [](FaultyFiles& f) { f.Fail(FileOp::Write, 1, EIO); },
       StreamStatus::StatusSystemError},
      {"refused header", [](FaultyFiles& f) { f.Fail(FileOp::Write, 2, EIO); },
       StreamStatus::StatusSystemError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto library = OpenWith("");
    FaultyFiles files;
    c.inject(files);
    PutAll(*library, {{"a", "first"}});
    EXPECT_EQ(c.status, library->Close());
    EXPECT_EQ(c.status, library->Status());
    // The stream is gone by now; the second Close gives the status kept from the first.
    EXPECT_EQ(c.status, library->Close());
  }
}

TEST_F(LibraryTest, WriteFailureInsidePutStopsEveryLaterWrite) {
  auto library = OpenWith("");
  std::string big(255, 'z');
  FaultyFiles files;
  files.Fail(FileOp::Write, 1, ENOSPC);
  // Records of 258 bytes, enough of them to fill the stream's buffer and
  // half as much again.
  const int puts = 12 * kLibraryBufferSize / 2048;
  // Twelve records of 258 bytes make 3096 for every 2048 bytes of buffer, about one and a half
  // buffers. The failing write therefore happens during these puts and not first in Close.
  for (int i = 0; i < puts; ++i) PutAll(*library, {{"k" + std::to_string(i), big}});
  EXPECT_EQ(StreamStatus::StatusWriteShort, library->Status());
  // The count is taken here and compared after Close, which must not try the file again once a
  // write has failed.
  const int writes = files.Calls(FileOp::Write);
  EXPECT_EQ(StreamStatus::StatusWriteShort, library->Close());
  EXPECT_EQ(writes, files.Calls(FileOp::Write));
}

// Records of 250 bytes, more than a block holds, some keys twice: put as
// bytes they make the file that Put makes, a held record reads back
// before it reaches the file, and the file gets its records in a few
// large writes instead of a write per full stream buffer.
TEST_F(LibraryTest, RecordsPutAsBytesMakeTheFileThatPutMakes) {
  Records records;
  for (int i = 0; i < 6000; ++i) {
    // The last 1000 records reuse the keys k0 to k999 with another fill byte, since 5000 is no
    // multiple of 256; a stale entry would thus show in the content.
    records.push_back({"k" + std::to_string(i % 5000), std::string(247, static_cast<char>(i))});
  }
  const std::string expected = LibraryOf(records);
  auto library = OpenWith("");
  FaultyFiles files;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& [key, body] = records[i];
    // Builds the 250 bytes WriteObject would write: type id, length byte, body. The body's 247
    // bytes still fit the single length byte.
    library->PutRecord(Word(test_types::kBlobTypeId) + static_cast<char>(body.size()) + body, key);
    // By now 101 records of 250 bytes are held, 25250 in all and below kFirstHeldBytes, so k50 is
    // not yet in the stream and Get has to write the held records first.
    if (i == 100) {
      EXPECT_EQ(records[50].second, BlobBytes(library->Get("k50")));
    }
  }
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  EXPECT_EQ(expected.size(), File().size());
  // A plain comparison, because EXPECT_EQ would print both files, each over a million bytes, on a
  // mismatch.
  EXPECT_TRUE(expected == File());
  // Blocks doubling from 32 KiB to 512 KiB take 1,015,808 of the 1,500,000 record bytes, so about
  // six writes do for the records. The bound leaves room for the one Get forces and for index,
  // link and header.
  EXPECT_LT(files.Calls(FileOp::Write), 24);
}

// Records put where they lie: runs of them back to back in memory are
// written whole, a gap between two (bytes that are no record) ends a run,
// and records copied, looked up or written out between them keep their
// places; the file is the one Put makes.
TEST_F(LibraryTest, RecordsPutInPlaceMakeTheFileThatPutMakes) {
  Records records;
  for (int i = 0; i < 3000; ++i) {
    records.push_back({"k" + std::to_string(i % 2500), std::string(247, static_cast<char>(i))});
  }
  // Filled completely before a record is put, since growing could move the bytes that records put
  // in place refer to. Being declared before the library, it also outlives it.
  std::string memory;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i % 50 == 49) memory += "gap, no record";
    starts.push_back(memory.size());
    const std::string& body = records[i].second;
    memory += Word(test_types::kBlobTypeId) + static_cast<char>(body.size()) + body;
  }
  auto library = OpenWith("");
  FaultyFiles files;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The next record's start is also the end of this one, except where a gap lies between them:
    // before record 49, 99 and so on.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : memory.size();
    std::string_view record = std::string_view(memory).substr(starts[i], end - starts[i]);
    // Record 48 of each fifty is followed by the gap, which must be cut off or its 14 bytes would
    // be written as part of the record.
    if (i % 50 == 48) record.remove_suffix(std::string_view("gap, no record").size());
    const std::string& key = records[i].first;
    // A copied record between records put in place forces the two ways of holding back to hand
    // over to each other in the right order.
    if (i % 97 == 0) {
      library->PutRecord(record, key);
    } else {
      library->PutRecordInPlace(record, key);
    }
    if (i == 100) {
      EXPECT_EQ(records[50].second, BlobBytes(library->Get("k50")));
    }
    if (i % 333 == 0) library->WriteHeld();
  }
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  EXPECT_TRUE(LibraryOf(records) == File());
  // A write a run (about 130 runs), not one a record.
  EXPECT_LT(files.Calls(FileOp::Write), 200);
}

TEST_F(LibraryTest, DestructorClosesAndFlushes) {
  { PutAll(*OpenWith(""), {{"a", "x"}}); }
  // The library above was a temporary, destroyed at the end of its statement without a call of
  // Close; its record must be in the file all the same.
  EXPECT_EQ("x", BlobBytes(Open()->Get("a")));
}

TEST_F(LibraryTest, PackingCopiesTheLiveRecordsInKeyOrder) {
  auto library = OpenWith("");
  PutAll(*library, {{"b", "bee"}, {"a", "old"}, {"a", "ay"}, {"c", "sea"}});
  library->Delete("c");
  const std::string packed_name = dir_ / "packed";
  std::unique_ptr<ObjectStream> previous =
      library->SwitchStream(StreamOn(packed_name, OpenMode::ModeCreate), true);
  EXPECT_EQ(StreamStatus::StatusOk, previous->Status());
  // The new stream holds records but no index or header yet, so the library counts as changed
  // until the next flush.
  EXPECT_TRUE(library->Modified());
  EXPECT_EQ(0, library->BaseOffset());
  EXPECT_EQ(12, library->Index().EntryAt(0).Position);      // a
  EXPECT_EQ(12 + 5, library->Index().EntryAt(1).Position);  // b
  // Only the live records count: 5 bytes for a and 6 for b. The replaced record of a and the
  // deleted c are left behind.
  EXPECT_EQ(12 + 5 + 6, library->IndexOffset());
  previous.reset();
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  const std::string bytes = ReadFile(packed_name);
  EXPECT_EQ(Hex("0B 0B 02 61 79 0B 0B 03 62 65 65"), bytes.substr(12, 11)) << ShowHex(bytes);
  auto packed = std::make_unique<VariantLibrary>(StreamOn(packed_name));
  EXPECT_EQ("ay", BlobBytes(packed->Get("a")));
  EXPECT_EQ("bee", BlobBytes(packed->Get("b")));
  EXPECT_EQ(2, packed->Count());
}

TEST_F(LibraryTest, SwitchingWithoutPackingCopiesEveryByteOfTheRecords) {
  WriteFile(name_, LibraryOf({{"a", "old"}, {"a", "new"}, {"b", "bee"}}));
  const std::string original = File();
  auto library = Open();
  const std::int32_t x = library->IndexOffset();
  const std::string copy_name = dir_ / "copy";
  // The returned previous stream is destroyed at once, which closes the original file before it is
  // read again below.
  library->SwitchStream(StreamOn(copy_name, OpenMode::ModeCreate), false).reset();
  EXPECT_EQ(x, library->IndexOffset());
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  const std::string copy = ReadFile(copy_name);
  // The dead record of the replaced key is copied as well, so no offset changes and the two files
  // are equal to the last byte.
  EXPECT_EQ(original, copy);
  EXPECT_EQ(original, File());
}

TEST_F(LibraryTest, PackingFromAnUnreadableRecordLeavesThePreviousStreamInError) {
  auto library = OpenWith(LibraryOf({{"a", "first"}}));
  FaultyFiles files;
  // Set after the library has opened, so that loading the index succeeds and only reads made for
  // the copy fail.
  files.FailFrom(FileOp::Read, 1, EIO);
  auto previous = library->SwitchStream(StreamOn(dir_ / "packed", OpenMode::ModeCreate), true);
  EXPECT_EQ(StreamStatus::StatusSystemError, previous->Status());
  EXPECT_EQ(EIO, previous->StatusInfo());
}

// An entry whose size is a little off still lies among the records; read
// as an object, its record ends elsewhere, and the copy stops there.
TEST_F(LibraryTest, PackingStopsAtARecordThatDoesNotEndWhereItsEntrySays) {
  // The true size is 5. Each of these keeps the record between header and index (12 + 6 = 18, and
  // the index is at 23), so opening accepts the entry.
  for (std::int32_t size : {4, 6, 2}) {
    SCOPED_TRACE(size);
    std::string bytes = LibraryOf({{"a", "ay"}, {"b", "bee"}});
    // Looks for the whole entry: Position 12, Size 5, key length 1, key a. The last two are
    // separate literals because "\x01a" would be read as the single byte 0x1A.
    const std::size_t entry = bytes.find(Long(12) + Long(5) +
                                         "\x01"
                                         "a");
    ASSERT_NE(std::string::npos, entry);
    bytes.replace(entry + 4, 4, Long(size));
    auto library = OpenWith(bytes);
    ASSERT_EQ(StreamStatus::StatusOk, library->Status());
    auto previous = library->SwitchStream(StreamOn(dir_ / "packed", OpenMode::ModeCreate), true);
    EXPECT_EQ(StreamStatus::StatusOpenError, previous->Status());
    EXPECT_EQ(12, library->IndexOffset());  // nothing copied
  }
}

TEST_F(LibraryTest, PackingCopiesARecordWithoutAnObject) {
  auto library = OpenWith("");
  library->Put(nullptr, "none");
  PutAll(*library, {{"z", "zed"}});
  auto previous = library->SwitchStream(StreamOn(dir_ / "packed", OpenMode::ModeCreate), true);
  EXPECT_EQ(StreamStatus::StatusOk, previous->Status());
  // The empty record keeps its 2 bytes in the packed copy, and its entry stays; 6 more belong to
  // z.
  EXPECT_EQ(12 + 2 + 6, library->IndexOffset());
}

// ---- the largest index ----

class FullLibraryTest : public LibraryTest {
 protected:
  static void PutNumbered(VariantLibrary& library, int count) {
    const Blob blob("v");
    for (int i = 1; i <= count; ++i) library.Put(&blob, "Var" + std::to_string(i));
  }
};

TEST_F(FullLibraryTest, HoldsTheMaximumOfKeysInEveryOperation) {
  auto library = OpenWith("");
  PutNumbered(*library, MaxItems);
  EXPECT_EQ(MaxItems, library->Count());
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  // The new library is opened before the assignment destroys the old one, so the file has to be
  // complete already through the Close above.
  library = Open();
  ASSERT_EQ(StreamStatus::StatusOk, library->Status());
  EXPECT_EQ(MaxItems, library->Count());
  EXPECT_EQ("Var1", library->IndexKey(0));
  // In byte order the last key is the one with the most nines at the front: the five-digit numbers
  // up to 16380 all begin with 1.
  EXPECT_EQ("Var9999", library->IndexKey(MaxItems - 1));
  EXPECT_EQ("v", BlobBytes(library->Get("Var16380")));
  // Frees one place in the full index, so that putting the key again does not run into the fatal
  // stop; the new record lies at the end until packing.
  library->Delete("Var5");
  const Blob blob("w");
  library->Put(&blob, "Var5");
  auto previous = library->SwitchStream(StreamOn(dir_ / "packed", OpenMode::ModeCreate), true);
  // Writes the index and header of the packed file, which must be there before it is opened below.
  EXPECT_EQ(StreamStatus::StatusOk, library->Close());
  auto packed = std::make_unique<VariantLibrary>(StreamOn(dir_ / "packed"));
  EXPECT_EQ(MaxItems, packed->Count());
  EXPECT_EQ("w", BlobBytes(packed->Get("Var5")));
}

using FullLibraryDeathTest = FullLibraryTest;

// The file is filled in a scope of its own, so it is closed before its bytes are kept for
// comparison.
TEST_F(FullLibraryDeathTest, OneKeyMoreIsTheFatalStop214) {
  {
    auto library = OpenWith("");
    PutNumbered(*library, MaxItems);
  }
  const std::string before = File();
  // The statement runs in a child process, but on the same file, so the comparison below would see
  // anything it wrote before stopping.
  EXPECT_EXIT(
      {
        auto library = Open();
        const Blob blob("x");
        library->Put(&blob, "Var0");
      },
      ::testing::ExitedWithCode(214), "");
  EXPECT_EQ(before, File());
}

TEST_F(FullLibraryDeathTest, IndexKeyOutsideTheIndexIsTheFatalStop213) {
  auto library = OpenWith(LibraryOf({{"a", "x"}}));
  // With one key, 1 and -1 are the nearest positions outside the index on either side.
  EXPECT_EXIT(library->IndexKey(1), ::testing::ExitedWithCode(213), "");
  EXPECT_EXIT(library->IndexKey(-1), ::testing::ExitedWithCode(213), "");
}

}  // namespace
}  // namespace kelvor::storage
