#include "model/library_recovery.h"

#include <algorithm>
#include <map>

#include "model/variant.h"
#include "model/variant_extent.h"
#include "storage/coding.h"
#include "storage/collection.h"
#include "storage/library_index.h"

namespace kelvor::model {
namespace {

using storage::SurveyedEntry;
using Bytes = std::span<const unsigned char>;

constexpr std::size_t kTypeIdSize = 2;
constexpr std::int16_t kNewGrowBy = storage::LibraryIndex::kNewGrowBy;

// A record to save, under its key.
struct Saved {
  SurveyedEntry Entry;
  Bytes Record;
};

// The number a sound variant record holds.
std::uint16_t RecordNumber(Bytes record) {
  const Bytes body = record.subspan(kTypeIdSize);
  return storage::DecodeFixed16(body.data() + MeasureVariantExamples(body).Length + 1);
}

void InKeyOrder(std::vector<Saved>& saved) {
  std::stable_sort(saved.begin(), saved.end(), [](const Saved& a, const Saved& b) {
    return storage::CompareKeys(a.Entry.Key, b.Entry.Key) < 0;
  });
}

void Write(const std::vector<Saved>& saved, std::int16_t capacity, std::int16_t grow_by,
           Recovery& recovery) {
  std::vector<SurveyedEntry> entries;
  std::vector<Bytes> records;
  for (const Saved& one : saved) {
    entries.push_back(one.Entry);
    records.push_back(one.Record);
    recovery.Saved.push_back(*NumberOfKey(one.Entry.Key));
  }
  if (!saved.empty()) recovery.File = storage::LibraryFileOf(entries, records, capacity, grow_by);
}

// Every entry whose record is sound, copied as a pack copies it: the
// index keeps its capacity and growth step.
void FromIndex(Bytes file, Recovery& recovery) {
  const LibraryCheck& check = recovery.Check;
  std::vector<Saved> saved;
  for (std::size_t i = 0; i < check.Survey.Entries.size(); ++i) {
    const SurveyedEntry& entry = check.Survey.Entries[i];
    if (!check.Damaged[i]) {
      const auto at = static_cast<std::size_t>(check.Survey.Base + entry.Position);
      saved.push_back({entry, file.subspan(at, static_cast<std::size_t>(entry.Size))});
      continue;
    }
    for (const FaultOfEntry& fault : check.Faults) {
      if (fault.Entry == static_cast<std::int16_t>(i) && Damages(fault.Fault)) {
        recovery.Lost.push_back(fault);
        break;
      }
    }
  }
  InKeyOrder(saved);
  const auto count = static_cast<std::int16_t>(saved.size());
  Write(saved, std::clamp(check.Survey.Capacity, count, storage::MaxItems), check.Survey.GrowBy,
        recovery);
}

// Every sound variant record of the file, the last of each number; a
// record found is passed over whole.
void FromSearch(Bytes file, Recovery& recovery) {
  std::map<std::uint16_t, Bytes> found;
  for (std::size_t at = 0; at + kTypeIdSize <= file.size();) {
    const std::optional<std::size_t> length = file[at] == 0x30 && file[at + 1] == 0x1B
                                                  ? SoundRecordLength(file.subspan(at))
                                                  : std::nullopt;
    if (!length) {
      ++at;
      continue;
    }
    const Bytes record = file.subspan(at, *length);
    found[RecordNumber(record)] = record;
    at += *length;
  }
  std::vector<Saved> saved;
  for (const auto& [number, record] : found) {
    saved.push_back({{0, static_cast<std::int32_t>(record.size()), VariantKey(number)}, record});
  }
  InKeyOrder(saved);
  if (saved.size() > static_cast<std::size_t>(storage::MaxItems)) saved.resize(storage::MaxItems);
  const auto count = static_cast<std::int16_t>(saved.size());
  const auto rounded =
      static_cast<std::int16_t>((count + kNewGrowBy - 1) / kNewGrowBy * kNewGrowBy);
  Write(saved, std::min(rounded, storage::MaxItems), kNewGrowBy, recovery);
}

}  // namespace

Recovery RecoverLibrary(std::span<const unsigned char> file) {
  Recovery recovery;
  recovery.Check = CheckLibrary(file);
  recovery.Searched = !recovery.Check.Survey.IndexTrusted();
  if (recovery.Searched) {
    FromSearch(file, recovery);
  } else {
    FromIndex(file, recovery);
  }
  return recovery;
}

}  // namespace kelvor::model
