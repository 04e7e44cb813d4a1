/*
 * Keeps one word list for the whole process: each setter replaces it, SetArguments by way of
 * SetCommandLine, and the readers index into it.
 */
#include "textutil/arguments.h"

#include "textutil/strings.h"

namespace kelvor::textutil {
namespace {

std::vector<std::string>& Words() {
  static std::vector<std::string> words;
  return words;
}

// The cast keeps bytes from 0x80 up, negative where char is signed, from counting as separators.
bool Separates(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

}  // namespace

void SetCommandLine(std::string_view line) {
  std::vector<std::string>& words = Words();
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && Separates(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !Separates(line[i])) ++i;
    // After trailing separators start equals the line's length, so no empty word is added.
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
}

void SetArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  SetCommandLine(line);
}

int ArgumentCount() {
  return static_cast<int>(Words().size());
}

std::string ArgumentText(int n) {
  return WholeArgument(n).substr(0, kMaxText);
}

std::string WholeArgument(int n) {
  if (n < 1 || n > ArgumentCount()) return {};
  return Words()[static_cast<std::size_t>(n - 1)];
}

}  // namespace kelvor::textutil
