// What the crash matrix covered in a test run, from the summary lines its
// cases left in a directory (see crash_matrix_test.cc):
//
//   faultinject_summary DIR
//
// Prints each case's line, in the order of the case names, and their sum.
// Ends with exit code 1 when no case left a line, when a file holds no
// summary line, or when a case had outcomes neither old nor new; 2 for a
// bad command line.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "faultinject/crash_matrix.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: faultinject_summary DIR\n";
    return 2;
  }
  const std::filesystem::path results = argv[1];
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(results, error)) {
    files.push_back(entry.path());
  }
  if (files.empty()) {
    std::cout << "crash matrix: no case has left its summary in " << results.string() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end());
  kelvor::faultinject::MatrixTotals totals;
  bool all_read = true;
  for (const auto& file : files) {
    std::string line = kelvor::testsupport::ReadFile(file.string());
    if (line.ends_with('\n')) line.pop_back();
    if (totals.Add(line)) {
      std::cout << "crash matrix " << line << "\n";
    } else {
      std::cout << "crash matrix: no summary line in " << file.string() << "\n";
      all_read = false;
    }
  }
  std::cout << "crash matrix, all cases: " << totals.Summary() << "\n";
  return all_read && totals.bad == 0 ? 0 : 1;
}
