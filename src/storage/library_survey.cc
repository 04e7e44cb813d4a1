/*
 * Reads the layout of a library file without loading its objects, and writes a new file from a
 * list of entries. A survey searches forward for the header, follows its offset to the index and
 * then checks the link behind it; a fault that keeps the index from being read ends the survey,
 * while others are noted and the entries kept. Reader and writer share sizes and field order, so
 * they have to change together.
 */
#include "storage/library_survey.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "storage/coding.h"
#include "storage/collection.h"

namespace kelvor::storage {
namespace {

constexpr std::int64_t kPageSize = 512;
constexpr std::int64_t kCountsSize = 6;  // Count, Capacity, GrowBy
// Position and size of four bytes each, then one byte for the key's length; the key follows. With
// the key "Var1" an entry takes 13 bytes.
constexpr std::int64_t kEntryFixedSize = 9;

// The bytes of the file, read where they are there; what At gives stays
// until the next read.
class FileBytes {
 public:
  explicit FileBytes(FileBlocks& file) : file_(file) {}
  std::int64_t Size() const { return file_.Size(); }
  bool Holds(std::int64_t at, std::int64_t count) const { return file_.Holds(at, count); }
  // Does no range check of its own: callers first make sure that the file holds these bytes.
  const unsigned char* At(std::int64_t at, std::size_t count) const {
    return file_.From(at, count).data();
  }
  std::int16_t Int16(std::int64_t at) const {
    return static_cast<std::int16_t>(DecodeFixed16(At(at, 2)));
  }
  std::int32_t Int32(std::int64_t at) const {
    return static_cast<std::int32_t>(DecodeFixed32(At(at, 4)));
  }

