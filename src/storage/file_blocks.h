// The bytes of a file read a bounded block at a time, where they lie, and
// bytes handed on in pieces to wherever they go: for a reader of a whole
// file that holds no more of it at once than a block and the largest piece
// it asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvor::storage {

// A file's bytes read at a position.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::int64_t Size() const = 0;
  // Up to `count` bytes from `at` on; gives how many it read, fewer only at
  // the end of the file or on a refusal.
  virtual std::size_t ReadAt(void* destination, std::size_t count, std::int64_t at) const = 0;
};

// Bytes in memory as a file.
class BytesSource final : public ByteSource {
 public:
  explicit BytesSource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t ReadAt(void* destination, std::size_t count, std::int64_t at) const override;

 private:
  std::span<const unsigned char> bytes_;
};

// Where bytes written in order go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Put(std::span<const unsigned char> bytes) = 0;
};

class StringSink final : public ByteSink {
 public:
  void Put(std::span<const unsigned char> bytes) override {
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class FileBlocks {
 public:
  static constexpr std::size_t kBlockSize = 128 * 1024;

  explicit FileBlocks(const ByteSource& source) : source_(source), size_(source.Size()) {}
  std::int64_t Size() const { return size_; }
  bool Holds(std::int64_t at, std::int64_t count) const {
    return at >= 0 && count >= 0 && at + count <= size_;
  }
  // The bytes from `at` on that the block holds, at least `count` of them
  // where the file has them (all it has from `at` on otherwise), read anew
  // from `at` when the block does not hold them. They stay until the next
  // call.
  std::span<const unsigned char> From(std::int64_t at, std::size_t count);
  // Hands the file's `count` bytes from `at` on to `sink`, a block at most
  // at a time.
  void CopyTo(std::int64_t at, std::int64_t count, ByteSink& sink);

 private:
  std::span<const unsigned char> Held(std::int64_t at) const;

  const ByteSource& source_;
  std::int64_t size_;
  std::vector<unsigned char> block_;
  std::int64_t start_ = 0;
  std::size_t held_ = 0;
};

}  // namespace kelvor::storage
