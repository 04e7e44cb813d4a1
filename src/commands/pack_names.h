// The names of the files that pack makes, all in the current directory.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::commands {

inline constexpr std::string_view kTempName = "libtemp.kvx";

struct PackNames {
  std::string Backup;  // the old library afterwards
  std::string Final;   // the packed library
};

// The library's name without its directories (what follows its last '/',
// never cut), with the extension BAK for the backup and VAR for the packed
// library; "bak" and "var" when the library's own extension has Latin
// letters, all of them small. A name too long for the system stays too
// long, and the system refuses it.
PackNames PackNamesFor(std::string_view library_name);

}  // namespace kelvor::commands
