/*
 * Works out pack's two names from the library's name alone, touching no file, so that packing and
 * the later removal of a leftover backup arrive at the same names.
 */
#include "commands/pack_names.h"

#include "textutil/strings.h"

namespace kelvor::commands {
namespace {

bool IsSmallLatin(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsCapitalLatin(char c) {
  return c >= 'A' && c <= 'Z';
}

// True when the extension of `name` has Latin letters and no capital ones.
bool SmallLetterExtension(const std::string& name) {
  std::uint8_t dot = 0;
  if (!textutil::HasExtension(name, &dot)) return false;
  bool small = false;
  for (char c : std::string_view(name).substr(dot)) {
    if (IsCapitalLatin(c)) return false;
    small = small || IsSmallLatin(c);
  }
  // Still false for an extension without Latin letters, such as 123, which therefore gets the
  // capital forms.
  return small;
}

}  // namespace

PackNames PackNamesFor(std::string_view library_name) {
  std::string base = textutil::FileNamePart(library_name);
  bool small = SmallLetterExtension(base);
  PackNames names;
  // For dir/lib.bak this gives lib.bak again, and the final name is lib.var.
  names.Backup = textutil::ForceExtension(base, small ? "bak" : "BAK");
  names.Final = textutil::ForceExtension(base, small ? "var" : "VAR");
  return names;
}

}  // namespace kelvor::commands
