/*
 * Checks a library in stages and collects the faults instead of stopping at the first.
 * CheckLibrary has storage survey the file and, if the index could be read, passes the entries to
 * CheckEntries: keys first, then places, overlaps and the records themselves. A record goes
 * through FaultsOf, which measures how far it loads before looking at its fields, since the field
 * code reads without bounds checks. RecordFaults and SoundRecordLength apply the same record check
 * to bytes that belong to no surveyed entry. DecidingBytes keeps reading short by fetching only as
 * much of a record as settles the outcome.
 */
#include "model/library_check.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>

#include "model/error_marks.h"
#include "model/variant.h"
#include "model/variant_extent.h"
#include "storage/coding.h"
#include "storage/library_index.h"

namespace kelvor::model {
namespace {

using storage::BodyExtent;
using storage::SurveyedEntry;

constexpr std::size_t kTypeIdSize = 2;
// The strings of the examples begin behind these bytes; CheckFields reads just the first two of
// them, as the number of examples.
constexpr std::size_t kCountsSize = 6;
// This limit and the next also stand as digits in the message texts of the repair commands.
constexpr std::size_t kMostErrors = 20;
constexpr std::uint8_t kMostModifier = 3;
constexpr std::string_view kKeyPrefix = "Var";

// The faults of one record, one of each kind.
class Faults {
 public:
  explicit Faults(std::int16_t entry) : entry_(entry) {}
  void Add(EntryFault fault, std::int32_t detail = 0) {
    // The first fault of a kind wins, with its detail: if examples 2 and 5 both have a mark
    // outside the sentence, example 2 is the one reported.
    for (const FaultOfEntry& held : faults_) {
      if (held.Fault == fault) return;
    }
    faults_.push_back({fault, entry_, detail});
  }
  // Moves the list out, so it has to be the last call on the object.
  std::vector<FaultOfEntry> Take() { return std::move(faults_); }

 private:
  std::int16_t entry_;
  std::vector<FaultOfEntry> faults_;
};

// The string at *at of the body, which is known to hold it; *at moves
// behind it.
std::span<const unsigned char> TakeString(std::span<const unsigned char> body, std::size_t* at) {
  // The length byte comes first: with *at = 6 and a length of 5 the text is bytes 7 to 11 and *at
  // becomes 12.
  const std::size_t length = body[*at];
  std::span<const unsigned char> text = body.subspan(*at + 1, length);
  *at += 1 + length;
  return text;
}

// The marks of example `example` (from 1) over a sentence of
// `sentence_length` characters.
void CheckMarks(std::span<const unsigned char> marks, std::size_t sentence_length,
                std::int32_t example, Faults& faults) {
  // An empty string has no count byte to read and is treated as a count of 0, which the next test
  // refuses.
  const std::size_t count = marks.empty() ? 0 : marks[0];
  // The length must fit exactly: a count of 3 needs 25 bytes. Otherwise the descriptors could not
  // be read reliably, so the check of this example ends here.
  if (count < 1 || count > kMostErrors || marks.size() != 1 + count * kErrorMarkSize) {
    return faults.Add(EntryFault::ErrorCount, example);
  }
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned char* mark = marks.data() + 1 + k * kErrorMarkSize;
    // Positions count from 1, so the sentence length itself is still a valid position.
    if (mark[0] < 1 || mark[0] > sentence_length) faults.Add(EntryFault::MarkOutside, example);
    if (mark[1] > kMostModifier) faults.Add(EntryFault::BadModifier, example);
    if (mark[3] != 0) faults.Add(EntryFault::MarkFill, example);
  }
}

// The fields of a body that loads to its last byte.
void CheckFields(std::span<const unsigned char> body, std::string_view key, Faults& faults) {
  const auto count = static_cast<std::int16_t>(storage::DecodeFixed16(body.data()));
  std::size_t at = kCountsSize;
  for (std::int16_t i = 0; i < count; ++i) {
    // The sentence must be taken before the marks: both calls move `at`, and the sentence's length
    // is the limit for the marks' positions.
    const std::span<const unsigned char> text = TakeString(body, &at);
    CheckMarks(TakeString(body, &at), text.size(), i + 1, faults);
  }
  // Behind the last example `at` stands on the graded flag, with the two bytes of the number after
  // it.
  if (body[at] > 1) faults.Add(EntryFault::BadGrade);
  const std::uint16_t number = storage::DecodeFixed16(body.data() + at + 1);
  const std::optional<std::uint16_t> keyed = NumberOfKey(key);
  // A key without a number is no fault here, as there is nothing to compare; CheckKeys reports it
  // for entries of the index.
  if (keyed && *keyed != number) faults.Add(EntryFault::NumberDiffers, number);
}

// Whether the body loads, and to its last byte.
bool CheckExtent(std::span<const unsigned char> body, Faults& faults) {
  const BodyExtent extent = MeasureVariantBody(body);
  if (extent.Outcome == BodyExtent::Reach::Failed)
    return faults.Add(EntryFault::ExampleCounts), false;
  if (extent.Outcome == BodyExtent::Reach::Beyond) return faults.Add(EntryFault::Overruns), false;
  // Loading succeeded, but bytes are left over in the entry.
  if (extent.Length != body.size()) return faults.Add(EntryFault::EndsShort), false;
  return true;
}

std::vector<FaultOfEntry> FaultsOf(std::span<const unsigned char> record, std::string_view key,
                                   std::int16_t entry) {
  Faults faults(entry);
  if (record.size() < kTypeIdSize || storage::DecodeFixed16(record.data()) != VariantTypeId) {
    faults.Add(EntryFault::NotAVariant);
    return faults.Take();
  }
  const std::span<const unsigned char> body = record.subspan(kTypeIdSize);
  // CheckFields trusts the string lengths it meets, so it may run only once the body is known to
  // load to its last byte.
  if (CheckExtent(body, faults)) CheckFields(body, key, faults);
  return faults.Take();
}

// The sum is taken in 64 bits, because a damaged index can hold a position and size whose sum
// overflows 32. The lower limit on the size leaves room for the type id and keeps out negative
// sizes.
bool LiesInRecords(const SurveyedEntry& entry, std::int32_t index_offset) {
  return entry.Position >= storage::kLibraryHeaderSize && entry.Size >= std::int32_t{kTypeIdSize} &&
         std::int64_t{entry.Position} + entry.Size <= index_offset;
}

// The key of every entry: a variant's, and each greater than all before.
void CheckKeys(const std::vector<SurveyedEntry>& entries, std::vector<FaultOfEntry>& faults) {
  // Holds views into the keys of `entries`, which must stay unchanged while it is in use.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto entry = static_cast<std::int16_t>(i);
    const std::string& key = entries[i].Key;
    if (!NumberOfKey(key)) faults.push_back({EntryFault::NotAVariantKey, entry});
    if (!seen.insert(key).second) {
      // A repeated key is not reported as out of order as well. The order is judged against the
      // entry directly in front, so after a misplaced key the next one is measured from that key.
      faults.push_back({EntryFault::RepeatedKey, entry});
    } else if (i > 0 && storage::CompareKeys(entries[i - 1].Key, key) > 0) {
      faults.push_back({EntryFault::OutOfOrder, entry});
    }
  }
}