 private:
  FileBlocks& file_;
};

// Moved means that *base is now the next place to look, None that no known mark stands there,
// Stuck that the jump cannot be followed.
enum class Step { Found, None, Stuck, Moved };

// One step of the header's search from the eight bytes at *base, as the
// opening takes it.
Step StepOver(const FileBytes& file, std::int64_t* base) {
  const unsigned char* start = file.At(*base, 8);
  std::int64_t next = 0;
  if (start[0] == 'M' && start[1] == 'Z') {
    const std::int32_t last_page_bytes = DecodeFixed16(start + 2);
    const std::int32_t pages = DecodeFixed16(start + 4);
    if (pages >= 0x8000) return Step::Stuck;
    // The last page may be partly filled, and 0 there means a full one. With 3 pages and 100 bytes
    // in the last, 1536 - (-100 & 511) = 1536 - 412 = 1124, that is two pages and 100 bytes.
    next = *base + pages * kPageSize - (-last_page_bytes & 511);
  } else if (start[0] == 'F' && start[1] == 'B') {
    if (start[2] == 'P' && start[3] == 'R') return Step::Found;
    next = *base + static_cast<std::int32_t>(DecodeFixed32(start + 4)) + 8;
  } else {
    return Step::None;
  }
  // A block length of -8 would lead back to the same place and loop for ever, so each step has to
  // go forward.
  if (next <= *base || next > std::numeric_limits<std::int32_t>::max()) return Step::Stuck;
  *base = next;
  return Step::Moved;
}

Step FindHeader(const FileBytes& file, std::int64_t* base) {
  for (;;) {
    if (file.Size() - 8 < *base) return Step::None;
    const Step step = StepOver(file, base);
    if (step != Step::Moved) return step;
  }
}

// The entries and the AllowEqualKeys byte from `at` on; *end: behind them.
bool ReadEntries(const FileBytes& file, std::int64_t at, std::int16_t count, LibrarySurvey& survey,
                 std::int64_t* end) {
  survey.Entries.reserve(static_cast<std::size_t>(count));
  for (std::int16_t i = 0; i < count; ++i) {
    if (!file.Holds(at, kEntryFixedSize)) return false;
    const std::int64_t length = kEntryFixedSize + *file.At(at + 8, 1);
    if (!file.Holds(at, length)) return false;
    const unsigned char* entry = file.At(at, static_cast<std::size_t>(length));
    const char* key = reinterpret_cast<const char*>(entry + kEntryFixedSize);
    survey.Entries.push_back(
        {static_cast<std::int32_t>(DecodeFixed32(entry)),
         static_cast<std::int32_t>(DecodeFixed32(entry + 4)),
         std::string(key, static_cast<std::size_t>(length - kEntryFixedSize))});
    at += length;
  }
  if (!file.Holds(at, 1)) return false;
  if (*file.At(at, 1) != 0) survey.Faults.push_back(LayoutFault::EqualKeys);
  *end = at + 1;
  return true;
}

// The index the header points to, or what keeps it from being read;
// *end: where it ends in the file.
std::optional<LayoutFault> ReadIndex(const FileBytes& file, LibrarySurvey& survey,
                                     std::int64_t* end) {
  if (!file.Holds(survey.Base + 8, 4)) return LayoutFault::IndexOutside;
  survey.IndexOffset = file.Int32(survey.Base + 8);
  const std::int64_t at = survey.Base + survey.IndexOffset;
  // The offset counts from the header, not from the start of the file. The smallest index is 7
  // bytes: the counts and the AllowEqualKeys byte.
  if (survey.IndexOffset < kLibraryHeaderSize || !file.Holds(at, kCountsSize + 1)) {
    return LayoutFault::IndexOutside;
  }
  const std::int16_t count = file.Int16(at);
  survey.Capacity = file.Int16(at + 2);
  survey.GrowBy = file.Int16(at + 4);
  if (!StoredCountLoads(count, survey.Capacity)) return LayoutFault::IndexCount;
  if (!ReadEntries(file, at + kCountsSize, count, survey, end)) {
    // Entries read before the cut are dropped, so that a part is not taken for the whole.
    survey.Entries.clear();
    return LayoutFault::IndexCut;
  }
  survey.IndexRead = true;
  return std::nullopt;
}

// The header's data length points behind the index, to "FBBL" and the
// length of the whole.
bool BackLinkSound(const FileBytes& file, const LibrarySurvey& survey, std::int64_t index_end) {
  const std::int64_t data_length = file.Int32(survey.Base + 4);
  const std::int64_t at = survey.Base + data_length;
  if (at != index_end || !file.Holds(at, kBackLinkSize)) return false;
  const unsigned char* link = file.At(at, kBackLinkSize);
  return link[0] == 'F' && link[1] == 'B' && link[2] == 'B' && link[3] == 'L' &&
         static_cast<std::int32_t>(DecodeFixed32(link + 4)) == data_length + kBackLinkSize;
}

}  // namespace

// EqualKeys does not count against the index; a wrong back link does, though the entries stay in
// the survey.
bool LibrarySurvey::IndexTrusted() const {
  return IndexRead &&
         std::find(Faults.begin(), Faults.end(), LayoutFault::BackLink) == Faults.end();
}

LibrarySurvey SurveyLibrary(std::span<const unsigned char> bytes) {
  const BytesSource source(bytes);
  FileBlocks blocks(source);
  return SurveyLibrary(blocks);
}

LibrarySurvey SurveyLibrary(FileBlocks& blocks) {
  const FileBytes file(blocks);
  LibrarySurvey survey;
  const Step step = FindHeader(file, &survey.Base);
  if (step == Step::Stuck) return survey.Faults.push_back(LayoutFault::SearchStuck), survey;
  if (step == Step::None) {
    survey.Empty = file.Size() == 0;
    if (!survey.Empty) survey.Faults.push_back(LayoutFault::NoHeader);
    return survey;
  }
  std::int64_t index_end = 0;
  if (const auto fault = ReadIndex(file, survey, &index_end)) {
    return survey.Faults.push_back(*fault), survey;
  }
  if (!BackLinkSound(file, survey, index_end)) survey.Faults.push_back(LayoutFault::BackLink);
  return survey;
}

// Has to match what WriteLibraryFile appends: 7 bytes for no entries, 20 for one with the key
// "Var1".
std::int64_t StoredIndexSize(const std::vector<SurveyedEntry>& entries) {
  std::int64_t size = kCountsSize + 1;
  for (const SurveyedEntry& entry : entries)
    size += kEntryFixedSize + std::int64_t(entry.Key.size());
  return size;
}

namespace {

void Append16(std::string& out, std::int16_t value) {
  char bytes[2];
  EncodeFixed16(bytes, static_cast<std::uint16_t>(value));
  out.append(bytes, sizeof bytes);
}

void Append32(std::string& out, std::int64_t value) {
  AppendFixed32(out, static_cast<std::uint32_t>(value));
}

void Put(ByteSink& to, const std::string& bytes) {
  to.Put(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace

// Objects are packed in the order of entries, so their old positions serve for copying only. The
// count is stored in 16 bits and each key's length in 8; callers have to stay within that.
void WriteLibraryFile(const std::vector<SurveyedEntry>& entries, std::int16_t capacity,
                      std::int16_t grow_by, FileBlocks& from, ByteSink& to) {
  // The header goes out first but tells where the index starts and ends, so the sizes are summed
  // before anything is put.
  std::int64_t index_offset = kLibraryHeaderSize;
  for (const SurveyedEntry& entry : entries) index_offset += entry.Size;
  const std::int64_t data_length = index_offset + StoredIndexSize(entries);
  std::string part = "FBPR";
  Append32(part, data_length);
  Append32(part, index_offset);
  Put(to, part);
  for (const SurveyedEntry& entry : entries) from.CopyTo(entry.Position, entry.Size, to);
  part.clear();
  Append16(part, static_cast<std::int16_t>(entries.size()));
  Append16(part, capacity);
  Append16(part, grow_by);
  // With sizes 100 and 50, the second entry gets this start plus 100, and the index lies at this
  // start plus 150.
  std::int64_t position = kLibraryHeaderSize;
  for (const SurveyedEntry& entry : entries) {
    Append32(part, position);
    Append32(part, entry.Size);
    part.push_back(static_cast<char>(entry.Key.size()));
    part.append(entry.Key);
    position += entry.Size;
  }
  // The AllowEqualKeys byte is 0, so a survey of the new file reports no EqualKeys.
  part.push_back('\0');
  part.append("FBBL");
  Append32(part, data_length + kBackLinkSize);
  Put(to, part);
}

}  // namespace kelvor::storage
