/*
 * Reads a library's bytes under a lock and puts the faults found in them into words.
 * ReadLibraryBytes comes first: it opens the library, takes a shared lock itself when that failed,
 * and then opens the file through FileReading. A refused read is not reported where it happens;
 * FileReading keeps the code until EndOnReadError ends the program with it. The text functions
 * look their words up by the fault's value and add names and numbers from the check.
 */
#include "commands/library_faults.h"

#include <array>

#include "commands/lock_library.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "platform/file.h"
#include "textutil/console_line.h"
#include "textutil/strings.h"

namespace kelvor::commands {
namespace {

namespace say = messages::repair;
using model::EntryFault;
using platform::Files;

// The words stand in the order of the enumerators. A fault added to EntryFault needs its words at
// the same place, or the lookup gives the wrong text or runs past the array.
std::string_view EntryFaultWords(EntryFault fault) {
  static constexpr std::array<std::string_view, 15> kWords = {
      say::kNotAVariantKey, say::kOutsideRecords, say::kOverlaps,      say::kRepeatedKey,
      say::kOutOfOrder,     say::kNotAVariant,    say::kExampleCounts, say::kOverruns,
      say::kEndsShort,      say::kNumberDiffers,  say::kBadGrade,      say::kErrorCount,
      say::kMarkOutside,    say::kBadModifier,    say::kMarkFill,
  };
  return kWords[static_cast<std::size_t>(fault)];
}

// For these four, Detail is the number of an example: BadModifier with Detail 2 gives "пример 2:
// модификатор больше 3."
bool OfMarks(EntryFault fault) {
  return fault == EntryFault::ErrorCount || fault == EntryFault::MarkOutside ||
         fault == EntryFault::BadModifier || fault == EntryFault::MarkFill;
}

// The other record of an overlap: "варианта 7", or "ключа" and the key.
std::string OtherName(std::string_view key) {
  if (std::optional<std::uint16_t> number = model::NumberOfKey(key)) {
    return textutil::JoinText({say::kOfVariant, std::to_string(*number)});
  }
  return textutil::JoinText({say::kOfKey, key});
}

}  // namespace

FileReading::~FileReading() {
  if (handle_ != platform::kNoHandle) Files().Close(handle_);
}

// When the seek fails the handle stays open, and the destructor closes it.
int FileReading::Open(const std::string& name) {
  if (int error = Files().Open(name, platform::Access::ReadOnly, &handle_)) return error;
  return Files().Seek(handle_, 0, platform::SeekFrom::End, &size_);
}

// Goes on after a short read until count is reached or a read gives 0 bytes: with 100 asked and 60
// left, the result is 60. A refusal after those 60 gives 0 instead, so a partial result is never
// returned. got starts at 1 only to let the loop begin.
std::size_t FileReading::ReadAt(void* destination, std::size_t count, std::int64_t at) const {
  std::size_t read = 0;
  std::size_t got = 1;
  while (error_ == 0 && read < count && got > 0) {
    error_ = Files().ReadAt(handle_, static_cast<char*>(destination) + read, count - read,
                            at + static_cast<std::int64_t>(read), &got);
    if (error_ == 0) read += got;
  }
  return error_ == 0 ? read : 0;
}

void ReadLibraryBytes(const std::string& name, LibraryBytes* read) {
  storage::OpenStatus status = OpenLibraryAsFound(name, &read->Opened);
  if (!status.Ok()) {
    // Taken before the file is opened and measured, so that the size is read under the lock.
    int error = read->Lock.Acquire(
        name, platform::LockKind::Shared, false, [&name] { SayWaiting(name); },
        platform::Access::ReadOnly);
    if (error != 0) FileErrorExit(name, error);
  }
  if (int error = read->File.Open(name)) FileErrorExit(name, error);
}

// To a caller of ReadAt a refused read looks like the end of the file; this check tells the two
// apart.
void EndOnReadError(const std::string& name, const LibraryBytes& read) {
  if (int error = read.File.Error()) FileErrorExit(name, error);
}

std::string EntryName(std::string_view key) {
  if (std::optional<std::uint16_t> number = model::NumberOfKey(key)) {
    return textutil::JoinText({say::kVariant, std::to_string(*number)});
  }
  return textutil::JoinText({say::kKey, key});
}

// Follows the order of LayoutFault, as the table of entry faults follows its own.
std::string_view LayoutFaultLine(storage::LayoutFault fault) {
  static constexpr std::array<std::string_view, 7> kLines = {
      say::kNoHeader, say::kSearchStuck, say::kIndexOutside, say::kIndexCount,
      say::kIndexCut, say::kEqualKeys,   say::kBackLink,
  };
  return kLines[static_cast<std::size_t>(fault)];
}

// What Detail means depends on the fault: an example's number, a place in the survey's entries, or
// the number found in the record. The fault must come from this same check, or the place names
// another entry.
std::string EntryFaultText(const model::LibraryCheck& check, const model::FaultOfEntry& fault) {
  std::string_view words = EntryFaultWords(fault.Fault);
  if (OfMarks(fault.Fault)) {
    return textutil::JoinText({say::kExample, std::to_string(fault.Detail), say::kColon, words});
  }
  if (fault.Fault == EntryFault::Overlaps) {
    const std::string& other = check.Survey.Entries[static_cast<std::size_t>(fault.Detail)].Key;
    return textutil::JoinText({words, OtherName(other), say::kStop});
  }
  if (fault.Fault == EntryFault::NumberDiffers) {
    return textutil::JoinText({words, std::to_string(fault.Detail), say::kStop});
  }
  return std::string(words);
}

void WriteLayoutFaults(const storage::LibrarySurvey& survey) {
  for (storage::LayoutFault fault : survey.Faults)
    textutil::WriteConsoleLine({LayoutFaultLine(fault)});
}

}  // namespace kelvor::commands
