/*
 * Exercises the growable owning array, its stored form, and the sorted search together with the
 * key comparison it relies on. A small concrete collection of 16-bit numbers supplies the item
 * hooks, and its items can count their own destruction, which is how ownership is checked. Stored
 * forms pass through a file in a temporary directory and are spelled out as hex bytes. Index and
 * growth errors end the process, so those tests run the failing call in a child process and look
 * at its exit code.
 */
#include "storage/collection.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "storage/file_stream.h"
#include "storage/library_index.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;

// An item that counts its releases.
struct Number {
  // The counter must outlive the item, since the destructor writes through the pointer; null
  // leaves the item uncounted.
  explicit Number(std::int16_t v, int* released = nullptr) : value(v), releases(released) {}
  ~Number() {
    if (releases != nullptr) ++*releases;
  }
  std::int16_t value;
  int* releases;
};

class Numbers final : public Collection<Number> {
 public:
  Numbers(std::int16_t capacity, std::int16_t grow_by) : Collection(capacity, grow_by) {}
  // The base starts empty and the load runs in this body, because during the base constructor a
  // call of ReadItem would not yet reach the override below.
  explicit Numbers(ObjectStream& stream) : Collection(0, 0) { LoadCollection(stream); }

  std::unique_ptr<Number> ReadItem(ObjectStream& stream) override {
    return std::make_unique<Number>(stream.ReadInt16());
  }
  void WriteItem(ObjectStream& stream, const Number& item) const override {
    stream.WriteInt16(item.value);
  }

  void Append(std::int16_t value, int* releases = nullptr) {
    Insert(std::make_unique<Number>(value, releases));
  }
  std::vector<int> Values() const {
    std::vector<int> values;
    for (std::int16_t i = 0; i < Count(); ++i) values.push_back(ItemAt(i)->value);
    return values;
  }
};

class StreamFile {
 public:
  std::unique_ptr<BufferedFileStream> Create() {
    return std::make_unique<BufferedFileStream>(name_, OpenMode::ModeCreate, kLibraryBufferSize);
  }
  std::unique_ptr<BufferedFileStream> Holding(const std::string& bytes) {
    WriteFile(name_, bytes);
    return std::make_unique<BufferedFileStream>(name_, OpenMode::ModeOpenReadWrite,
                                                kLibraryBufferSize);
  }
  std::string Bytes() const { return ReadFile(name_); }

 private:
  TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  std::string name_ = dir_ / "collection";
};

TEST(Collection, GrowsByItsStepWhenFull) {
  Numbers numbers(0, 8);
  EXPECT_EQ(0, numbers.Capacity());
  numbers.Append(1);
  EXPECT_EQ(8, numbers.Capacity());
  // Items 2 to 8 fill the first step; the ninth finds the array full and takes the capacity from 8
  // to 16.
  for (std::int16_t i = 2; i <= 9; ++i) numbers.Append(i);
  EXPECT_EQ(16, numbers.Capacity());
  EXPECT_EQ(9, numbers.Count());
  EXPECT_EQ(8, numbers.GrowBy());
}

TEST(Collection, SetCapacityIsClampedBetweenCountAndTheMaximum) {
  Numbers numbers(10, 5);
  for (std::int16_t i = 0; i < 7; ++i) numbers.Append(i);
  // With 7 items held, both 3 and -4 are raised to 7: a smaller capacity never drops items.
  numbers.SetCapacity(3);
  EXPECT_EQ(7, numbers.Capacity());
  numbers.SetCapacity(-4);
  EXPECT_EQ(7, numbers.Capacity());
  numbers.SetCapacity(20000);
  EXPECT_EQ(MaxItems, numbers.Capacity());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), numbers.Values());
}

TEST(Collection, InsertAtPlacesItemsAndCountAppends) {
  Numbers numbers(2, 2);
  numbers.Append(1);
  numbers.Append(3);
  // The array is full at 2 items, so this insert grows it to 4; the append at index 4 below grows
  // it again, to 6.
  numbers.InsertAt(1, std::make_unique<Number>(2));
  numbers.InsertAt(0, std::make_unique<Number>(0));
  numbers.InsertAt(numbers.Count(), std::make_unique<Number>(4));
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), numbers.Values());
  EXPECT_EQ(6, numbers.Capacity());
}

TEST(Collection, RemoveAtHandsTheItemBack) {
  int released = 0;
  Numbers numbers(4, 4);
  for (std::int16_t i = 0; i < 4; ++i) numbers.Append(i, &released);
  // The owning pointer moves to the caller, so the release count stays 0 until `taken` is reset.
  // Disown fills the gap in owned_ with the last owner, which must not disturb the order kept in
  // items_.
  std::unique_ptr<Number> taken = numbers.RemoveAt(1);
  EXPECT_EQ(1, taken->value);
  EXPECT_EQ(0, released);
  EXPECT_EQ((std::vector<int>{0, 2, 3}), numbers.Values());
  EXPECT_EQ(4, numbers.Capacity());  // never made smaller
  taken.reset();
  EXPECT_EQ(1, released);
}

