// Lines on the standard error for the person running the program: why a
// file could not be used, that a run waits for another. The standard
// output keeps only the program's own messages, so scripts that read it
// see no change.
#pragma once

#include <string_view>

namespace kelvor::textutil {

// Writes "kelvor: ", `text` and a line feed to the standard error, at
// once and in one request; a failure to write it is ignored.
void SayOnStandardError(std::string_view text);

// Says why the file `name` could not be used: "kelvor: NAME: reason",
// the reason being the system's text for `error` (an errno value).
void SayFileError(std::string_view name, int error);

// The system's text for the error code `error` (an errno value).
std::string_view SystemErrorText(int error);

}  // namespace kelvor::textutil
