// The source texts and the library the cases of kelvor under faults work
// on: the crash matrix and the power cuts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "faultinject/crash_matrix.h"

namespace kelvor::faultinject {

inline const std::string kLibrary = "LIB.VAR";

// A variant of the source text with one example of two errors.
std::string SourceVariant(int number, std::string_view grade, std::string_view sentence);

// Variants 1, 2 and 3.
const std::string& FirstText();
// Variant 2 again.
const std::string& SecondText();
// Variants 4 and 5.
const std::string& MoreText();
// Variants 1 and 2 again, and 6.
const std::string& AgainText();

// Variants from 1001 on of ten examples with long sentences, about 2500
// bytes of the library each: a library of more than 8 MiB.
std::string BigSourceText();

// first.txt, second.txt, more.txt and again.txt.
std::vector<std::pair<std::string, std::string>> SourceFiles();
// The steps that make LIB.VAR of variants 1 and 2 with dead records: the
// first variant 2, replaced, and variant 3, deleted.
std::vector<MatrixStep> LibraryWithDeadRecords();

}  // namespace kelvor::faultinject
