// A library file: records stored under keys, found through the index that
// the file keeps at its end, behind a header and followed by a back link.
//
// Every byte the library writes to its file passes through one gate
// (PrepareWrite, before the first write of Put, Flush and SwitchStream; and
// FinishWrite at the end of Flush), the place for anything that must happen
// around an update of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "storage/library_index.h"
#include "storage/object_stream.h"
#include "storage/update_guard.h"

namespace kelvor::storage {

class RecordBatch;

// What is wrong with a file refused as a library, or with the record a
// packing copy stopped at.
enum class Damage : std::uint8_t {
  None,
  NoHeader,         // bytes that are no library
  BlockLength,      // a block before the header has a length that leads nowhere
  IndexOutside,     // the header places the index outside the file
  IndexUnreadable,  // the index runs past the end of the file
  EntryOutside,     // an entry's record does not lie among the records
  Record,           // a record that does not end where its entry says
};

struct DamageNote {
  Damage Kind = Damage::None;
  std::int16_t Entry = -1;  // the entry's position in key order, or -1
  std::string Key;          // its key
};

class VariantLibrary {
 public:
  // Open: takes the stream and finds the library at its position (behind an
  // executable image or skipped blocks), loading the index. An empty rest of
  // the stream starts a new library; anything else that is not a library,
  // or a damaged library, is StatusOpenError on the stream, which then
  // writes nothing. An index entry whose record does not lie wholly
  // between the header and the index makes the library damaged.
  explicit VariantLibrary(std::unique_ptr<ObjectStream> stream);
  VariantLibrary(const VariantLibrary&) = delete;
  VariantLibrary& operator=(const VariantLibrary&) = delete;
  ~VariantLibrary();  // Close, unless already closed

  // Flush, release the index, release the stream (writing out its buffer and
  // closing the file). Gives the stream's final Status: StatusOk when every
  // byte the library wrote reached the file. A second Close gives it again.
  StreamStatus Close();

  std::int16_t Count() const { return index_.Count(); }
  // The key at a position in key order (a copy); outside the index: the
  // fatal stop 213.
  std::string IndexKey(std::int16_t position) const;
  bool Contains(std::string_view key) const;
  // The position of the key in key order, or -1 when it is absent.
  std::int16_t PositionOf(std::string_view key) const;
  // A new object read from the key's record, or none: the key is absent,
  // the record holds no object or one of an unregistered type, or the
  // record cannot be read or does not end where its entry says (then the
  // stream is in error and the library writes nothing more).
  std::unique_ptr<Storable> Get(std::string_view key);
  // Whether every key is greater than the one before it, as in every index
  // the program writes; a damaged one need not be in order.
  bool KeysAscending() const;
  // The entry Get's lookup finds for the key at `position`, or -1: with
  // `keys_ascending` (KeysAscending) that entry itself, without a lookup.
  std::int16_t EntryOfKeyAt(std::int16_t position, bool keys_ascending) const;
  // The stream placed at the record of the entry at `position`, for a
  // reader that takes only some of its fields; nullptr after Close.
  ObjectStream* SeekRecord(std::int16_t position);
  // Whether the reader of the record of the entry at `position` stopped
  // where the entry says the record ends, as every reader of a record
  // must; if not, the library is damaged, and the stream is put in error.
  bool RecordEndsHere(std::int16_t position);
  // Writes the object's record at the end of the record data and points the
  // key's entry at it. The object stays the caller's. The 16381st key is
  // the fatal stop 214.
  void Put(const Storable* object, std::string_view key);
  // The same for a record made elsewhere, its bytes those WriteObject
  // would write. Records put this way are held back and reach the stream
  // together, in blocks, and before any other use of the stream through
  // the library (the stream's status shows a failure of theirs from then
  // on); Stream() does not see them. The first block is written once it
  // holds kFirstHeldBytes, each next one at twice as many, up to
  // kHeldBytes: a short run fails as soon as it would with the stream's
  // buffer alone, a long one writes the file in large requests.
  void PutRecord(std::string_view record, std::string_view key);
  // The same for a record that stays where it is, unchanged, until the
  // records held back are written (WriteHeld, or any other use of the
  // library): it is not copied. Records put this way one right behind the
  // other in memory are held back together and written in one piece.
  void PutRecordInPlace(std::string_view record, std::string_view key);
  // Writes the records PutRecord and PutRecordInPlace hold back; a failure
  // shows in the stream's status.
  void WriteHeld();
  static constexpr std::size_t kFirstHeldBytes = 32768;
  static constexpr std::size_t kHeldBytes = 1 << 20;
  // Takes the key out of the index; its record stays as dead bytes.
  void Delete(std::string_view key);
  // When anything changed: writes the index, the back link and the header,
  // and flushes the stream.
  void Flush();
  // Moves the library onto `stream` at its position: with `pack` only the
  // live records, in key order, each of which must end where its entry
  // says when read as an object (otherwise the copy stops and the previous
  // stream is in error, as that read leaves it); without, header space and every record byte for
  // byte. Gives the previous stream back to the caller.
  std::unique_ptr<ObjectStream> SwitchStream(std::unique_ptr<ObjectStream> stream, bool pack);

