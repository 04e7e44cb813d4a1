// The bytes of a rollback journal (docs/journal-format.md): the image a
// journal file holds, made and read here without any file request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "storage/update_guard.h"

namespace kelvor::storage::journal {

// The old bytes of one range of the library.
struct Piece {
  std::int64_t Offset;
  std::string Bytes;
};

// Which library file a journal belongs to: bytes of it that the update
// leaves alone, by which a journal knows its library wherever the file is,
// and the file itself, which tells only a journal that keeps no bytes.
struct Identity {
  platform::FileId File;
  std::int64_t KeptOffset = 0;
  std::int64_t KeptLength = 0;
  std::uint64_t KeptSum = 0;
};

// The checksum of the journal's bytes and of the kept bytes.
std::uint64_t Checksum(std::string_view bytes);

// The image of a journal of the current layout.
std::string Encode(std::int64_t old_length, const Identity& identity,
                   const std::vector<Piece>& pieces);

// A file of ours: it begins with a journal's mark, or with the start of it
// when it was cut short that early. An empty file may be anyone's.
bool Ours(const std::string& image);
// A journal whose header never reached the disk: the file is empty, or
// its first bytes are still zero (the system made the file, or lengthened
// it, and the power went before its bytes were written). The library is
// touched only once its journal is durable, so it holds its old bytes.
bool NeverWritten(const std::string& image);
// A whole journal of either layout: false for one cut short or damaged.
bool Valid(const std::string& image);

// Of a valid image: whether it records its library (the first layout does
// not), that identity, and the library's old length.
bool HasIdentity(const std::string& image);
Identity IdentityOf(const std::string& image);
std::int64_t OldLength(const std::string& image);
// The saved pieces of a valid image, as views into it; EIO for a piece
// that does not lie within the image.
struct PieceView {
  std::int64_t Offset;
  std::string_view Bytes;
};
int PiecesOf(const std::string& image, std::vector<PieceView>* pieces);

// The kept bytes of an update of `ranges` in a file of `length` bytes:
// those right before the last range, back to the end of the range before
// it, at most 4096 of them. Sets the identity's offset and length.
Identity KeptBytesOf(std::span<const ByteRange> ranges, std::int64_t length);

}  // namespace kelvor::storage::journal
