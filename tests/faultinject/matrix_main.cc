// The crash matrix from the command line, for one command at a time:
//
//   faultinject_matrix --template DIR --library LIB.VAR [--input FILE]
//                      [--check "l LIB.VAR"] [--modes kill,enospc,eio,enospc+,eio+]
//                      [--opens] [--program PATH] [--backup NAME] [--only TEXT]
//                      -- ARGUMENTS...
//
// Prints the figures and one line per run whose outcome is neither the old
// nor the new library; ends with exit code 1 when there is such a run or
// the fault-free run went wrong, 2 for a bad command line.

#include <exception>
#include <iostream>
#include <sstream>

#include "faultinject/crash_matrix.h"
#include "support/temp_dir.h"

namespace {

using kelvor::faultinject::CrashCase;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, separator);) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Takes the option at argv[i] and its value; false for an unknown one.
bool TakeOption(const std::string& option, const std::string& value, CrashCase* c) {
  if (option == "--template")
    c->template_dir = value;
  else if (option == "--library")
    c->library = value;
  else if (option == "--input")
    c->command.input = kelvor::testsupport::ReadFile(value);
  else if (option == "--check")
    c->check = Split(value, ' ');
  else if (option == "--modes")
    c->modes = Split(value, ',');
  else if (option == "--program")
    c->program = value;
  else if (option == "--backup")
    c->backup = value;
  else if (option == "--only")
    c->only_calls = value;
  else
    return false;
  return true;
}

bool Parse(int argc, char** argv, CrashCase* c) {
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; ++i) {
    std::string option = argv[i];
    if (option == "--opens") {
      c->opens = true;
    } else if (i + 1 >= argc || !TakeOption(option, argv[++i], c)) {
      return false;
    }
  }
  c->command.arguments.assign(argv + std::min(i + 1, argc), argv + argc);
  if (c->check.empty()) c->check = {"l", c->library};
  return !c->library.empty() && !c->command.arguments.empty();
}

}  // namespace

int main(int argc, char** argv) {
  CrashCase c;
  if (!Parse(argc, argv, &c)) {
    std::cerr << "usage: faultinject_matrix --template DIR --library NAME [--input FILE]"
                 " [--check ARGS] [--modes LIST] [--opens] [--program PATH] [--backup NAME]"
                 " [--only TEXT] -- ARGUMENTS...\n";
    return 2;
  }
  c.name = c.command.arguments[0];
  kelvor::faultinject::MatrixReport report;
  try {
    report = kelvor::faultinject::RunCrashMatrix(c);
  } catch (const std::exception& e) {
    std::cerr << "faultinject_matrix: " << e.what() << "\n";
    return 2;
  }
  if (!report.problem.empty()) {
    std::cout << report.problem << "\n";
    return 1;
  }
  std::cout << report.Summary() << "\n" << report.Details();
  return report.bad.empty() ? 0 : 1;
}
