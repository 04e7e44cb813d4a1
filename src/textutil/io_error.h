// The one pending input/output error of the program.
//
// A failing text or file operation stores its code here, replacing any
// code already there; while a code is pending the text transfers do
// nothing. TakeIoError gives the code and clears it.
#pragma once

#include <cstdint>

namespace kelvor::textutil {

inline constexpr std::uint16_t kErrorDiskFull = 101;       // fewer bytes accepted than written
inline constexpr std::uint16_t kErrorNotOpen = 103;        // closing what is not open
inline constexpr std::uint16_t kErrorNotForReading = 104;  // reading a channel not open for it
inline constexpr std::uint16_t kErrorNotForWriting = 105;  // writing a channel not open for it
inline constexpr std::uint16_t kErrorBadNumber = 106;      // ReadNumber met no number

// The system's error code (an errno value) that a pending code stands for:
// a file that took fewer bytes than written is a full disk; the program's
// own codes (103 to 106) have none, 0.
int SystemCodeOf(std::uint16_t code);

// Gives the pending code (0: none) and clears it.
std::uint16_t TakeIoError();

// For the text and file operations themselves.
void SetIoError(std::uint16_t code);
// Makes the system's error code `error` the pending code; 0 (success)
// leaves the pending code as it is.
void ReportSystemError(int error);
bool IoErrorPending();

}  // namespace kelvor::textutil
