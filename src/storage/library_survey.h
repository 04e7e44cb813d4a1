// What the bytes of a library file say of its structure, read a block at
// a time and never refused: the header and its search, the index and the
// back link, each fault named instead of ending the reading. The rules are
// those by which a library is opened (variant_library.h); what the opening
// refuses as a whole, the survey names one by one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/file_blocks.h"

namespace kelvor::storage {

// A fault of the file as a whole.
enum class LayoutFault : std::uint8_t {
  NoHeader,      // bytes that hold no library header
  SearchStuck,   // a step of the header's search goes nowhere or backwards
  IndexOutside,  // the index offset lies in the header or beyond the file
  IndexCount,    // the index's Count below 0 or above its Capacity
  IndexCut,      // the index runs past the end of the file
  EqualKeys,     // the index allows equal keys
  BackLink,      // the back link is missing or not where the header says
};

// An entry of the index as the file stores it.
struct SurveyedEntry {
  std::int32_t Position = 0;
  std::int32_t Size = 0;
  std::string Key;
};

struct LibrarySurvey {
  std::vector<LayoutFault> Faults;
  // The file holds nothing: a library without variants.
  bool Empty = false;
  // The index could be read: the entries below are those it stores.
  bool IndexRead = false;
  std::int64_t Base = 0;
  std::int32_t IndexOffset = 0;
  std::int16_t Capacity = 0;
  std::int16_t GrowBy = 0;
  std::vector<SurveyedEntry> Entries;
  // The index and the back link agree with the header and one another,
  // so the index can be trusted to list what the library holds.
  bool IndexTrusted() const;
};

inline constexpr std::int32_t kLibraryHeaderSize = 12;
inline constexpr std::int32_t kBackLinkSize = 8;

// The survey of the file's bytes.
LibrarySurvey SurveyLibrary(FileBlocks& file);
LibrarySurvey SurveyLibrary(std::span<const unsigned char> file);

// The bytes of an index holding `entries` (Count, Capacity, GrowBy, the
// entries, AllowEqualKeys 0).
std::int64_t StoredIndexSize(const std::vector<SurveyedEntry>& entries);

// Writes to `to` a library file holding the records of `entries`, which
// are in key order, each the `Size` bytes at its `Position` in `from` (a
// whole typed record): the records back to back from offset 12 in that
// order, the index with the given capacity and step, the back link.
void WriteLibraryFile(const std::vector<SurveyedEntry>& entries, std::int16_t capacity,
                      std::int16_t grow_by, FileBlocks& from, ByteSink& to);

}  // namespace kelvor::storage