TEST(Collection, ReleasingTheCollectionReleasesEveryItem) {
  int released = 0;
  {
    // The inner scope ends the collection's life before the count is read.
    Numbers numbers(0, 3);
    for (std::int16_t i = 0; i < 10; ++i) numbers.Append(i, &released);
  }
  EXPECT_EQ(10, released);
}

TEST(Collection, StoredFormIsCountCapacityStepThenItems) {
  StreamFile file;
  {
    Numbers numbers(10, 5);
    numbers.Append(0x0102);
    numbers.Append(-1);
    // The stream is a temporary that ends with this statement, before the file is read back.
    numbers.Store(*file.Create());
  }
  // Two bytes a number, lowest first: count 2, capacity 10, step 5, then 0x0102 as 02 01 and -1 as
  // FF FF.
  EXPECT_EQ(Hex("02 00 0A 00 05 00 02 01 FF FF"), file.Bytes()) << ShowHex(file.Bytes());
  auto stream = file.Holding(file.Bytes());
  Numbers loaded(*stream);
  EXPECT_EQ((std::vector<int>{0x0102, -1}), loaded.Values());
  EXPECT_EQ(10, loaded.Capacity());
  EXPECT_EQ(5, loaded.GrowBy());
  EXPECT_EQ(StreamStatus::StatusOk, stream->Status());
}

TEST(Collection, LoadClampsTheStoredCapacity) {
  StreamFile file;
  auto stream = file.Holding(Hex("01 00 20 4E 03 00 07 00"));  // capacity 20000
  Numbers loaded(*stream);
  // The count of 1 is checked against the clamped capacity, not the stored one, so the item still
  // loads.
  EXPECT_EQ(MaxItems, loaded.Capacity());
  EXPECT_EQ((std::vector<int>{7}), loaded.Values());
}

