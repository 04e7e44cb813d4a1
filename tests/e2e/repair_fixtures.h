// The libraries the check and the recovery are tried on: a sound one, and
// the table of the damages made to it by changing its bytes, each with the
// one line the check writes about it and the variants it costs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "e2e/library_fixtures.h"

namespace kelvor::e2e {

// Variant 5, whose note holds the bytes of the record of kSeven.
Variant Five();

// kOne, kTwo (stored twice: its first record is dead), Five, kSeven, kTen.
LibraryImage SoundLibrary();
// The numbers of the variants of SoundLibrary.
std::vector<std::uint16_t> SoundNumbers();

// Where the parts of a library file lie.
struct EntryAt {
  std::int32_t position = 0;
  std::int32_t size = 0;
  std::size_t at = 0;  // where the entry lies in the file
  std::string key;
};
struct Layout {
  std::size_t index_at = 0;
  std::vector<EntryAt> entries;
  std::size_t allow_at = 0;      // the AllowEqualKeys byte
  std::size_t back_link_at = 0;  // "FBBL"
  const EntryAt& Of(const std::string& key) const;
};
Layout LayoutOf(const std::string& bytes);

// Puts the little-endian `value` of `width` bytes at `at`.
void Poke(std::string& bytes, std::size_t at, std::int64_t value, int width);

struct Damage {
  const char* what;
  std::function<void(std::string& bytes, const Layout& layout)> change;
  std::string line;                 // what the check says of it
  std::vector<std::uint16_t> lost;  // the variants the recovery cannot give back
  // The recovery leaves an entry out, and names it with the check's words.
  bool entry_lost = false;
  // The recovery searches the file, the index being untrusted.
  bool searched = false;
};

std::vector<Damage> Damages();
// SoundLibrary with the damage done.
std::string Damaged(const Damage& damage);

}  // namespace kelvor::e2e