  // Why the library was refused, or where the last packing copy stopped.
  const DamageNote& Damaged() const { return damage_; }
  // The stream's Status and StatusInfo; after Close, the final ones.
  StreamStatus Status() const;
  std::int16_t StatusInfo() const;
  // Puts `guard` (or none) around every later update of the file.
  void SetUpdateGuard(UpdateGuard* guard) { guard_ = guard; }

  // The stream (nullptr after Close).
  ObjectStream* Stream() const { return stream_.get(); }
  const LibraryIndex& Index() const { return index_; }
  bool Modified() const { return modified_; }
  std::int32_t BaseOffset() const { return base_offset_; }
  std::int32_t IndexOffset() const { return index_offset_; }

 private:
  // The key's entry as the index's binary search finds it.
  FindResult FindKey(std::string_view key) const;

  // A step of the header search.
  enum class Header { Found, None, Damaged, Moved };
  Header FindHeader();
  Header StepOver(const unsigned char (&start)[8]);
  void LoadIndex();
  std::int16_t FirstEntryOutsideTheRecords() const;
  void Refuse(Damage kind, std::int16_t entry = -1);
  void WriteTrailerAndHeader();
  void CopyLiveRecords(ObjectStream& from, std::int32_t new_base);
  bool CopyLongRecord(ObjectStream& from, IndexEntry& entry, std::int32_t new_base);
  std::int16_t CopyBatch(ObjectStream& from, RecordBatch& batch, std::int16_t first,
                         std::int16_t end, std::int32_t new_base);
  bool HeldRecordEnds(ObjectStream& from, std::span<const unsigned char> record,
                      const IndexEntry& entry) const;
  bool RecordEndsAsListed(ObjectStream& from, const IndexEntry& entry) const;
  // How many bytes of the index the file holds as Flush would write them
  // (LibraryIndex::UnchangedBytes), or 0.
  std::int32_t IndexBytesInPlace() const;
  // The gate every write to the library's stream passes; the update leaves
  // the first `index_kept` bytes of the index where they are, apart from
  // its Count.
  void PrepareWrite(std::int32_t index_kept = 0);
  void FinishWrite();
  // The key's entry, made when missing, placed where the next record goes.
  IndexEntry& EntryToPlace(std::string_view key);
  // A record that goes to the stream at once, not held back: one longer
  // than a block, or one that would end beyond the reach of a file
  // position; true when the record was one.
  bool PutAtOnce(std::string_view record, std::string_view key);
  void EndHeld(IndexEntry& entry, std::size_t size, std::size_t held);

  std::unique_ptr<ObjectStream> stream_;
  bool modified_ = false;
  std::int32_t base_offset_ = 0;
  std::int32_t index_offset_ = 0;
  LibraryIndex index_;
  // Where the file holds the index as it was loaded; -1 once a record or
  // another stream took its place, or none was loaded.
  std::int32_t loaded_index_offset_ = -1;
  bool writing_ = false;
  // The records held back (copied, or one run of them in the caller's
  // memory), and where in the record data the first goes.
  std::string held_;
  std::string_view held_in_place_;
  std::int32_t held_at_ = 0;
  std::size_t held_limit_ = kFirstHeldBytes;
  UpdateGuard* guard_ = nullptr;
  StreamStatus final_status_ = StreamStatus::StatusOk;
  std::int16_t final_status_info_ = 0;
  DamageNote damage_;
};

}  // namespace kelvor::storage
