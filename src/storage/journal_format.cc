#include "storage/journal_format.h"

#include <algorithm>
#include <cerrno>

#include "storage/coding.h"

namespace kelvor::storage::journal {
namespace {

// Layout, numbers little-endian:
//   8  "KVJRNL02"
//   8  the library's old length
//   8  device and 8 inode of the library's file
//   8  offset, 8 length and 8 checksum of the kept bytes
//   4  number of saved pieces
//   each piece: 8 offset, 8 length, the bytes
//   8  checksum of everything before it
// Journals of the first layout ("KVJRNL01") have no identity: the old
// length is followed by the number of pieces.
constexpr char kMagic[] = "KVJRNL02";
constexpr char kFirstMagic[] = "KVJRNL01";
constexpr std::size_t kMagicSize = 8;
constexpr std::size_t kIdentitySize = 40;
// The mark, the old length, the identity and the number of pieces.
constexpr std::size_t kHeaderSize = kMagicSize + 8 + kIdentitySize + 4;
// How many of the kept bytes nearest the update the identity covers.
constexpr std::int64_t kKeptWindow = 4096;

// The steps of the 64-bit FNV-1a hash, from a basis of its own rather than
// FNV-1a's (14695981039346656037): every journal has been written with
// this one, and a run must still roll back those that earlier runs left.
constexpr std::uint64_t kChecksumBasis = 1469598103934665603ULL;
constexpr std::uint64_t kChecksumPrime = 1099511628211ULL;

std::uint64_t Fixed64At(const std::string& in, std::size_t at) {
  return DecodeFixed64(in.data() + at);
}

bool FirstLayout(const std::string& image) {
  return image.compare(0, kMagicSize, kFirstMagic) == 0;
}

// Where the number of pieces stands.
std::size_t CountAt(const std::string& image) {
  return kMagicSize + 8 + (FirstLayout(image) ? 0 : kIdentitySize);
}

bool PrefixOf(const std::string& image, const char* magic) {
  std::size_t length = image.size() < kMagicSize ? image.size() : kMagicSize;
  return image.compare(0, length, magic, length) == 0;
}

// The kept bytes end where the last range within the file starts (or at
// the end of the file, when none does).
std::int64_t LastRangeStart(std::span<const ByteRange> ranges, std::int64_t length) {
  std::int64_t last = -1;
  for (const ByteRange& range : ranges) {
    if (range.Offset < length) last = std::max(last, range.Offset);
  }
  return last < 0 ? length : last;
}

}  // namespace

std::uint64_t Checksum(std::string_view bytes) {
  std::uint64_t hash = kChecksumBasis;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * kChecksumPrime;
  return hash;
}

std::string Encode(std::int64_t old_length, const Identity& identity,
                   const std::vector<Piece>& pieces) {
  std::string image(kMagic, kMagicSize);
  AppendFixed64(image, static_cast<std::uint64_t>(old_length));
  AppendFixed64(image, identity.File.Device);
  AppendFixed64(image, identity.File.Inode);
  AppendFixed64(image, static_cast<std::uint64_t>(identity.KeptOffset));
  AppendFixed64(image, static_cast<std::uint64_t>(identity.KeptLength));
  AppendFixed64(image, identity.KeptSum);
  AppendFixed32(image, static_cast<std::uint32_t>(pieces.size()));
  for (const Piece& piece : pieces) {
    AppendFixed64(image, static_cast<std::uint64_t>(piece.Offset));
    AppendFixed64(image, piece.Bytes.size());
    image += piece.Bytes;
  }
  AppendFixed64(image, Checksum(image));
  return image;
}

bool Ours(const std::string& image) {
  return !image.empty() && (PrefixOf(image, kMagic) || PrefixOf(image, kFirstMagic));
}

bool NeverWritten(const std::string& image) {
  const std::size_t header = std::min(image.size(), kHeaderSize);
  return std::all_of(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(header),
                     [](char byte) { return byte == '\0'; });
}

bool Valid(const std::string& image) {
  bool marked = image.size() >= kMagicSize &&
                (image.compare(0, kMagicSize, kMagic) == 0 || FirstLayout(image));
  if (!marked || image.size() < CountAt(image) + 12) return false;
  std::size_t body = image.size() - 8;
  return Fixed64At(image, body) == Checksum(std::string_view(image).substr(0, body));
}

bool HasIdentity(const std::string& image) {
  return !FirstLayout(image);
}

Identity IdentityOf(const std::string& image) {
  const std::size_t at = kMagicSize + 8;
  return {{Fixed64At(image, at), Fixed64At(image, at + 8)},
          static_cast<std::int64_t>(Fixed64At(image, at + 16)),
          static_cast<std::int64_t>(Fixed64At(image, at + 24)),
          Fixed64At(image, at + 32)};
}

std::int64_t OldLength(const std::string& image) {
  return static_cast<std::int64_t>(Fixed64At(image, kMagicSize));
}

int PiecesOf(const std::string& image, std::vector<PieceView>* pieces) {
  const std::uint32_t count = DecodeFixed32(image.data() + CountAt(image));
  std::size_t at = CountAt(image) + 4;
  const std::size_t end = image.size() - 8;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 16 > end) return EIO;
    auto offset = static_cast<std::int64_t>(Fixed64At(image, at));
    std::uint64_t length = Fixed64At(image, at + 8);
    at += 16;
    if (length > end - at) return EIO;
    pieces->push_back({offset, std::string_view(image).substr(at, length)});
    at += length;
  }
  return 0;
}

Identity KeptBytesOf(std::span<const ByteRange> ranges, std::int64_t length) {
  const std::int64_t last = LastRangeStart(ranges, length);
  std::int64_t start = std::max<std::int64_t>(0, last - kKeptWindow);
  for (const ByteRange& range : ranges) {
    std::int64_t end = range.Offset + std::min(range.Length, length - range.Offset);
    if (range.Offset < last && end > start) start = std::min(end, last);
  }
  Identity identity;
  identity.KeptOffset = start;
  identity.KeptLength = last - start;
  return identity;
}

}  // namespace kelvor::storage::journal
