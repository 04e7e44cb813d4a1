// The check of a library file's bytes, read a block at a time, against
// everything its format promises: the structure that storage surveys
// (storage/library_survey.h), then every entry of the index and the
// variant record it leads to. Each fault is named with the entry it
// concerns, none ends the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/collection.h"
#include "storage/file_blocks.h"
#include "storage/library_survey.h"

namespace kelvor::model {

// A fault of one entry: of its key or place in the index, or of its record.
enum class EntryFault : std::uint8_t {
  NotAVariantKey,  // the key is not "Var" and a number as the program writes it
  OutsideRecords,  // the record does not lie between the header and the index
  Overlaps,        // the record lies over the record of another entry
  RepeatedKey,     // an entry before has the same key
  OutOfOrder,      // the key comes before the key of the entry in front of it
  NotAVariant,     // the record's type id is not the variant's
  ExampleCounts,   // the examples' count is below 0 or above their capacity
  Overruns,        // reading the record runs past its entry's end
  EndsShort,       // reading the record ends before its entry's end
  NumberDiffers,   // the number in the record is not the key's
  BadGrade,        // the graded flag is neither 0 nor 1
  ErrorCount,      // an example's marks do not hold 1 to 20 whole descriptors
  MarkOutside,     // an error lies outside its sentence
  BadModifier,     // a modifier above 3
  MarkFill,        // a descriptor's fourth byte is not 0
};

// Whether the fault leaves the entry's record unfit to be read or copied:
// all but the order of the keys.
bool Damages(EntryFault fault);

struct FaultOfEntry {
  EntryFault Fault;
  std::int16_t Entry = 0;  // its position in the index
  // The example concerned (from 1) of the faults of the marks; the entry
  // whose record is overlapped, for Overlaps; the number in the record,
  // for NumberDiffers.
  std::int32_t Detail = 0;
};

struct LibraryCheck {
  storage::LibrarySurvey Survey;
  std::vector<FaultOfEntry> Faults;
  std::vector<bool> Damaged;  // of each entry
  std::int32_t DamagedCount = 0;
  // The bytes a pack of the library would give back: the file's length
  // less that of the packed file.
  std::int64_t PackGivesBack = 0;
  bool Sound() const { return Survey.Faults.empty() && Faults.empty(); }
};

LibraryCheck CheckLibrary(storage::FileBlocks& file);
LibraryCheck CheckLibrary(std::span<const unsigned char> file);

// The most bytes a variant record can take as loading reads it: the type
// id, the counts, the most examples a collection loads with both strings
// at their longest, Graded, Number and the longest note. What lies behind
// them is never read for it.
inline constexpr std::size_t kMostVariantRecord =
    2 + 6 + std::size_t{storage::MaxItems} * 2 * 256 + 3 + 256;

// The number of a key "Var<n>" as the program makes it (no leading zero,
// at most 65535), or none.
std::optional<std::uint16_t> NumberOfKey(std::string_view key);

// The faults of the variant record `record` stored under `key`, one of
// each kind at most: whether it decodes exactly to its last byte, and
// whether its fields hold what the program writes.
std::vector<FaultOfEntry> RecordFaults(std::span<const unsigned char> record, std::string_view key);

// The first of the `size` bytes from `at` on that decide, as all of them
// would, the faults of a variant record lying there and how far it goes:
// bytes are read as far as loading reads them and a byte beyond, so that
// a record longer than it reads costs no more memory than one that is
// not. `size` at most kMostVariantRecord + 1 is enough for any record.
std::span<const unsigned char> DecidingBytes(storage::FileBlocks& file, std::int64_t at,
                                             std::size_t size);

// The length of a sound variant record that begins at the first byte of
// `bytes` (which may go on behind it, and need not go on further than
// kMostVariantRecord), or none.
std::optional<std::size_t> SoundRecordLength(std::span<const unsigned char> bytes);

}  // namespace kelvor::model