TEST(Collection, DamagedCountReadsNoItemsAndStopsTheStream) {
  struct Case {
    const char* name;
    std::string stored;
  };
  // The counts and capacities are -1 of 10, 3 of 2, and 32767 of 32767. The last agrees with its
  // own stored capacity and is refused only because StoredCountLoads first clamps that to 16380.
  const Case cases[] = {
      {"negative", Hex("FF FF 0A 00 05 00 01 00")},
      {"above capacity", Hex("03 00 02 00 05 00 01 00 02 00 03 00")},
      {"above the maximum", Hex("FF 7F FF 7F 05 00 01 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFile file;
    auto stream = file.Holding(c.stored);
    Numbers loaded(*stream);
    EXPECT_EQ(0, loaded.Count());
    EXPECT_NE(StreamStatus::StatusOk, stream->Status());
  }
}

TEST(Collection, LoadFromAStreamThatEndsEarlyCompletesItemsWithZeros) {
  StreamFile file;
  // A count of 2 within a capacity of 4 passes the check, but the bytes hold only the item 5. The
  // collection keeps both items, and the stream's status is what tells of the missing one.
  auto stream = file.Holding(Hex("02 00 04 00 04 00 05 00"));
  Numbers loaded(*stream);
  EXPECT_EQ((std::vector<int>{5, 0}), loaded.Values());
  EXPECT_EQ(StreamStatus::StatusReadPastEnd, stream->Status());
}

using CollectionDeathTest = ::testing::Test;

TEST_F(CollectionDeathTest, IndexOutsideTheItemsIsTheFatalStop213) {
  Numbers numbers(4, 4);
  numbers.Append(1);
  EXPECT_EXIT(numbers.ItemAt(1), ::testing::ExitedWithCode(213), "");
  EXPECT_EXIT(numbers.ItemAt(-1), ::testing::ExitedWithCode(213), "");
  // An insert at index 1, the count, would be an append, so 2 is the first index refused.
  EXPECT_EXIT(numbers.InsertAt(2, std::make_unique<Number>(0)), ::testing::ExitedWithCode(213), "");
  EXPECT_EXIT(numbers.RemoveAt(5), ::testing::ExitedWithCode(213), "");
}

TEST_F(CollectionDeathTest, InsertIntoACollectionThatCannotGrowIsTheFatalStop214) {
  // With a step of 0 the growth leaves the capacity at 1, which InsertAt reports as
  // CollectionFull.
  Numbers fixed(1, 0);
  fixed.Append(1);
  EXPECT_EXIT(fixed.Append(2), ::testing::ExitedWithCode(214), "");
  // Steps of 100 reach 16300; the next asks for 16400 and is clamped to 16380, so the last step is
  // a short one.
  Numbers full(0, 100);
  for (int i = 0; i < MaxItems; ++i) full.Append(static_cast<std::int16_t>(i));
  EXPECT_EQ(MaxItems, full.Count());
  EXPECT_EQ(MaxItems, full.Capacity());
  EXPECT_EXIT(full.Append(0), ::testing::ExitedWithCode(214), "");
}

// ---- search ----

// Where SearchSorted places `key` among `keys`, which are in order.
FindResult Search(const std::vector<std::string>& keys, std::string_view key, bool equal_keys) {
  return SearchSorted(static_cast<int>(keys.size()), equal_keys, [&](int position) {
    // The stored key goes first: a negative result means it lies before the sought key and moves
    // the search up. Swapped arguments would send it the wrong way.
    return CompareKeys(keys[static_cast<std::size_t>(position)], key);
  });
}

TEST(SearchSorted, GivesTheKeyOrItsInsertionPlace) {
  const std::vector<std::string> keys = {"Var1", "Var10", "Var2"};
  struct Case {
    const char* key;
    bool found;
    std::int16_t index;
  };
  // "Var11" shows an insertion place: "Var10" at 1 is smaller, so low becomes 2; "Var2" at 2 is
  // greater, so high becomes 1 and the search ends with index 2.
  const Case cases[] = {{"Var3", false, 3}, {"Var10", true, 1}, {"Var1", true, 0},
                        {"Var2", true, 2},  {"Var", false, 0},  {"Var11", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const FindResult result = Search(keys, c.key, false);
    EXPECT_EQ(c.found, result.Found);
    EXPECT_EQ(c.index, result.Index);
  }
  // Without keys high starts at -1, so the comparison is never called.
  EXPECT_FALSE(Search({}, "x", false).Found);
}

// With equal keys allowed the search finds the first of them; without, it
// finds whichever it meets.
TEST(SearchSorted, EqualKeysAreFoundFromTheFirstWhenAllowed) {
  const std::vector<std::string> keys = {"a", "b", "b", "b", "c"};
  struct Case {
    bool allowed;
    std::int16_t index;
  };
  // The first middle is 2, already a "b". Without equal keys low is set to 2 and the search ends
  // there; with them it goes on through 0 and 1 and ends at 1.
  const Case cases[] = {{true, 1}, {false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowed);
    const FindResult b = Search(keys, "b", c.allowed);
    EXPECT_TRUE(b.Found);
    EXPECT_EQ(c.index, b.Index);
    EXPECT_EQ(4, Search(keys, "c", c.allowed).Index);
  }
}

TEST(CompareKeys, BytesAreUnsignedAndTheShorterComesFirst) {
  EXPECT_LT(CompareKeys("Var1", "Var10"), 0);
  EXPECT_LT(CompareKeys("Var10", "Var2"), 0);
  // As a signed char 0x80 would be -128 and sort before 'z'.
  EXPECT_GT(CompareKeys("Var\x80", "Varz"), 0);
  EXPECT_EQ(0, CompareKeys("Var7", "Var7"));
  EXPECT_LT(CompareKeys("", "a"), 0);
  EXPECT_GT(CompareKeys("a", ""), 0);
}

// Keys are ordered byte by byte as unsigned characters, a key before the
// longer keys it begins: every pair of a set of keys that differ in each
// of their first ten bytes, or only in length, or hold zero bytes and
// bytes of 0x80 and above.
TEST(CompareKeys, OrdersKeysByteByByteAndShorterFirst) {
  // The strings with a given length keep their zero bytes, at which a plain literal would be cut.
  // The last key is two literals because the 1 would otherwise be read as part of the hex escape.
  std::vector<std::string> keys = {"",
                                   "V",
                                   "Var",
                                   "Var1",
                                   "Var10",
                                   "Var9",
                                   "Var16380",
                                   "Var16381",
                                   "Var163800",
                                   "Var1638",
                                   std::string("Var\0", 4),
                                   std::string("Var\0\0\0\0\0\0", 10),
                                   "Var\x80",
                                   "Var\xFF"
                                   "1"};
  for (std::size_t at = 0; at < 10; ++at) {
    for (char c : {'\0', 'a', '\x7F', '\x80', '\xFF'}) {
      std::string key(10, 'k');
      key[at] = c;
      keys.push_back(key);
      // The cut key ends with the changed byte and so begins the full one. At the last position
      // the two are the same, a pair that must compare equal.
      keys.push_back(key.substr(0, at + 1));
    }
  }
  // Vectors of unsigned char compare byte by byte with a prefix first, which gives an expected
  // order that does not depend on CompareKeys.
  const auto bytes = [](const std::string& key) {
    return std::vector<unsigned char>(key.begin(), key.end());
  };
  for (const std::string& left : keys) {
    for (const std::string& right : keys) {
      const int expected = bytes(left) < bytes(right) ? -1 : bytes(right) < bytes(left) ? 1 : 0;
      // The result must be exactly -1, 0 or 1 here; a byte difference of the right sign would
      // fail.
      EXPECT_EQ(expected, CompareKeys(left, right))
          << testing::PrintToString(left) << " " << testing::PrintToString(right);
    }
  }
}

}  // namespace
}  // namespace kelvor::storage
