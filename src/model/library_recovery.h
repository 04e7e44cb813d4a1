// What can be saved of a damaged library file, decided from its bytes read
// a block at a time: the variants a new library made of them holds, and
// where their records lie, from which the new library is written record by
// record. Where the index can be trusted, every entry whose record is
// sound is taken under its key; where it cannot, the file is searched for
// sound variant records, and of those with one number the last in the file
// is taken.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/library_check.h"
#include "storage/file_blocks.h"

namespace kelvor::model {

struct Recovery {
  LibraryCheck Check;
  // The variants were found by a search of the file, not through its
  // index: deleted and replaced ones may be among them.
  bool Searched = false;
  // The numbers of the variants saved, in the new library's key order.
  std::vector<std::uint16_t> Saved;
  // The entries of the index left out, each with the first fault that
  // damages it.
  std::vector<FaultOfEntry> Lost;
  // The new library's entries, in key order, each with the place of its
  // record in the damaged file; none when nothing could be saved.
  std::vector<storage::SurveyedEntry> Records;
  std::int16_t Capacity = 0;
  std::int16_t GrowBy = 0;
};

Recovery RecoverLibrary(storage::FileBlocks& file);

// Writes the new library to `to`, its records read from `file`, the file
// the recovery was decided from.
void WriteRecovered(const Recovery& recovery, storage::FileBlocks& file, storage::ByteSink& to);

// The same for a file in memory: the new library's bytes, empty when
// nothing could be saved.
Recovery RecoverLibrary(std::span<const unsigned char> file);
std::string RecoveredBytes(const Recovery& recovery, std::span<const unsigned char> file);

}  // namespace kelvor::model
