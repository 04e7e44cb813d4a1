/*
 * Decides what can be saved of a damaged variant library and writes it out as a new one. A check
 * of the file comes first: if its index can be trusted, the undamaged entries are taken from it,
 * otherwise the bytes are searched for variant records. Both ways end in one list of keys, sizes
 * and file positions, sorted by key, with a capacity and growth step. The list holds no record
 * bytes, so writing needs the damaged file again.
 */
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

// A record to save, under its key; its Position: where it lies in the file.
using Saved = SurveyedEntry;

// The number a sound variant record holds.
std::uint16_t RecordNumber(Bytes record) {
  const Bytes body = record.subspan(kTypeIdSize);
  // The examples end where the graded byte lies, and the number follows it: after 20 bytes of
  // examples it starts at byte 21 of the body. No length is tested here, so the record must
  // already be known sound.
  return storage::DecodeFixed16(body.data() + MeasureVariantExamples(body).Length + 1);
}

void InKeyOrder(std::vector<Saved>& saved) {
  std::stable_sort(saved.begin(), saved.end(), [](const Saved& a, const Saved& b) {
    return storage::CompareKeys(a.Key, b.Key) < 0;
  });
}

void Keep(std::vector<Saved> saved, std::int16_t capacity, std::int16_t grow_by,
          Recovery& recovery) {
  // The keys are read before the next line moves the vector away.
  for (const Saved& one : saved) recovery.Saved.push_back(*NumberOfKey(one.Key));
  recovery.Records = std::move(saved);
  recovery.Capacity = capacity;
  recovery.GrowBy = grow_by;
}

// The first fault that damages each damaged entry, in the order of the
// entries, which is the order of the faults.
void NoteLost(const LibraryCheck& check, Recovery& recovery) {
  std::int32_t last = -1;
  for (const FaultOfEntry& fault : check.Faults) {
    // Faults of one entry stand together, so remembering the last entry noted is enough: damaging
    // faults on entries 3, 3 and 5 give two notes.
    if (!Damages(fault.Fault) || fault.Entry == last) continue;
    recovery.Lost.push_back(fault);
    last = fault.Entry;
  }
}

// Every entry whose record is sound, copied as a pack copies it: the
// index keeps its capacity and growth step.
void FromIndex(Recovery& recovery) {
  const LibraryCheck& check = recovery.Check;
  std::vector<Saved> saved;
  for (std::size_t i = 0; i < check.Survey.Entries.size(); ++i) {
    const SurveyedEntry& entry = check.Survey.Entries[i];
    if (!check.Damaged[i]) {
      // Survey positions count from Base, while the new library's records are read by their offset
      // in the file.
      saved.push_back(
          {static_cast<std::int32_t>(check.Survey.Base + entry.Position), entry.Size, entry.Key});
    }
  }
  NoteLost(check, recovery);
  InKeyOrder(saved);
  // Counted before the move below; as the lower bound it lifts a stored capacity of 10 to 12 for
  // 12 records.
  const auto count = static_cast<std::int16_t>(saved.size());
  Keep(std::move(saved), std::clamp(check.Survey.Capacity, count, storage::MaxItems),
       check.Survey.GrowBy, recovery);
}

// Every sound variant record of the file, the last of each number; a
// record found is passed over whole.
void FromSearch(storage::FileBlocks& file, Recovery& recovery) {
  std::map<std::uint16_t, Saved> found;
  for (std::int64_t at = 0; at + std::int64_t{kTypeIdSize} <= file.Size();) {
    Bytes bytes = file.From(at, kTypeIdSize);
    // Type id 6960, low byte first. Testing two bytes spares fetching a whole record's bytes where
    // none can begin.
    const bool typed = bytes.size() >= kTypeIdSize && bytes[0] == 0x30 && bytes[1] == 0x1B;
    if (typed) {
      const auto rest = static_cast<std::size_t>(file.Size() - at);
      bytes = DecidingBytes(file, at, std::min(rest, kMostVariantRecord));
    }
    const std::optional<std::size_t> length = typed ? SoundRecordLength(bytes) : std::nullopt;
    // A record may start at any offset, so a miss moves on by one byte only.
    if (!length) {
      ++at;
      continue;
    }
    const std::uint16_t number = RecordNumber(bytes.first(*length));
    found[number] = {static_cast<std::int32_t>(at), static_cast<std::int32_t>(*length),
                     VariantKey(number)};
    at += static_cast<std::int64_t>(*length);
  }
  std::vector<Saved> saved;
  for (const auto& [number, record] : found) saved.push_back(record);
  InKeyOrder(saved);
  // Cut after sorting, so the records dropped are the last in key order, not the last in the file.
  if (saved.size() > static_cast<std::size_t>(storage::MaxItems)) saved.resize(storage::MaxItems);
  const auto count = static_cast<std::int16_t>(saved.size());
  // Rounds up to whole growth steps: a step of 8 would turn 9 records into 16. That can pass
  // MaxItems, hence the cap below.
  const auto rounded =
      static_cast<std::int16_t>((count + kNewGrowBy - 1) / kNewGrowBy * kNewGrowBy);
  Keep(std::move(saved), std::min(rounded, storage::MaxItems), kNewGrowBy, recovery);
}

}  // namespace

Recovery RecoverLibrary(storage::FileBlocks& file) {
  Recovery recovery;
  recovery.Check = CheckLibrary(file);
  recovery.Searched = !recovery.Check.Survey.IndexTrusted();
  if (recovery.Searched) {
    FromSearch(file, recovery);
  } else {
    FromIndex(recovery);
  }
  return recovery;
}

void WriteRecovered(const Recovery& recovery, storage::FileBlocks& file, storage::ByteSink& to) {
  storage::WriteLibraryFile(recovery.Records, recovery.Capacity, recovery.GrowBy, file, to);
}

Recovery RecoverLibrary(std::span<const unsigned char> bytes) {
  const storage::BytesSource source(bytes);
  storage::FileBlocks blocks(source);
  return RecoverLibrary(blocks);
}

std::string RecoveredBytes(const Recovery& recovery, std::span<const unsigned char> bytes) {
  if (recovery.Records.empty()) return {};
  const storage::BytesSource source(bytes);
  storage::FileBlocks blocks(source);
  storage::StringSink sink;
  WriteRecovered(recovery, blocks, sink);
  return sink.Bytes();
}

}  // namespace kelvor::model