// The records of the entries that lie in the record area, in file order:
// each must begin behind the end of every one before it.
// Gives those entries in file order.
std::vector<std::int16_t> CheckOverlaps(const std::vector<SurveyedEntry>& entries,
                                        const std::vector<bool>& placed,
                                        std::vector<FaultOfEntry>& faults) {
  std::vector<std::int16_t> order;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (placed[i]) order.push_back(static_cast<std::int16_t>(i));
  }
  // Stable, so records at the same position stay in index order and the later entry is the one
  // reported.
  std::stable_sort(order.begin(), order.end(), [&](std::int16_t a, std::int16_t b) {
    return entries[a].Position < entries[b].Position;
  });
  // The furthest end so far and the entry that has it. With records at 100 (size 50), 120 (size
  // 10) and 140 (size 20), the second and third are both reported against the first, whose end is
  // 150; then the third moves the end to 160.
  std::int64_t reach = 0;
  std::int16_t reaching = -1;
  for (const std::int16_t i : order) {
    const SurveyedEntry& entry = entries[i];
    if (entry.Position < reach) faults.push_back({EntryFault::Overlaps, i, reaching});
    if (entry.Position + std::int64_t{entry.Size} > reach) {
      reach = entry.Position + std::int64_t{entry.Size};
      reaching = i;
    }
  }
  return order;
}

// Sizes are added for all entries, even overlapping ones, so the sum can exceed the file's length;
// CheckLibrary then gives the gain as 0.
std::int64_t PackedSize(const storage::LibrarySurvey& survey) {
  std::int64_t size = storage::kLibraryHeaderSize + storage::StoredIndexSize(survey.Entries) +
                      storage::kBackLinkSize;
  for (const SurveyedEntry& entry : survey.Entries) size += entry.Size;
  return size;
}

// The record of every entry that lies in the record area, read in file
// order as far as decides its faults.
void CheckRecords(storage::FileBlocks& file, const std::vector<std::int16_t>& order,
                  LibraryCheck& check) {
  const std::vector<SurveyedEntry>& entries = check.Survey.Entries;
  for (const std::int16_t i : order) {
    const SurveyedEntry& entry = entries[static_cast<std::size_t>(i)];
    // The entries in `order` passed LiesInRecords, so the size is positive and the cast keeps it.
    // One byte above the longest record is enough to show that an entry is too long.
    const std::size_t size = std::min(static_cast<std::size_t>(entry.Size), kMostVariantRecord + 1);
    const auto record = DecidingBytes(file, check.Survey.Base + entry.Position, size);
    for (const FaultOfEntry& fault : FaultsOf(record, entry.Key, i)) check.Faults.push_back(fault);
  }
}

