#include "storage/journal_name.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file.h"

namespace kelvor::storage {
namespace {

constexpr std::string_view kJournalSuffix = "-journal";
constexpr std::size_t kLongestFileName = 255;
constexpr std::size_t kLongestStaleSuffix = 9;  // ".stale100"
constexpr std::size_t kKeptOfALongName = 221;

// A 64-bit hash of the bytes (FNV-1a), as 16 hexadecimal digits.
std::string HashText(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ULL;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = kDigits[hash & 0xF];
  return text;
}

// "<file>-journal", as long as that and its set-aside name fit in a file
// name. A longer one keeps the start of the file's name and a hash of the
// whole name instead, always the same for the same file.
std::string JournalFileName(std::string_view file) {
  const std::size_t slash = file.find_last_of('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view last = file.substr(start);
  if (last.size() + kJournalSuffix.size() + kLongestStaleSuffix <= kLongestFileName) {
    return std::string(file).append(kJournalSuffix);
  }
  return std::string(file.substr(0, start + kKeptOfALongName))
      .append("-")
      .append(HashText(last))
      .append(kJournalSuffix);
}

}  // namespace

// A journal records the file it belongs to, so a shortened name that
// another file happens to share never applies it there.
std::string JournalNameFor(const std::string& library_name) {
  std::string file = library_name;
  if (platform::Files().ResolveLink(library_name, &file) != 0) file = library_name;
  return JournalFileName(file);
}

}  // namespace kelvor::storage
