/*
 * Builds the journal's file work from single requests to platform::Files(), passing on the code of
 * a refused one. ReadAt and WriteAt set the handle's file position before they transfer, and
 * SizeOf leaves it at the end, so no caller may count on where it stood. ReadWhole rests on SizeOf
 * and ReadAt, Restore on WriteAt.
 */
#include "storage/journal_files.h"

#include <cerrno>
#include <vector>

#include "storage/journal_format.h"

namespace kelvor::storage::journal {

using platform::Files;
using platform::Handle;
using platform::SeekFrom;

int ReadAt(Handle handle, std::int64_t offset, std::int64_t length, std::string* out) {
  std::int64_t position = 0;
  if (int e = Files().Seek(handle, offset, SeekFrom::Start, &position)) return e;
  out->assign(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < out->size()) {
    std::size_t got = 0;
    if (int e = Files().Read(handle, out->data() + done, out->size() - done, &got)) return e;
    // The file ended early; without this check the loop would never finish.
    if (got == 0) return EIO;
    done += got;
  }
  return 0;
}

int WriteAt(Handle handle, std::int64_t offset, std::string_view bytes) {
  std::int64_t position = 0;
  if (int e = Files().Seek(handle, offset, SeekFrom::Start, &position)) return e;
  std::size_t put = 0;
  return Files().Write(handle, bytes.data(), bytes.size(), &put);
}

int SizeOf(Handle handle, std::int64_t* size) {
  return Files().Seek(handle, 0, SeekFrom::End, size);
}

int ReadWhole(const std::string& name, std::string* out) {
  Handle handle = platform::kNoHandle;
  if (int e = Files().OpenNoFollow(name, &handle)) return e;
  std::int64_t size = 0;
  int e = SizeOf(handle, &size);
  if (e == 0) e = ReadAt(handle, 0, size, out);
  // Reached after a failed read too, so the handle is not leaked.
  Files().Close(handle);
  return e;
}

bool NoFileThere(int error) {
  return error == ELOOP || error == EISDIR || error == EINVAL;
}

int EraseDurably(const std::string& name) {
  int e = Files().Erase(name);
  // A missing file still goes on to the directory sync, since an earlier attempt may have stopped
  // between the two.
  if (e != 0 && e != ENOENT) return e;
  return Files().SyncDirectoryOf(name);
}

// The pieces that lie within the image are written back even when a later
// one does not.
int Restore(Handle library, const std::string& image) {
  std::vector<PieceView> pieces;
  const int malformed = PiecesOf(image, &pieces);
  for (const PieceView& piece : pieces) {
    if (int e = WriteAt(library, piece.Offset, piece.Bytes)) return e;
  }
  // Leaves before the truncation, so a malformed image never shortens the library.
  if (malformed != 0) return malformed;
  if (int e = Files().Truncate(library, OldLength(image))) return e;
  return Files().Sync(library);
}

}  // namespace kelvor::storage::journal