// Whether the record's first `bytes` decide what all of it would: they
// are all, or not a variant's, or loading fails or ends within them.
bool Decides(std::span<const unsigned char> bytes, std::size_t size) {
  if (bytes.size() == size || bytes.size() < kTypeIdSize) return true;
  if (storage::DecodeFixed16(bytes.data()) != VariantTypeId) return true;
  const BodyExtent extent = MeasureVariantBody(bytes.subspan(kTypeIdSize));
  // Loading that ends exactly at the last byte held does not decide yet: a further byte is needed
  // to tell a record that fits from one that ends short.
  return extent.Outcome == BodyExtent::Reach::Failed ||
         (extent.Outcome == BodyExtent::Reach::Within &&
          kTypeIdSize + extent.Length < bytes.size());
}

void CheckEntries(storage::FileBlocks& file, LibraryCheck& check) {
  const std::vector<SurveyedEntry>& entries = check.Survey.Entries;
  CheckKeys(entries, check.Faults);
  std::vector<bool> placed(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    placed[i] = LiesInRecords(entries[i], check.Survey.IndexOffset);
    if (!placed[i]) check.Faults.push_back({EntryFault::OutsideRecords, std::int16_t(i)});
  }
  // The overlaps are checked first because their result is the file order in which the records are
  // read. Overlapping records are still read.
  CheckRecords(file, CheckOverlaps(entries, placed, check.Faults), check);
  // Groups the faults by entry; being stable, it keeps the order of the stages within an entry,
  // key faults before record faults.
  std::stable_sort(check.Faults.begin(), check.Faults.end(),
                   [](const FaultOfEntry& a, const FaultOfEntry& b) { return a.Entry < b.Entry; });
}

}  // namespace

std::span<const unsigned char> DecidingBytes(storage::FileBlocks& file, std::int64_t at,
                                             std::size_t size) {
  // Starts with the type id alone, so a record of another type costs two bytes.
  std::span<const unsigned char> bytes = file.From(at, std::min(size, kTypeIdSize));
  for (;;) {
    const std::span<const unsigned char> held = bytes.first(std::min(bytes.size(), size));
    if (Decides(held, size)) return held;
    // Doubles the bytes held. For an entry of 100 bytes whose record loads in 60, the steps run 2,
    // 4, 8, 16, 32, 64 and stop there, as 60 is below 64.
    bytes = file.From(at, std::min(size, held.size() * 2));
    if (bytes.size() <= held.size()) return held;  // the file ends
  }
}

bool Damages(EntryFault fault) {
  // Keys out of order leave the record itself readable.
  return fault != EntryFault::OutOfOrder;
}

std::optional<std::uint16_t> NumberOfKey(std::string_view key) {
  if (!key.starts_with(kKeyPrefix)) return std::nullopt;
  const std::string_view digits = key.substr(kKeyPrefix.size());
  // "Var" and "Var07" are refused here, while "Var0" passes and gives 0.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint16_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // "Var65536" fails by the range of the type, "Var12a" because the conversion stops before the
  // end.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::vector<FaultOfEntry> RecordFaults(std::span<const unsigned char> record,
                                       std::string_view key) {
  // No index is involved, so the faults carry 0 as their entry.
  return FaultsOf(record, key, 0);
}

std::optional<std::size_t> SoundRecordLength(std::span<const unsigned char> bytes) {
  if (bytes.size() < kTypeIdSize || storage::DecodeFixed16(bytes.data()) != VariantTypeId) {
    return std::nullopt;
  }
  const BodyExtent extent = MeasureVariantBody(bytes.subspan(kTypeIdSize));
  if (extent.Outcome != BodyExtent::Reach::Within) return std::nullopt;
  const std::size_t length = kTypeIdSize + extent.Length;
  // The empty key has no number, so the record's own number is not compared. Cutting the bytes to
  // the measured length keeps what lies behind the record from counting as a fault.
  if (!RecordFaults(bytes.first(length), "").empty()) return std::nullopt;
  return length;
}

LibraryCheck CheckLibrary(std::span<const unsigned char> bytes) {
  const storage::BytesSource source(bytes);
  storage::FileBlocks blocks(source);
  return CheckLibrary(blocks);
}

LibraryCheck CheckLibrary(storage::FileBlocks& file) {
  LibraryCheck check;
  check.Survey = storage::SurveyLibrary(file);
  // Without an index there are no entries to judge: Damaged stays empty and both totals stay 0.
  if (!check.Survey.IndexRead) return check;
  CheckEntries(file, check);
  check.Damaged.assign(check.Survey.Entries.size(), false);
  for (const FaultOfEntry& fault : check.Faults) {
    // A flag for the entry rather than a count of faults, so an entry with several faults adds one
    // to DamagedCount.
    if (Damages(fault.Fault)) check.Damaged[static_cast<std::size_t>(fault.Entry)] = true;
  }
  check.DamagedCount =
      static_cast<std::int32_t>(std::count(check.Damaged.begin(), check.Damaged.end(), true));
  check.PackGivesBack = std::max<std::int64_t>(0, file.Size() - PackedSize(check.Survey));
  return check;
}

}  // namespace kelvor::model
