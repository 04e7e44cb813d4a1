// What can be saved of a damaged library file, decided from its bytes: the
// variants a new library made of them holds, and the new library's bytes.
// Where the index can be trusted, every entry whose record is sound is
// taken under its key; where it cannot, the file is searched for sound
// variant records, and of those with one number the last in the file is
// taken.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/library_check.h"

namespace kelvor::model {

struct Recovery {
  LibraryCheck Check;
  // The variants were found by a search of the file, not through its
  // index: deleted and replaced ones may be among them.
  bool Searched = false;
  // The numbers of the variants saved, in the new library's key order.
  std::vector<std::uint16_t> Saved;
  // The entries of the index left out, each with the first fault that
  // damages it.
  std::vector<FaultOfEntry> Lost;
  // The new library; empty when nothing could be saved.
  std::string File;
};

Recovery RecoverLibrary(std::span<const unsigned char> file);

}  // namespace kelvor::model
